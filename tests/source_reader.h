// An independent reading of a page source into pages: titles and cell grids, no records.
#pragma once

#include "decoder/page_decoder.h"

#include <string>
#include <vector>

namespace tolv::testing {

// The pages of `source`, every one of which must have a non-empty title: a page with an empty
// title and nothing else does not end at a separator, which a grid can't show.
std::vector<Page> read_source_pages(const std::string& source);

}  // namespace tolv::testing
