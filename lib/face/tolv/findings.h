// Findings: where a page source loses or misreads text when it is packed, as data. The words
// that tell an author about them are the tools' own.
#pragma once

#include "tolv/records.h"

#include <array>
#include <cstddef>  // std::size_t
#include <cstdint>  // std::uint64_t
#include <string_view>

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
  bom,            // a UTF-8 byte order mark (U+FEFF) that starts the file: the first title is
                  // misread
};
inline constexpr std::size_t finding_kind_count = 12;

// A set of kinds of finding, indexed by FindingKind: those reported, or those fixed.
using KindSet = std::array<bool, finding_kind_count>;

constexpr KindSet every_kind() {
  KindSet kinds{};
  kinds.fill(true);
  return kinds;
}

// Bytes of the source that a finding quotes: what is lost. A piece holds at most 41 bytes.
struct QuotedBytes {
  unsigned char bytes[41];
  int size = 0;
};

// A fix keeps every row on its row and every page on its page (safe), or may move them, as
// wrapping a long row does (unsafe).
enum class Safety { safe, unsafe };

// A fix of the source, as data: its bytes [start, end) replaced by `text`. A tab becomes spaces to
// the next column that is a multiple of 8, a character of 0x80 and above its ASCII form (or "?"),
// a CR or NUL that cuts a row nothing, a CR that ends a line where lines end with CR alone a line
// feed, and the blanks where a long row is wrapped a line feed.
struct Edit {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  char text[8] = {};
  int size = 0;
  Safety safety = Safety::safe;
  FindingKind kind = FindingKind::control_char;  // what it fixes

  std::string_view replacement() const { return {text, static_cast<std::size_t>(size)}; }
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
  bool in_title = false;  // split_line: the line is a title line
  bool ends_title = false;
  bool past_rows = false;         // split_line: the line is a row past the 24th
  bool wraps = false;             // split_line: the line is a row with text past column 39, which a
                                  // wrap takes within 41 bytes
  std::size_t record_offset = 0;  // misread_title: where that byte lies in the record
  QuotedBytes lost;               // long_row, cut_row, extra_row: the text that is lost
  // faulty_record: what a careful reader finds; high_byte among the cells: what a reader makes
  // of its byte (body_fault_of()), none for a skip code.
  RecordFault fault = RecordFault::none;

  // high_byte: the character that its bytes are read as, UTF-8 where they are, else one byte as
  // Latin-1, and how many bytes it takes.
  std::uint32_t character = 0;
  int character_size = 0;
  bool utf8 = false;
  unsigned char character_bytes[4] = {};  // as the source has them

  // long_row: the word that does not fit in 39 columns, where a row is to be wrapped; empty where
  // it has no blank to wrap it at.
  QuotedBytes word;

  // Its fix, where one is mechanical: the edit of the finding's own bytes (has_edit); else the fix
  // is for the author, in words. A character without an ASCII form (stand_in) is written "?" by
  // the unsafe fixes alone, as that loses the letter.
  bool has_edit = false;
  Edit edit;
  bool stand_in = false;
};

}  // namespace tolv
