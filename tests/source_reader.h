// An independent reading of a page source into pages: titles and cell grids, no records.
#pragma once

#include "decoder/page_reader.h"

#include <string>
#include <string_view>
#include <vector>

namespace tolv::testing {

// The pages of `source`, every one of which must have a non-empty title: a page with an empty
// title and nothing else does not end at a separator, which a grid can't show.
std::vector<Page> read_source_pages(const std::string& source);

// A page with the title `title` (at most 41 bytes) and every cell blank.
Page blank_page(std::string_view title);

inline bool same_page(const Page& a, const Page& b) {
  return title_of(a) == title_of(b) &&
         std::equal(std::begin(a.cells), std::end(a.cells), std::begin(b.cells));
}

}  // namespace tolv::testing
