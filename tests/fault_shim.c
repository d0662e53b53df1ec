/* A library that a test preloads into a real tool to make a fault happen on demand:
 *   TOLV_SHIM_WRITE_NOTHING    write() to standard output takes no byte and returns 0, setting
 *                              no errno, as a device may
 *   TOLV_SHIM_COUNTING_RANDOM  getrandom() hands out 0, 1, 2, ... as 4-byte values, so that a
 *                              tool's "random" names can be foreseen and taken beforehand
 *   TOLV_SHIM_NO_FLINK         linkat() by a descriptor (AT_EMPTY_PATH) fails with ENOENT, as it
 *                              does for an unprivileged process on Linux before 6.10
 *   TOLV_SHIM_NO_MEMORY_FROM=N malloc() of N bytes or more fails, as it does when memory runs out
 *   TOLV_SHIM_SIGTERM_AFTER=F  SIGTERM is raised as soon as the call F (linkat or rename) has
 *                              done its work, as if it had come then
 * Without them, every call is the C library's own.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <unistd.h>

ssize_t write(int fd, const void *data, size_t size) {
  ssize_t (*real_write)(int, const void *, size_t);
  if (fd == STDOUT_FILENO && size > 0 && getenv("TOLV_SHIM_WRITE_NOTHING") != NULL) return 0;
  *(void **)&real_write = dlsym(RTLD_NEXT, "write");
  return real_write(fd, data, size);
}

ssize_t getrandom(void *buffer, size_t size, unsigned int flags) {
  static unsigned int counter;
  ssize_t (*real_getrandom)(void *, size_t, unsigned int);
  if (getenv("TOLV_SHIM_COUNTING_RANDOM") != NULL) {
    unsigned char *bytes = buffer;
    unsigned int value = counter++;
    size_t i;
    for (i = 0; i < size; ++i, value >>= 8) bytes[i] = (unsigned char)value;
    return (ssize_t)size;
  }
  *(void **)&real_getrandom = dlsym(RTLD_NEXT, "getrandom");
  return real_getrandom(buffer, size, flags);
}

void *__libc_malloc(size_t size);

void *malloc(size_t size) {
  static long from = -1;
  if (from < 0) {
    const char *limit = getenv("TOLV_SHIM_NO_MEMORY_FROM");
    from = limit != NULL ? atol(limit) : 0;
  }
  if (from > 0 && size >= (size_t)from) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_malloc(size);
}

/* Raises SIGTERM where TOLV_SHIM_SIGTERM_AFTER names `call`, keeping errno. */
static void signal_after(const char *call) {
  const char *name = getenv("TOLV_SHIM_SIGTERM_AFTER");
  int error = errno;
  if (name != NULL && strcmp(name, call) == 0) raise(SIGTERM);
  errno = error;
}

int linkat(int from_directory, const char *from, int to_directory, const char *to, int flags) {
  int (*real_linkat)(int, const char *, int, const char *, int);
  int done;
  if ((flags & AT_EMPTY_PATH) != 0 && getenv("TOLV_SHIM_NO_FLINK") != NULL) {
    errno = ENOENT;
    return -1;
  }
  *(void **)&real_linkat = dlsym(RTLD_NEXT, "linkat");
  done = real_linkat(from_directory, from, to_directory, to, flags);
  signal_after("linkat");
  return done;
}

int rename(const char *from, const char *to) {
  int (*real_rename)(const char *, const char *);
  int done;
  *(void **)&real_rename = dlsym(RTLD_NEXT, "rename");
  done = real_rename(from, to);
  signal_after("rename");
  return done;
}
