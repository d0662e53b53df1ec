// The C interface: the reading and writing that the tools run, for programs that load records.
#include "tolv.h"

#include "decoder/page_reader.h"
#include "record_coding.h"

#include <algorithm>  // std::any_of

namespace {

#define TOLV_TEXT(x) #x
#define TOLV_VERSION_TEXT(major, minor, patch) \
  TOLV_TEXT(major) "." TOLV_TEXT(minor) "." TOLV_TEXT(patch)

constexpr char version[] =
    TOLV_VERSION_TEXT(TOLV_VERSION_MAJOR, TOLV_VERSION_MINOR, TOLV_VERSION_PATCH);

bool is_character(unsigned char byte) { return byte < tolv::skip_base; }

// A page reads back as itself only with a title, and with no byte a reader takes for a mark or a
// code.
bool can_store(const tolv_page& page) {
  if (page.title_size == 0 || page.title_size > tolv::max_title_size) return false;
  const auto* title_end = page.title + page.title_size;
  return std::all_of(page.title, title_end, is_character) &&
         std::all_of(std::begin(page.cells), std::end(page.cells), is_character);
}

}  // namespace

extern "C" {

const char* tolv_version_string(void) { return version; }

const char* tolv_fault_text(tolv_fault fault) {
  return tolv::describe(static_cast<tolv::RecordFault>(fault));
}

tolv_fault tolv_read_page(const void* data, size_t size, tolv_page* page, size_t* record_size) {
  return static_cast<tolv_fault>(
      tolv::read_record(static_cast<const unsigned char*>(data), size, *page, *record_size));
}

int tolv_write_page(const tolv_page* page, void* out) {
  if (!can_store(*page)) return -1;
  auto* const record = static_cast<unsigned char*>(out);
  unsigned char* at = record + tolv::length_field_size;
  at = std::copy(page->title, page->title + page->title_size, at);
  tolv::mark_title(at, page->title_size);
  int blank_run = 0;
  for (const unsigned char cell : page->cells) {
    if (cell == tolv::blank_cell) {
      ++blank_run;
      continue;
    }
    at = tolv::append_blank_run(at, blank_run);
    blank_run = 0;
    *at++ = cell;
  }
  return static_cast<int>(tolv::close_record(record, at));
}

}  // extern "C"
