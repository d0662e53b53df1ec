// The page source: how a text file splits into pieces, lines and pages. Shared by the encoder
// and the checker, so that both read a source alike.
#pragma once

#include "page_format.h"

namespace tolv {

// The source is read in pieces: the bytes up to and including the next line feed, never more
// than 41 of them. A longer line is split, and each piece is a line of its own.
inline constexpr int piece_max = 41;

// A piece whose first byte is a backtick separates pages.
inline constexpr unsigned char separator_mark = '`';

// The text of a line ends at its first CR, LF or NUL; a title ends at a space as well.
constexpr bool ends_text(unsigned char c) { return c == '\n' || c == '\r' || c == '\0'; }

// What a piece is, by its first byte and the state of its page: the first piece of a page is its
// title line, the others its rows, of which only the first 24 are kept.
enum class LineKind { separator, title, row, extra_row };

constexpr LineKind line_kind(unsigned char first, bool title_seen, int rows) {
  if (first == separator_mark) return LineKind::separator;
  if (!title_seen) return LineKind::title;
  return rows < grid_rows ? LineKind::row : LineKind::extra_row;
}

}  // namespace tolv
