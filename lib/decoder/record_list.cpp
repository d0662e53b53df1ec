// list_records: what a listing shows of each record, found by reading its body.
#include "decoder/body_scan.h"
#include "decoder/record_reader.h"
#include "simd/dispatch.h"
#include "tolv/records.h"

namespace tolv {
namespace {

// The summary of a framed record, or its body's fault.
template <class Stops>
RecordFault summarize(const FileRecord& record, RecordSummary& summary) {
  std::size_t last = 0;  // just past the last cell that holds a character
  const auto look = [&last](const auto& run) {
    std::size_t end = run.count;  // a run mostly ends with a character: look back from there
    while (end > 0 && is_blank_cell(run.bytes[end - 1])) --end;
    if (end > 0) last = run.cell + end;
  };
  if (const RecordFault fault = scan_body<Stops>(record, look); fault != RecordFault::none) {
    return fault;
  }
  // Every body byte below 0x80 is a cell with a character, unless it is a space.
  int cells = 0;
  for (std::size_t i = 0; i < record.body_size; ++i) {
    cells += record.body[i] < skip_base && record.body[i] != blank_cell;
  }
  summary.place = place_of(record);
  summary.title = {reinterpret_cast<const char*>(record.title), record.title_size};
  summary.rows = static_cast<int>((last + grid_columns - 1) / grid_columns);
  summary.cells = cells;
  return RecordFault::none;
}

struct ListLoop {
  static constexpr bool flatten = false;

  template <Kernel kernel>
  static DecodeResult run(ByteSource& records, ListEvents& events) {
    char title[max_title_size];  // without its title mark
    return for_each_record(records, events, [&](const FileRecord& record) {
      RecordSummary summary;
      const RecordFault fault = summarize<detail::StopsFor<kernel>>(record, summary);
      if (fault != RecordFault::none) return Taken{fault};
      if (!summary.title.empty()) {
        summary.title.copy(title, summary.title.size());
        title[summary.title.size() - 1] &= static_cast<char>(~title_mark);
        summary.title = {title, summary.title.size()};
      }
      return Taken{RecordFault::none, !events.listed(summary)};
    });
  }
};

}  // namespace

DecodeResult list_records(ByteSource& records, ListEvents& events, Kernel kernel) {
  return dispatch<ListLoop>(kernel, records, events);
}

}  // namespace tolv
