// A record read into a page: its title and its 936 cells, as the C interface, the tools and the
// tests read it.
#pragma once

#include "decoder/record.h"
#include "tolv/records.h"

namespace tolv {

// Reads a framed record's title and cells into `page`, checking its body.
RecordFault read_page(const Record& record, Page& page, Kernel kernel = widest_kernel());

// Checks a framed record's body, reading it as read_page() does.
RecordFault check_body(const Record& record, Kernel kernel = widest_kernel());

}  // namespace tolv
