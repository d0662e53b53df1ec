// Findings: where a page source loses or misreads text when it is packed, as data. The words
// that tell an author about them are the tools' own.
#pragma once

#include "tolv/records.h"

#include <cstddef>  // std::size_t
#include <cstdint>  // std::uint64_t

namespace tolv {

// Where a byte of the page source is: its offset in the source, its line (1 plus the line feeds
// before it) and its column (1 plus its offset from the start of its line).
struct SourcePlace {
  std::uint64_t offset = 0;
  std::uint64_t line = 0;
  std::uint64_t column = 0;

  bool operator==(const SourcePlace&) const = default;
};

// Records are numbered from 1 in the order they are written. A piece of the source belongs to
// the record of the page it is part of, which that page becomes if it holds a byte; a separator
// outside any page belongs to none.
inline constexpr std::uint64_t no_record = 0;

// What a finding is about.
enum class FindingKind {
  split_line,     // a line of more than 41 bytes: its rest is read as a line of its own
  long_row,       // a row with text past column 39, which is dropped
  cut_row,        // a row whose text ends at a CR or NUL with more text after it, dropped
  lone_cr,        // a CR without a line feed after it: lines that end in CR alone are one line
  extra_row,      // a row past the 24th of its page, with text, dropped
  empty_title,    // a title line whose title is empty
  misread_title,  // an empty title whose record readers take a body byte for the title mark of
  empty_page,     // a separator that ends no page, as the page holds nothing yet
  high_byte,      // a byte of 0x80 or above, which readers take for a code
  control_char,   // a control character, stored as one cell
  faulty_record,  // bytes of 0x80 and above make a record faulty: a careful reader can't read it,
                  // and one that stops at it loses every page after it too
};
inline constexpr std::size_t finding_kind_count = 11;

// Bytes of the source that a finding quotes: what is lost. A piece holds at most 41 bytes.
struct QuotedBytes {
  unsigned char bytes[41];
  int size = 0;
};

// One finding, at the byte it points at.
struct Finding {
  FindingKind kind;
  SourcePlace place;
  std::uint64_t record = no_record;  // of the page that the byte is part of
  int row = -1;                      // of that byte's piece in its page, where it is a row
  // high_byte and control_char: the byte, and whether it is in a title, and there its last byte;
  // cut_row: the CR or NUL that cuts the row; misread_title: the byte taken for the title mark;
  // faulty_record: the page's first byte of 0x80 or above, where its reading goes wrong.
  unsigned char byte = 0;
  bool in_title = false;
  bool ends_title = false;
  std::size_t record_offset = 0;          // misread_title: where that byte lies in the record
  QuotedBytes lost;                       // long_row, cut_row, extra_row: the text that is lost
  RecordFault fault = RecordFault::none;  // faulty_record: what a careful reader finds
};

}  // namespace tolv
