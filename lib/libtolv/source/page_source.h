// The page source: how a text file splits into pieces, lines and pages. The one reader of the
// source (source_reader.h) applies these rules for the encoder and the checker alike.
#pragma once

#include "tolv/format.h"

#include <cstddef>  // std::size_t

namespace tolv {

// The source is read in pieces: the bytes up to and including the next line feed, never more
// than 41 of them. A longer line is split, and each piece is a line of its own.
inline constexpr int piece_max = 41;

// A piece whose first byte is a backtick separates pages.
inline constexpr unsigned char separator_mark = '`';

// The separator line that a page source has between two pages.
inline constexpr char separator_line[] = {static_cast<char>(separator_mark), '\n', '\0'};

// The text of a line ends at its first CR, LF or NUL; a title ends at a space as well.
constexpr bool ends_text(unsigned char c) { return c == '\n' || c == '\r' || c == '\0'; }

// A title ends where the text of its line does, or at its first blank: a byte a title can't
// hold.
constexpr bool ends_title(unsigned char c) { return ends_text(c) || c == blank_cell; }

// Whether a title line carries `c` as byte `at` of its title: not a byte that ends a title, nor
// a backtick first, which makes the line a separator.
constexpr bool carried_in_title(unsigned char c, std::size_t at) {
  return !ends_title(c) && !(at == 0 && c == separator_mark);
}

// Bytes that a reader of a record takes for a title mark, a skip code or the end mark.
constexpr bool is_high(unsigned char c) { return c >= 0x80; }

// Control characters that a line may hold as text: 0x01 to 0x1F but CR and LF, and DEL.
constexpr bool is_control(unsigned char c) {
  return (c != 0 && c < 0x20 && c != '\r' && c != '\n') || c == 0x7F;
}

// What a piece is, by its first byte and the state of its page: the first piece of a page is its
// title line, the others its rows, of which only the first 24 are kept.
enum class LineKind { separator, title, row, extra_row };

constexpr LineKind line_kind(unsigned char first, bool title_seen, int rows) {
  if (first == separator_mark) return LineKind::separator;
  if (!title_seen) return LineKind::title;
  return rows < grid_rows ? LineKind::row : LineKind::extra_row;
}

}  // namespace tolv
