#include "semihosting.h"

enum { SYS_OPEN = 0x01, SYS_WRITE = 0x05, SYS_EXIT = 0x18 };
enum { APPLICATION_EXIT = 0x20026, RUN_TIME_ERROR = 0x20023 };

/* The call: its number in r0, its argument (mostly a block of words) in r1, its result in r0. */
static int call(int number, const void *argument) {
  register int r0 __asm__("r0") = number;
  register const void *r1 __asm__("r1") = argument;
  __asm__ volatile("bkpt 0xab" : "+r"(r0) : "r"(r1) : "memory");
  return r0;
}

static size_t length_of(const char *text) {
  size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

int semihosting_open(const char *name, int mode) {
  const unsigned block[3] = {(unsigned)name, (unsigned)mode, (unsigned)length_of(name)};
  return call(SYS_OPEN, block);
}

int semihosting_write(int handle, const void *data, size_t size) {
  const unsigned block[3] = {(unsigned)handle, (unsigned)data, (unsigned)size};
  return call(SYS_WRITE, block);
}

void semihosting_exit(int ok) {
  /* On a 32-bit target the argument is the reason itself, not a block. */
  call(SYS_EXIT, (const void *)(ok ? APPLICATION_EXIT : RUN_TIME_ERROR));
  for (;;) {
  }
}
