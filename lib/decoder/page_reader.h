// A record read into a page: its title and its 936 cells. The one reading of a record that the C
// interface, the HTML preview, the report and the tests share.
#pragma once

#include "decoder/record.h"
#include "simd/kernel.h"
#include "tolv.h"

#include <cstddef>  // std::size_t
#include <string_view>

namespace tolv {

// A page as a record describes it: its title without the title mark, and its cells, a space for
// each blank one.
using Page = tolv_page;

inline std::string_view title_of(const Page& page) {
  return {reinterpret_cast<const char*>(page.title), page.title_size};
}

// Reads a framed record's title and cells into `page`, checking its body.
RecordFault read_page(const Record& record, Page& page, Kernel kernel = widest_kernel());

// Frames, checks and reads the record at the start of the `available` bytes at `data` into
// `page`, or only checks it where `page` is null, and sets `record_size` to its length field; on
// a fault, leaves `record_size` as it was. Reads nothing outside the `available` bytes.
RecordFault read_record(const unsigned char* data, std::size_t available, Page* page,
                        std::size_t& record_size, Kernel kernel = widest_kernel());

}  // namespace tolv
