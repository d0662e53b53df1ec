/* libtolv: read and write Tolvy page records, the records that tolvpack writes.
 *
 * A page record file holds page records back to back. Each record describes one page: a title of
 * up to 41 bytes and a grid of 24 rows by 39 cells. Read a file by calling tolv_read_page() at
 * offset 0, then at each offset plus the record size it gives, until the offset is the file's
 * size or a fault stops you; a fault's offset is the faulty record's first byte.
 *
 * The functions allocate nothing, keep no state between calls (any thread may call any of them at
 * any time, on buffers of its own) and never read or write outside the buffers they are given,
 * whatever those hold. The format is defined byte for byte in tolvpack(5); tolv(3) documents
 * this interface with a complete loading program.
 */
#ifndef TOLV_H
#define TOLV_H

#include <stddef.h> /* size_t */

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define TOLV_API __attribute__((visibility("default")))
#else
#define TOLV_API
#endif

/* The version of this interface, and of the tools built with it. */
#define TOLV_VERSION_MAJOR 0
#define TOLV_VERSION_MINOR 1
#define TOLV_VERSION_PATCH 0

/* "MAJOR.MINOR.PATCH" of the library that is linked, the same numbers as the macros it was built
   with. */
TOLV_API const char *tolv_version_string(void);

enum {
  TOLV_ROWS = 24,
  TOLV_COLUMNS = 39,
  TOLV_CELLS = 936,     /* TOLV_ROWS * TOLV_COLUMNS */
  TOLV_TITLE_MAX = 41,  /* bytes of a title */
  TOLV_RECORD_MAX = 980 /* bytes of the longest record */
};

/* What can be wrong with a record, in the order a careful reader checks it. */
typedef enum tolv_fault {
  TOLV_OK = 0,
  TOLV_TOO_SHORT = 1,      /* the length field gives fewer than 4 bytes */
  TOLV_PAST_END = 2,       /* fewer than 2 bytes for the length field, or the record runs past
                              the data */
  TOLV_NO_END_MARK = 3,    /* the record's last byte is not 0xFF */
  TOLV_EARLY_END_MARK = 4, /* a 0xFF in the body before the record's last byte */
  TOLV_TOO_MANY_CELLS = 5, /* a character at cell 936, or a skip that ends past it */
  TOLV_ZERO_SKIP = 6       /* 0x80 in the body */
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
   *record_size to its length field, the offset of the next record. Returns TOLV_OK, or the first
   fault in the order a careful reader checks, leaving *record_size unchanged and `page` filled
   with nothing that may be relied on.

   The title is the record's bytes up to its first byte with bit 7 set; if none of the first 41
   bytes before the end mark has bit 7 set, the record has no title (title_size 0) and its body
   starts right after the length field. Reads no byte outside the `size` bytes at `data`. */
TOLV_API tolv_fault tolv_read_page(const void *data, size_t size, tolv_page *page,
                                   size_t *record_size);

/* Writes the record of `page` into `out`, which has room for TOLV_RECORD_MAX bytes, as tolvpack
   codes it: the length field, the title with bit 7 set on its last byte, each run of blank cells
   before a character as skip codes of at most 126, nothing for the blank cells after the last
   character, and the end mark. Returns the record's size (4 to 980), or -1, writing nothing, when
   the page can't be stored so that it reads back as itself: a title_size of 0 or more than 41,
   or a title byte or cell of 0x80 or above. */
TOLV_API int tolv_write_page(const tolv_page *page, void *out);

#ifdef __cplusplus
}
#endif

#endif /* TOLV_H */
