// Writing a page record: the title mark, the skip codes of a blank run, the end mark and the
// length field, and a whole page's record from its cells. The encoder writes its records through
// the parts; tolv_write_page() and the checker code whole pages.
#pragma once

#include "tolv.h"
#include "tolv/format.h"

#include <cstddef>  // std::size_t
#include <cstring>  // std::memcpy

namespace tolv {

// Where a record is measured before it is written: an output that counts the bytes written to
// it and keeps none.
class ByteCount {
 public:
  std::size_t bytes() const { return bytes_; }
  unsigned char& operator*() { return ignored_; }
  ByteCount& operator++() {
    ++bytes_;
    return *this;
  }
  ByteCount operator++(int) {
    ByteCount before = *this;
    ++bytes_;
    return before;
  }
  ByteCount operator+(std::size_t n) const {
    ByteCount after = *this;
    after.bytes_ += n;
    return after;
  }

 private:
  std::size_t bytes_ = 0;
  unsigned char ignored_ = 0;
};

// Appends the skip codes of a run of `run` blank cells that a character follows: 0xFE for each
// whole 126, then 0x80 + the rest; nothing for a run of 0. One byte is stored at the end even
// then, for the character to overwrite, so that the common case takes no branch. `out` is a
// pointer, or a ByteCount.
template <class Out>
Out append_blank_run(Out out, int run) {
  for (; run > max_skip; run -= max_skip) *out++ = skip_base + max_skip;
  *out = static_cast<unsigned char>(skip_base + run);
  return out + (run != 0);
}

// Appends one cell of a page at `out`, with `blank_run` blank cells waiting before it: a blank
// cell only adds to the run; a character writes the run out first, then itself.
template <class Out>
Out append_cell(Out out, unsigned char cell, int& blank_run) {
  if (cell == blank_cell) {
    ++blank_run;
    return out;
  }
  out = append_blank_run(out, blank_run);
  blank_run = 0;
  *out++ = cell;
  return out;
}

// Sets the title mark on the last byte of a title of `size` bytes that ends just before `end`.
// An empty title has no mark.
inline void mark_title(unsigned char* end, std::size_t size) {
  if (size > 0) end[-1] |= title_mark;
}

// Ends the record that starts at `record` and whose title and body end just before `end`: appends
// the end mark and stores the record's size in its length field. Returns that size.
inline std::size_t close_record(unsigned char* record, unsigned char* end) {
  *end++ = end_mark;
  const auto size = static_cast<std::size_t>(end - record);
  record[0] = static_cast<unsigned char>(size & 0xFF);
  record[1] = static_cast<unsigned char>(size >> 8);
  return size;
}

// Codes the cells of `page` at `out` (a pointer, or a ByteCount): one blank run across rows, and
// none after the last character. Returns the end.
template <class Out>
Out code_cells(const tolv_page& page, Out out) {
  int blank_run = 0;
  for (const unsigned char cell : page.cells) out = append_cell(out, cell, blank_run);
  return out;
}

// The size of the record of `page`.
inline std::size_t record_size_of(const tolv_page& page) {
  return length_field_size + page.title_size + code_cells(page, ByteCount()).bytes() + 1;
}

// Codes the record of `page` at `record`, which has room for it, as it is: a byte of 0x80 or
// above is written as a character, and an empty title gets no mark. Returns its size.
inline std::size_t code_page(const tolv_page& page, unsigned char* record) {
  unsigned char* at = record + length_field_size;
  std::memcpy(at, page.title, page.title_size);
  at += page.title_size;
  mark_title(at, page.title_size);
  return close_record(record, code_cells(page, at));
}

}  // namespace tolv
