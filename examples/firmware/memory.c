/* The two functions of the C library that libtolv calls, for a firmware without one. A firmware
   with newlib or picolibc has its own. */
#include <stddef.h>

void *memcpy(void *to, const void *from, size_t size) {
  unsigned char *out = to;
  const unsigned char *in = from;
  while (size-- > 0) *out++ = *in++;
  return to;
}

void *memset(void *to, int byte, size_t size) {
  unsigned char *out = to;
  while (size-- > 0) *out++ = (unsigned char)byte;
  return to;
}
