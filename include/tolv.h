/* libtolv: read and write Tolvy page records, the records that tolvpack writes.
 *
 * A page record file holds page records back to back. Each record describes one page: a title of
 * up to 41 bytes and a grid of 24 rows by 39 cells. Read a file by calling tolv_read_page() at
 * offset 0, then at each offset plus the record size it gives, until the offset is the file's
 * size. A fault's offset is the faulty record's first byte; where only the record's body is
 * faulty, the next record starts where its length field says, and reading may go on there (see
 * tolv_read_page()).
 *
 * The library is C, needs nothing of the C library but memcpy() and memset(), and allocates
 * nothing. Its functions keep no state between calls but one fact, found on the first call and the
 * same ever after: which vector instructions the CPU has (on x86-64 alone; elsewhere there is one
 * way to read, and nothing to find). Any thread may call any of them at any time, on buffers of its own,
 * and they never read or write outside the buffers they are given, whatever those hold. The format
 * is defined byte for byte in tolvpack(5); tolv(3) documents this interface with a complete loading
 * program.
 *
 * From version 1.0.0 on, the interface only grows: a name, a value or a behaviour described here
 * stays as it is within major version 1 (SONAME libtolv.so.1).
 */
#ifndef TOLV_H
#define TOLV_H

#include <limits.h> /* INT_MAX */
#include <stddef.h> /* size_t */

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define TOLV_API __attribute__((visibility("default")))
#else
#define TOLV_API
#endif

/* The version of this interface. */
#define TOLV_VERSION_MAJOR 1
#define TOLV_VERSION_MINOR 1
#define TOLV_VERSION_PATCH 0
#define TOLV_VERSION_NUMBER \
  (TOLV_VERSION_MAJOR * 10000 + TOLV_VERSION_MINOR * 100 + TOLV_VERSION_PATCH)

/* The version of the library that is linked, which may be newer than the header a program was
   built with: TOLV_VERSION_NUMBER as it was built, and "MAJOR.MINOR.PATCH" of the same numbers. */
TOLV_API unsigned tolv_version_number(void);
TOLV_API const char *tolv_version_string(void);

enum {
  TOLV_ROWS = 24,
  TOLV_COLUMNS = 39,
  TOLV_CELLS = 936,     /* TOLV_ROWS * TOLV_COLUMNS */
  TOLV_TITLE_MAX = 41,  /* bytes of a title */
  TOLV_RECORD_MAX = 980 /* bytes of the longest record */
};

/* What can be wrong with a record (1 to 6), and why a page can't be written (7 to 9). A record
   has one fault, the first a careful reader meets: it checks the framing first, in this order:
   TOLV_PAST_END where fewer than 2 bytes are there for the length field, TOLV_TOO_SHORT,
   TOLV_PAST_END, TOLV_NO_END_MARK; then the body, byte by byte from its first, where the first
   byte at fault gives TOLV_EARLY_END_MARK, TOLV_TOO_MANY_CELLS or TOLV_ZERO_SKIP. Those three are
   faults of the body alone: the record's length field and end mark hold. tolv_write_page() checks
   a page for 7 to 9 in their order. */
typedef enum tolv_fault {
  TOLV_OK = 0,
  TOLV_TOO_SHORT = 1,      /* the length field gives fewer than 4 bytes */
  TOLV_PAST_END = 2,       /* fewer than 2 bytes for the length field, or the record runs past
                              the data */
  TOLV_NO_END_MARK = 3,    /* the record's last byte is not 0xFF */
  TOLV_EARLY_END_MARK = 4, /* a 0xFF in the body before the record's last byte */
  TOLV_TOO_MANY_CELLS = 5, /* a character at cell 936, or a skip that ends past it */
  TOLV_ZERO_SKIP = 6,      /* 0x80 in the body */
  TOLV_BAD_TITLE = 7,      /* writing: a title_size of 0 or more than 41, or a title that a
                              title line can't hold: with a blank, CR, LF or NUL in it, or a
                              backtick first */
  TOLV_HIGH_BYTE = 8,      /* writing: a title byte or a cell of 0x80 or above */
  TOLV_NO_ROOM = 9,        /* writing: the capacity is smaller than the record */
  TOLV_FAULT_INT_ = INT_MAX /* no fault: it makes tolv_fault an int's size on every ABI, so that
                               a program and the library agree whether -fshort-enums (the default
                               of bare-metal ARM) is set or not */
} tolv_fault;

/* A page: its title and its cells. */
typedef struct tolv_page {
  size_t title_size;                   /* 0 to 41 */
  unsigned char title[TOLV_TITLE_MAX]; /* the title's bytes, the title mark cleared */
  unsigned char cells[TOLV_CELLS];     /* row by row, cell row * 39 + column; a space (0x20)
                                          for a blank cell */
} tolv_page;

/* The fault in words, as tolvunpack prints it: "skip of 0 (0x80)". Never NULL: a value that is no
   fault gives "unknown fault". */
TOLV_API const char *tolv_fault_text(tolv_fault fault);

/* Reads and checks the record at the start of the `size` bytes at `data` into `page`, and sets
   *record_size to its length field, the offset of the next record. Returns TOLV_OK, or the
   record's fault (see tolv_fault), leaving `page` filled with nothing that may be relied on.
   After TOLV_EARLY_END_MARK, TOLV_TOO_MANY_CELLS or TOLV_ZERO_SKIP the record's length field
   holds, and *record_size is set to it too (from version 1.1.0 on; before, it was left
   unchanged): a reader that goes on there loses only the faulty page. After the others nothing
   further can be found, and *record_size is left unchanged.

   The title is the record's bytes up to its first byte with bit 7 set; if none of the first 41
   bytes before the end mark has bit 7 set, the record has no title (title_size 0) and its body
   starts right after the length field. Reads no byte outside the `size` bytes at `data`.

   A NULL `data` holds no byte, whatever `size` says (TOLV_PAST_END). With a NULL `page` the record
   is checked alone, and nothing is stored but *record_size; with a NULL `record_size` that is not
   stored. */
TOLV_API tolv_fault tolv_read_page(const void *data, size_t size, tolv_page *page,
                                   size_t *record_size);

/* Writes the record of `page` into the `capacity` bytes at `out`, as tolvpack codes it: the length
   field, the title with bit 7 set on its last byte, each run of blank cells before a character as
   skip codes of at most 126, nothing for the blank cells after the last character, and the end
   mark; and sets *record_size to the record's size (4 to 980; TOLV_RECORD_MAX bytes always
   suffice).

   A page is written only where it reads back as itself. The checks, in this order: TOLV_BAD_TITLE
   for a title_size of 0 (a record without a title mark is misread by every reader as soon as a
   skip code comes among its first bytes) or above 41, or for a title that no title line of a page
   source can hold, as tolvpack never writes one: a title with a blank, CR, LF or NUL in it, each
   of which ends a title, or with a backtick first, which makes the line a separator;
   TOLV_HIGH_BYTE for a title byte or a cell
   of 0x80 or above, which a reader takes for a mark or a code; TOLV_NO_ROOM where the record is
   longer than `capacity`. Unless it returns TOLV_OK it writes nothing at all: no byte of `out`,
   and *record_size stays as it was. It never writes past `capacity` bytes.

   A NULL `page` is refused as TOLV_BAD_TITLE: there is no title. A NULL `out` has no room
   (TOLV_NO_ROOM, after the checks of the page). With a NULL `record_size` the size is not
   stored; it is the record's length field, its first two bytes, low byte first. */
TOLV_API tolv_fault tolv_write_page(const tolv_page *page, void *out, size_t capacity,
                                    size_t *record_size);

/* Reading a record a row at a time, for a display that draws one row at a time and has no room
   for a tolv_page: tolv_rows_begin() checks the record and starts at row 0, and each
   tolv_rows_next() lays the next row's 39 cells. The iterator is all the state there is, and it
   points into the record, which must stay as it is while it is read. Its members are the
   library's own; its size is 12 bytes where a pointer is 4 bytes, 24 where it is 8. */
typedef struct tolv_rows {
  const unsigned char *next_; /* the body's next byte */
  const unsigned char *end_;  /* the record's end mark */
  unsigned short blanks_;     /* blank cells of a skip code still to lay */
  unsigned short row_;        /* the next row's number, 24 when there is none */
} tolv_rows;

/* Frames and checks the record at the start of the `size` bytes at `data` as tolv_read_page()
   does, with the same faults in the same order, and starts `it` at its row 0. Sets *title to the
   record's title within the record, with its title mark (bit 7 of its last byte) still set, and
   *title_size to its size, 0 to 41 (0: no title, and *title points where the body starts); and
   *record_size to the record's length field. Returns TOLV_OK or the record's fault. After a fault
   `it` gives no row; *record_size is set after a fault of the body (TOLV_EARLY_END_MARK,
   TOLV_TOO_MANY_CELLS, TOLV_ZERO_SKIP), where the next record starts, and the other outputs are
   left as they were. A NULL output is not stored; a NULL `it` checks the record alone. Reads no
   byte outside the `size` bytes at `data`. Since version 1.1.0. */
TOLV_API tolv_fault tolv_rows_begin(tolv_rows *it, const void *data, size_t size,
                                    const unsigned char **title, size_t *title_size,
                                    size_t *record_size);

/* Lays the next row of the record that `it` reads into `cells`, 39 bytes, a space (0x20) for a
   blank cell, and returns its number, 0 to 23; returns -1, and writes nothing, after row 23 or
   where tolv_rows_begin() found a fault. Reads only the record. Since version 1.1.0. */
TOLV_API int tolv_rows_next(tolv_rows *it, unsigned char cells[TOLV_COLUMNS]);

#ifdef __cplusplus
}
#endif

#endif /* TOLV_H */
