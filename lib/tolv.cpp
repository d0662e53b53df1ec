// The C interface: the reading and writing that the tools run, for programs that load records.
#include "tolv.h"

#include "decoder/page_reader.h"
#include "record_coding.h"
#include "source/page_source.h"

#include <algorithm>  // std::all_of, std::any_of, std::copy
#include <cstring>    // std::memcpy

namespace {

#define TOLV_TEXT(x) #x
#define TOLV_VERSION_TEXT(major, minor, patch) \
  TOLV_TEXT(major) "." TOLV_TEXT(minor) "." TOLV_TEXT(patch)

constexpr char version[] =
    TOLV_VERSION_TEXT(TOLV_VERSION_MAJOR, TOLV_VERSION_MINOR, TOLV_VERSION_PATCH);

bool is_character(unsigned char byte) { return byte < tolv::skip_base; }

// A title byte that a title line of a page source can't hold: one that ends the title.
bool ends_title(unsigned char byte) { return byte == tolv::blank_cell || tolv::ends_text(byte); }

// Why `page` can't be stored so that it reads back as itself, or as a page source carries it, or
// TOLV_OK.
tolv_fault check_page(const tolv_page* page) {
  if (page == nullptr || page->title_size == 0 || page->title_size > tolv::max_title_size) {
    return TOLV_BAD_TITLE;
  }
  const unsigned char* title_end = page->title + page->title_size;
  if (page->title[0] == tolv::separator_mark || std::any_of(page->title, title_end, ends_title)) {
    return TOLV_BAD_TITLE;
  }
  const bool characters = std::all_of(page->title, title_end, is_character) &&
                          std::all_of(std::begin(page->cells), std::end(page->cells), is_character);
  return characters ? TOLV_OK : TOLV_HIGH_BYTE;
}

// Codes the record of a page that check_page() passed into `record`, which has room for the
// longest; returns its size.
std::size_t code_page(const tolv_page& page, unsigned char* record) {
  unsigned char* at = record + tolv::length_field_size;
  at = std::copy(page.title, page.title + page.title_size, at);
  tolv::mark_title(at, page.title_size);
  int blank_run = 0;
  for (const unsigned char cell : page.cells) at = tolv::append_cell(at, cell, blank_run);
  return tolv::close_record(record, at);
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
  switch (value) {
    case TOLV_OK:
    case TOLV_TOO_SHORT:
    case TOLV_PAST_END:
    case TOLV_NO_END_MARK:
    case TOLV_EARLY_END_MARK:
    case TOLV_TOO_MANY_CELLS:
    case TOLV_ZERO_SKIP:
      return tolv::describe(static_cast<tolv::RecordFault>(value));
    case TOLV_BAD_TITLE:
      return "title empty, longer than 41 bytes, or not one a title line can hold";
    case TOLV_HIGH_BYTE:
      return "byte of 0x80 or above in the title or a cell";
    case TOLV_NO_ROOM:
      return "record longer than the room for it";
  }
  return "unknown fault";
}

tolv_fault tolv_read_page(const void* data, size_t size, tolv_page* page, size_t* record_size) {
  if (data == nullptr) size = 0;
  std::size_t read_size = 0;
  const tolv::RecordFault fault =
      tolv::read_record(static_cast<const unsigned char*>(data), size, page, read_size);
  if (fault == tolv::RecordFault::none && record_size != nullptr) *record_size = read_size;
  return static_cast<tolv_fault>(fault);
}

tolv_fault tolv_write_page(const tolv_page* page, void* out, size_t capacity, size_t* record_size) {
  if (const tolv_fault fault = check_page(page); fault != TOLV_OK) return fault;
  // Coded apart first, so that a record that does not fit leaves `out` untouched.
  unsigned char record[TOLV_RECORD_MAX];
  const std::size_t size = code_page(*page, record);
  if (out == nullptr || size > capacity) return TOLV_NO_ROOM;
  std::memcpy(out, record, size);
  if (record_size != nullptr) *record_size = size;
  return TOLV_OK;
}

}  // extern "C"
