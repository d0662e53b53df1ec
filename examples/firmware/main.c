/* A display's firmware, reduced to its reading: it reads the page records placed at the end of
   flash and writes each page as tolvunpack writes it (the page source the records describe) to
   the host's console, a row at a time with tolv_rows_next(), the way a display that draws a row at
   a time would; each faulty record is told as tolvunpack tells it ("offset N: record K: what is
   wrong"),
   and read past where its length field holds. Each record is read whole with tolv_read_page()
   and written again with tolv_write_page() as well, to check that the three agree (the rows are
   the page's, and the page written reads back as itself) and to measure the stack each takes. Exits 0 where every record is good, 1 where one is faulty.

   Where the records are: they end at `records_end` (the end of flash, given to the linker), and
   the host stores their size in the word at `records_size`, the first word of RAM. A read past
   them faults: the nRF51's flash ends there, and on the MPS2 boards the MPU makes it so. */
#include "semihosting.h"
#include "tolv.h"

#include <stddef.h>

extern const unsigned char records_end[];
extern volatile unsigned records_size;

/* ---- output, in blocks ---------------------------------------------------------------------- */

struct output {
  int handle;
  size_t used;
  unsigned char block[256];
};

static void flush(struct output *out) {
  if (out->used > 0) semihosting_write(out->handle, out->block, out->used);
  out->used = 0;
}

static void put(struct output *out, const void *data, size_t size) {
  const unsigned char *bytes = data;
  for (size_t i = 0; i < size; ++i) {
    if (out->used == sizeof out->block) flush(out);
    out->block[out->used++] = bytes[i];
  }
}

static void put_text(struct output *out, const char *text) {
  size_t size = 0;
  while (text[size] != '\0') ++size;
  put(out, text, size);
}

static int same_bytes(const unsigned char *a, const unsigned char *b, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (a[i] != b[i]) return 0;
  }
  return 1;
}

/* In decimal, by powers of ten: a Cortex-M0 has no divide instruction. */
static void put_number(struct output *out, unsigned long value) {
  static const unsigned long powers[] = {1000000000ul, 100000000ul, 10000000ul, 1000000ul,
                                         100000ul,     10000ul,     1000ul,     100ul,
                                         10ul,         1ul};
  int started = 0;
  for (size_t i = 0; i < sizeof powers / sizeof powers[0]; ++i) {
    char digit = '0';
    while (value >= powers[i]) {
      value -= powers[i];
      ++digit;
    }
    if (digit != '0' || started || powers[i] == 1) {
      put(out, &digit, 1);
      started = 1;
    }
  }
}

/* ---- the stack a call takes, by painting ---------------------------------------------------- */

enum { painted = 2048, paint = 0xA5 };

static unsigned char *stack_pointer(void) {
  unsigned char *sp;
  __asm__ volatile("mov %0, sp" : "=r"(sp));
  return sp;
}

/* The bytes of stack below this function's frame that `run(argument)` took. */
__attribute__((noinline)) static size_t stack_below(void (*run)(void *), void *argument) {
  unsigned char *const top = stack_pointer();
  volatile unsigned char *const low = top - painted;
  for (size_t i = 0; i < painted; ++i) low[i] = paint;
  run(argument);
  size_t untouched = 0;
  while (untouched < painted && low[untouched] == paint) ++untouched;
  return painted - untouched;
}

__attribute__((noinline)) static void nothing(void *argument) { __asm__ volatile("" ::"r"(argument)); }

/* A call as the wrappers below make it, of a function that takes no stack of its own. */
static void call_nothing(void *argument) { nothing(argument); }

/* The stack that the library's function called by `run` took: what `run` took, but for the frame
   of a wrapper like `run` around a call. */
static size_t stack_taken(void (*run)(void *), void *argument) {
  const size_t wrapper = stack_below(call_nothing, argument);
  const size_t taken = stack_below(run, argument);
  return taken > wrapper ? taken - wrapper : 0;
}

/* ---- the three ways to read and write ------------------------------------------------------- */

struct record_call {
  const unsigned char *data;
  size_t size;
  tolv_page *page;
  tolv_fault fault;
  size_t record_size;
  unsigned char *out;
};

static void read_whole(void *argument) {
  struct record_call *call = argument;
  call->fault = tolv_read_page(call->data, call->size, call->page, &call->record_size);
}

static void write_whole(void *argument) {
  struct record_call *call = argument;
  call->fault = tolv_write_page(call->page, call->out, TOLV_RECORD_MAX, &call->record_size);
}

struct rows_call {
  const unsigned char *data;
  size_t size;
  tolv_fault fault;
  size_t record_size;
  const unsigned char *title;
  size_t title_size;
  tolv_rows rows;
  unsigned char cells[TOLV_COLUMNS];
  int row;
};

static void rows_begin(void *argument) {
  struct rows_call *call = argument;
  call->fault = tolv_rows_begin(&call->rows, call->data, call->size, &call->title,
                                &call->title_size, &call->record_size);
}

static void rows_next(void *argument) {
  struct rows_call *call = argument;
  call->row = tolv_rows_next(&call->rows, call->cells);
}

/* ---- the pages as text ---------------------------------------------------------------------- */

struct stacks {
  size_t read, rows, write;
};

static void keep_most(size_t *most, size_t taken) {
  if (taken > *most) *most = taken;
}

static tolv_page page;  /* a whole page, for the check */
static tolv_page again; /* that page written and read back */
static unsigned char rewritten[TOLV_RECORD_MAX];

/* Where tolv_write_page() takes the page (it refuses a title that no page source can hold), its
   record reads back as the page. */
static int writes_back(struct stacks *most) {
  struct record_call call = {0, 0, &page, TOLV_OK, 0, rewritten};
  keep_most(&most->write, stack_taken(write_whole, &call));
  if (call.fault != TOLV_OK) return call.fault == TOLV_BAD_TITLE;
  size_t size = 0;
  return tolv_read_page(rewritten, call.record_size, &again, &size) == TOLV_OK &&
         size == call.record_size && again.title_size == page.title_size &&
         same_bytes(again.title, page.title, page.title_size) &&
         same_bytes(again.cells, page.cells, TOLV_CELLS);
}

/* Writes the page of the record that `call` has begun: its title without the mark, ended by a
   line feed unless it takes all 41 bytes (then row 0 goes on from it), then its rows up to the
   last that holds a character, each up to its last character, with its line feed. Returns 0 where
   the whole page read back differs from the rows. */
static int write_page_text(struct output *out, struct rows_call *call, struct stacks *most) {
  put(out, call->title, call->title_size > 0 ? call->title_size - 1 : 0);
  if (call->title_size > 0) {
    const unsigned char last = (unsigned char)(call->title[call->title_size - 1] & 0x7F);
    put(out, &last, 1);
  }
  if (call->title_size < TOLV_TITLE_MAX) put(out, "\n", 1);
  int same = 1;
  int blank_rows = 0; /* blank rows not yet written: only a row with a character after them does */
  int rows_written = 0;
  for (;;) {
    keep_most(&most->rows, stack_taken(rows_next, call));
    if (call->row < 0) break;
    same &= same_bytes(call->cells, page.cells + call->row * TOLV_COLUMNS, TOLV_COLUMNS);
    size_t size = TOLV_COLUMNS;
    while (size > 0 && call->cells[size - 1] == ' ') --size;
    if (size == 0) {
      ++blank_rows;
      continue;
    }
    for (; blank_rows > 0; --blank_rows) put(out, "\n", 1);
    put(out, call->cells, size);
    put(out, "\n", 1);
    rows_written = 1;
  }
  if (!rows_written && call->title_size == TOLV_TITLE_MAX) put(out, "\n", 1);
  return same;
}

static void tell_fault(struct output *err, size_t offset, size_t number, tolv_fault fault) {
  put_text(err, "offset ");
  put_number(err, offset);
  put_text(err, ": record ");
  put_number(err, number);
  put_text(err, ": ");
  put_text(err, tolv_fault_text(fault));
  put_text(err, "\n");
}

/* Reads every record of the `size` bytes at `data`; returns 0 where all are good. */
static int read_records(const unsigned char *data, size_t size, struct output *out,
                        struct output *err, struct stacks *most) {
  int faulty = 0;
  int first = 1;
  size_t number = 0;
  for (size_t at = 0; at < size;) {
    ++number;
    struct rows_call call = {data + at, size - at, TOLV_OK, 0, 0, 0, {0}, {0}, 0};
    keep_most(&most->rows, stack_taken(rows_begin, &call));
    struct record_call whole = {data + at, size - at, &page, TOLV_OK, 0, rewritten};
    keep_most(&most->read, stack_taken(read_whole, &whole));
    if (whole.fault != call.fault || whole.record_size != call.record_size) {
      put_text(err, "firmware: tolv_read_page and tolv_rows_begin disagree\n");
      return 0;
    }
    if (call.fault != TOLV_OK) {
      tell_fault(err, at, number, call.fault);
      faulty = 1;
      if (call.fault != TOLV_EARLY_END_MARK && call.fault != TOLV_TOO_MANY_CELLS &&
          call.fault != TOLV_ZERO_SKIP) {
        break;
      }
      at += call.record_size;
      continue;
    }
    if (!first) put(out, "`\n", 2);
    first = 0;
    if (!write_page_text(out, &call, most)) {
      put_text(err, "firmware: the rows differ from the page\n");
      return 0;
    }
    if (!writes_back(most)) {
      put_text(err, "firmware: the page written does not read back as itself\n");
      return 0;
    }
    at += call.record_size;
  }
  return !faulty;
}

/* The size that asks instead whether a read just past the records faults, as it should. */
#define READ_PAST_THE_END 0xFFFFFFFFu

int main(void) {
  struct output out = {semihosting_open(":tt", 4), 0, {0}};
  struct output err = {semihosting_open(":tt", 8), 0, {0}};
  if (records_size == READ_PAST_THE_END) {
    const volatile unsigned char *past = records_end;
    const unsigned char byte = *past;
    put_text(&err, "firmware: a read past the records did not fault\n");
    flush(&err);
    return byte == 0 ? 2 : 3;
  }
  const size_t size = records_size;
  struct stacks most = {0, 0, 0};
  const int good = read_records(records_end - size, size, &out, &err, &most);
  flush(&out);
  put_text(&err, "stack: tolv_read_page ");
  put_number(&err, most.read);
  put_text(&err, " B, tolv_rows_begin and tolv_rows_next ");
  put_number(&err, most.rows);
  put_text(&err, " B, tolv_write_page ");
  put_number(&err, most.write);
  put_text(&err, " B\n");
  flush(&err);
  return good ? 0 : 1;
}
