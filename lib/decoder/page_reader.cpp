// A record read into a page: its title and its 936 cells.
#include "decoder/page_reader.h"

#include "decoder/body_scan.h"
#include "simd/dispatch.h"

#include <cstring>  // std::memcpy, std::memset

namespace tolv {
namespace {

// Its runs are laid cell by cell: the record may lie in a buffer that ends with it.
struct ReadLoop {
  static constexpr bool flatten = true;

  template <Kernel kernel>
  static RecordFault run(const Record& record, Page& page) {
    page.title_size = record.title_size;
    std::memcpy(page.title, record.title, record.title_size);
    if (record.title_size > 0) page.title[record.title_size - 1] &= ~title_mark;
    std::memset(page.cells, blank_cell, sizeof page.cells);
    const auto lay = [&page](const BodyRun<0>& run) {
      for (std::size_t i = 0; i < run.count; ++i) {
        page.cells[run.cell + i] = is_blank_cell(run.bytes[i]) ? blank_cell : run.bytes[i];
      }
    };
    return scan_body<detail::StopsFor<kernel>>(record, lay);
  }
};

struct CheckLoop {
  static constexpr bool flatten = true;

  template <Kernel kernel>
  static RecordFault run(const Record& record) {
    return scan_body<detail::StopsFor<kernel>>(record, [](const BodyRun<0>&) {});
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
  const RecordFault fault =
      page != nullptr ? read_page(record, *page, kernel) : dispatch<CheckLoop>(kernel, record);
  if (fault != RecordFault::none) return fault;
  record_size = record.size;
  return RecordFault::none;
}

}  // namespace tolv
