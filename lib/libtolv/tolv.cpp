// The C interface: the reading and writing that the tools run, for programs that load records.
#include "tolv.h"

#include "decoder/page_reader.h"
#include "decoder/record.h"
#include "record_coding.h"
#include "source/page_source.h"

#include <algorithm>  // std::all_of
#include <cstring>    // std::memcpy, std::memset

namespace {

#define TOLV_TEXT(x) #x
#define TOLV_VERSION_TEXT(major, minor, patch) \
  TOLV_TEXT(major) "." TOLV_TEXT(minor) "." TOLV_TEXT(patch)

constexpr char version[] =
    TOLV_VERSION_TEXT(TOLV_VERSION_MAJOR, TOLV_VERSION_MINOR, TOLV_VERSION_PATCH);

bool is_character(unsigned char byte) { return byte < tolv::skip_base; }

// Why `page` can't be stored so that it reads back as itself, or as a page source carries it, or
// TOLV_OK.
tolv_fault check_page(const tolv_page* page) {
  if (page == nullptr || page->title_size == 0 || page->title_size > tolv::max_title_size) {
    return TOLV_BAD_TITLE;
  }
  const unsigned char* title_end = page->title + page->title_size;
  for (std::size_t i = 0; i < page->title_size; ++i) {
    if (!tolv::carried_in_title(page->title[i], i)) return TOLV_BAD_TITLE;
  }
  const bool characters = std::all_of(page->title, title_end, is_character) &&
                          std::all_of(std::begin(page->cells), std::end(page->cells), is_character);
  return characters ? TOLV_OK : TOLV_HIGH_BYTE;
}

}  // namespace

extern "C" {

unsigned tolv_version_number(void) { return TOLV_VERSION_NUMBER; }

const char* tolv_version_string(void) { return version; }

const char* tolv_fault_text(tolv_fault fault) {
  // Any int may come in from C: its bytes are read as one, never as the enum, which has no value
  // for most.
  static_assert(sizeof fault == sizeof(int));
  int value;
  std::memcpy(&value, &fault, sizeof value);
  static constexpr const char* writing[] = {
      "title empty, longer than 41 bytes, or not one a title line can hold",
      "byte of 0x80 or above in the title or a cell",
      "record longer than the room for it",
  };
  if (value >= TOLV_OK && value <= TOLV_ZERO_SKIP) {
    return tolv::describe(static_cast<tolv::RecordFault>(value));
  }
  if (value >= TOLV_BAD_TITLE && value <= TOLV_NO_ROOM) return writing[value - TOLV_BAD_TITLE];
  return "unknown fault";
}

tolv_fault tolv_read_page(const void* data, size_t size, tolv_page* page, size_t* record_size) {
  if (data == nullptr) size = 0;
  std::size_t read_size = 0;
  const tolv::RecordFault fault = tolv::read_record(static_cast<const unsigned char*>(data), size,
                                                    page, read_size, tolv::widest_kernel());
  if (tolv::framing_holds(fault) || fault == tolv::RecordFault::none) {
    if (record_size != nullptr) *record_size = read_size;
  }
  return static_cast<tolv_fault>(fault);
}

tolv_fault tolv_write_page(const tolv_page* page, void* out, size_t capacity, size_t* record_size) {
  if (const tolv_fault fault = check_page(page); fault != TOLV_OK) return fault;
  if (out == nullptr) return TOLV_NO_ROOM;
  // Measured first where the longest record might not fit, so that one that does not leaves
  // `out` untouched.
  if (capacity < TOLV_RECORD_MAX && tolv::record_size_of(*page) > capacity) return TOLV_NO_ROOM;
  const std::size_t size = tolv::code_page(*page, static_cast<unsigned char*>(out));
  if (record_size != nullptr) *record_size = size;
  return TOLV_OK;
}

tolv_fault tolv_rows_begin(tolv_rows* it, const void* data, size_t size,
                           const unsigned char** title, size_t* title_size, size_t* record_size) {
  // Where there is a fault, no row: the rows start past the last.
  if (it != nullptr) it->row_ = TOLV_ROWS;
  if (data == nullptr) size = 0;
  tolv::Record record;
  tolv::RecordFault fault =
      tolv::frame_record(static_cast<const unsigned char*>(data), size, record);
  if (fault != tolv::RecordFault::none) return static_cast<tolv_fault>(fault);
  if (record_size != nullptr) *record_size = record.size;
  fault = tolv::check_body(record);
  if (fault != tolv::RecordFault::none) return static_cast<tolv_fault>(fault);
  if (title != nullptr) *title = record.title;
  if (title_size != nullptr) *title_size = record.title_size;
  if (it != nullptr) *it = tolv_rows{record.body, record.body + record.body_size, 0, 0};
  return TOLV_OK;
}

// A checked body holds no 0x80 and no 0xFF and describes 936 cells at most; whatever it holds,
// the rows read nothing outside it and write nothing past the row. A cell at a time: the rows
// are for small cores, where this is the least code.
int tolv_rows_next(tolv_rows* it, unsigned char cells[TOLV_COLUMNS]) {
  if (it == nullptr || it->row_ >= TOLV_ROWS) return -1;
  const unsigned char* next = it->next_;
  unsigned blanks = it->blanks_;  // of the skip code being laid
  for (int column = 0; column < TOLV_COLUMNS; ++column) {
    if (blanks == 0 && next != it->end_) {
      const unsigned char byte = *next++;
      if (byte < tolv::skip_base) {
        cells[column] = byte;
        continue;
      }
      blanks = byte - tolv::skip_base;
    }
    // A skip's blank, or one of those after the last character.
    cells[column] = tolv::blank_cell;
    if (blanks > 0) --blanks;
  }
  it->next_ = next;
  it->blanks_ = static_cast<unsigned short>(blanks);
  return it->row_++;
}

}  // extern "C"
