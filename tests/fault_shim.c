/* A library that a test preloads into a real tool to make a fault happen on demand:
 *   TOLV_SHIM_WRITE_NOTHING    write() to standard output takes no byte and returns 0, setting
 *                              no errno, as a device may
 *   TOLV_SHIM_COUNTING_RANDOM  getrandom() hands out 0, 1, 2, ... as 4-byte values, so that a
 *                              tool's "random" names can be foreseen and taken beforehand
 *   TOLV_SHIM_NO_FLINK         linkat() by a descriptor (AT_EMPTY_PATH) fails with ENOENT, as it
 *                              does for an unprivileged process on Linux before 6.10
 *   TOLV_SHIM_NO_MEMORY_FROM=N malloc() of N bytes or more fails, as it does when memory runs out
 *   TOLV_SHIM_SIGTERM_AFTER=F  SIGTERM is raised as soon as the call F (linkat, rename, or the
 *                              first write to a file of the tool's own, past its standard
 *                              descriptors) has done its work, as if it had come then
 *   TOLV_SHIM_SAVE_AT_WRITE=P  at the first write to a file of the tool's own, the file P is
 *                              written in place with "saved by another program\n", as an editor
 *                              saves, before the write goes on
 *   TOLV_SHIM_MODE_AT_WRITE=P  at the first write to a file of the tool's own, the octal mode of
 *                              that file is written to the file P, before the write goes on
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
#include <sys/stat.h>
#include <unistd.h>

static void signal_after(const char *call);

/* Writes the file `path` in place, as another program that saves it would. */
static void save_in_place(const char *path, ssize_t (*real_write)(int, const void *, size_t)) {
  static const char text[] = "saved by another program\n";
  int fd = open(path, O_WRONLY | O_TRUNC);
  if (fd < 0) return;
  (void)real_write(fd, text, sizeof text - 1);
  close(fd);
}

ssize_t write(int fd, const void *data, size_t size) {
  static int own_files_written;
  ssize_t (*real_write)(int, const void *, size_t);
  ssize_t done;
  const char *save = getenv("TOLV_SHIM_SAVE_AT_WRITE");
  if (fd == STDOUT_FILENO && size > 0 && getenv("TOLV_SHIM_WRITE_NOTHING") != NULL) return 0;
  *(void **)&real_write = dlsym(RTLD_NEXT, "write");
  if (fd <= STDERR_FILENO || own_files_written++ > 0) return real_write(fd, data, size);
  if (save != NULL) save_in_place(save, real_write);
  if (getenv("TOLV_SHIM_MODE_AT_WRITE") != NULL) {
    struct stat info;
    FILE *to = fopen(getenv("TOLV_SHIM_MODE_AT_WRITE"), "w");
    if (to != NULL && fstat(fd, &info) == 0) fprintf(to, "%o", (unsigned)(info.st_mode & 07777));
    if (to != NULL) fclose(to);
  }
  done = real_write(fd, data, size);
  signal_after("write");
  return done;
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
