/* list_pages: lists the records of a page record file through libtolv, as tolvunpack -l does:
 * a faulty record is told on standard error and, where only its body is faulty, read past.
 *
 *   cc list_pages.c $(pkg-config --cflags --libs tolv) -o list_pages
 *   ./list_pages pages.bin
 */
#include <tolv.h>

#include <stdio.h>
#include <stdlib.h>

/* The whole file in memory, or NULL with errno set. */
static unsigned char *read_file(const char *name, size_t *size) {
  FILE *file = fopen(name, "rb");
  unsigned char *data = NULL;
  size_t room = 0;
  int failed = 0;
  *size = 0;
  if (file == NULL) return NULL;
  while (!failed && !feof(file) && !ferror(file)) {
    if (*size == room) {
      unsigned char *more = realloc(data, 2 * room + 65536);
      failed = more == NULL;
      if (failed) break;
      data = more;
      room = 2 * room + 65536;
    }
    *size += fread(data + *size, 1, room - *size, file);
  }
  failed |= ferror(file) != 0;
  fclose(file);
  if (failed) {
    free(data);
    return NULL;
  }
  return data;
}

/* The title on one line: a byte that is not printable, or a space, as \xNN; a backslash as \\. */
static void print_title(const tolv_page *page) {
  size_t i;
  for (i = 0; i < page->title_size; ++i) {
    const unsigned char c = page->title[i];
    if (c == '\\') {
      fputs("\\\\", stdout);
    } else if (c <= ' ' || c == 0x7F) {
      printf("\\x%02x", c);
    } else {
      putchar(c);
    }
  }
}

/* Where only a record's body is faulty, its length field holds: the next record starts where
   tolv_read_page() says. */
static int body_is_faulty(tolv_fault fault) {
  return fault == TOLV_EARLY_END_MARK || fault == TOLV_TOO_MANY_CELLS || fault == TOLV_ZERO_SKIP;
}

int main(int argc, char **argv) {
  size_t size, offset = 0, number = 0;
  unsigned char *data;
  tolv_page page;
  int status = 0;

  if (argc != 2) {
    fprintf(stderr, "usage: list_pages FILE\n");
    return 2;
  }
  /* The library that is linked must be of the major version this program was built with, and
     no older than its header: the record size after a faulty body is given from 1.1.0 on. */
  if (tolv_version_number() / 10000 != TOLV_VERSION_MAJOR ||
      tolv_version_number() < TOLV_VERSION_NUMBER) {
    fprintf(stderr, "list_pages: built for libtolv %d, linked with %s\n", TOLV_VERSION_MAJOR,
            tolv_version_string());
    return 2;
  }
  data = read_file(argv[1], &size);
  if (data == NULL) {
    perror(argv[1]);
    return 2;
  }
  puts(" RECORD      OFFSET LENGTH ROWS CELLS TITLE");
  while (offset < size) {
    size_t record_size, i, cells = 0, used = 0;
    const tolv_fault fault = tolv_read_page(data + offset, size - offset, &page, &record_size);
    ++number;
    if (fault != TOLV_OK) {
      fprintf(stderr, "list_pages: %s: offset %lu: record %lu: %s\n", argv[1],
              (unsigned long)offset, (unsigned long)number, tolv_fault_text(fault));
      status = 1;
      if (!body_is_faulty(fault)) break;
      offset += record_size;
      continue;
    }
    for (i = 0; i < TOLV_CELLS; ++i) {
      if (page.cells[i] == ' ') continue;
      ++cells;
      used = i + 1;
    }
    printf("%7lu %11lu %6lu %4lu %5lu", (unsigned long)number, (unsigned long)offset,
           (unsigned long)record_size, (unsigned long)((used + TOLV_COLUMNS - 1) / TOLV_COLUMNS),
           (unsigned long)cells);
    if (page.title_size > 0) {
      putchar(' ');
      print_title(&page);
    }
    putchar('\n');
    offset += record_size;
  }
  free(data);
  return status;
}
