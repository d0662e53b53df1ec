// A record read into a page: its title and its 936 cells.
#include "decoder/page_reader.h"

#include "decoder/body_scan.h"
#include "decoder/cells.h"
#include "simd/dispatch.h"

#include <cstring>  // std::memcpy, std::memset

namespace tolv {
namespace {

// The page may be the caller's, which ends with its cells: they are laid without a byte past
// them.
struct ReadLoop {
  static constexpr bool flatten = true;

  template <Kernel kernel>
  static RecordFault run(const Record& record, Page& page) {
    using Cells = detail::ExactCellsFor<kernel>;
    static_assert(Cells::copy_overrun == 0);
    page.title_size = record.title_size;
    std::memcpy(page.title, record.title, record.title_size);
    if (record.title_size > 0) page.title[record.title_size - 1] &= ~title_mark;
    std::memset(page.cells, blank_cell, sizeof page.cells);
    return scan_body<detail::StopsFor<kernel>>(
        record, [&page](const auto& run) { Cells::copy(page.cells + run.cell, run); });
  }
};

struct CheckLoop {
  static constexpr bool flatten = true;

  template <Kernel kernel>
  static RecordFault run(const Record& record) {
    return scan_body<detail::StopsFor<kernel>>(record, [](const auto&) {});
  }
};

}  // namespace

RecordFault read_page(const Record& record, Page& page, Kernel kernel) {
  return dispatch<ReadLoop>(kernel, record, page);
}

RecordFault read_record(const unsigned char* data, std::size_t available, Page* page,
                        std::size_t& record_size, Kernel kernel) {
  Record record;
  if (const RecordFault fault = frame_record(data, available, record); fault != RecordFault::none) {
    return fault;
  }
  record_size = record.size;
  return page != nullptr ? read_page(record, *page, kernel) : check_body(record, kernel);
}

RecordFault check_body(const Record& record, Kernel kernel) {
  return dispatch<CheckLoop>(kernel, record);
}

}  // namespace tolv
