/* Arm semihosting: a debugger or emulator (qemu-system-arm -semihosting) carries out the calls,
   so that a board with no console can write to the host's files and end the run. */
#ifndef SEMIHOSTING_H
#define SEMIHOSTING_H

#include <stddef.h>

/* Opens `name` on the host in fopen() mode `mode` (0 "r", 4 "w", 8 "a"; ":tt" is the console).
   Returns a handle, or -1. */
int semihosting_open(const char *name, int mode);

/* Writes `size` bytes to `handle`; returns 0 where all were written. */
int semihosting_write(int handle, const void *data, size_t size);

/* Ends the run: the emulator exits with status 0 where `ok`, else 1. */
void semihosting_exit(int ok) __attribute__((noreturn));

#endif
