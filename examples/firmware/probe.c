/* A program that calls one of libtolv's paths and nothing else, to measure the code that path
   takes: the probe built with PROBE 0 calls none, and each other's code beyond it is its path's.
   PROBE 1: tolv_read_page; 2: tolv_rows_begin and tolv_rows_next; 3: tolv_write_page. */
#include "tolv.h"

#include <stddef.h>
#include <stdint.h>

extern unsigned char _stack_top[];

/* What the path reads and writes, out of the compiler's sight. */
static volatile const unsigned char *volatile input;
static volatile size_t input_size;
static tolv_page page;
static unsigned char cells[TOLV_COLUMNS];
static unsigned char out[TOLV_RECORD_MAX];
volatile int result;

static void reset(void) {
  size_t size = 0;
#if PROBE == 1
  result = tolv_read_page((const void *)input, input_size, &page, &size);
#elif PROBE == 2
  tolv_rows rows;
  const unsigned char *title;
  size_t title_size;
  result = tolv_rows_begin(&rows, (const void *)input, input_size, &title, &title_size, &size);
  while (tolv_rows_next(&rows, cells) >= 0) result += cells[0];
#elif PROBE == 3
  result = tolv_write_page(&page, out, input_size, &size);
#endif
  result += (int)size + page.cells[0] + cells[0] + out[0];
  for (;;) {
  }
}

__attribute__((section(".vectors"), used)) static const uintptr_t vectors[2] = {
    (uintptr_t)_stack_top, (uintptr_t)reset};
