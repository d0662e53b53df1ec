// The page source text of a page, made from its whole grid: the plain form that the decoder's
// streamed text is checked against.
#pragma once

#include "decoder/page_reader.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace tolv::testing {

// The title line, then the rows up to the last one with a character, each up to its last
// character; a title of 41 bytes is followed by row 0 on the same line.
inline void append_grid_text(const Page& page, std::string& text) {
  const auto is_blank = [](unsigned char cell) { return cell == blank_cell; };
  const auto last = std::find_if_not(std::rbegin(page.cells), std::rend(page.cells), is_blank);
  const std::size_t used_cells = static_cast<std::size_t>(std::rend(page.cells) - last);
  const std::size_t rows = (used_cells + grid_columns - 1) / grid_columns;

  text += title_of(page);
  if (page.title_size < max_title_size || rows == 0) text += '\n';
  for (std::size_t row = 0; row < rows; ++row) {
    const unsigned char* begin = page.cells + row * grid_columns;
    const unsigned char* end = begin + grid_columns;
    while (end != begin && is_blank(end[-1])) --end;
    text.append(begin, end);
    text += '\n';
  }
}

}  // namespace tolv::testing
