// list_records: a record file listed a line per record.
#include "record_list.h"

#include "buffered_sink.h"
#include "decoder/body_scan.h"
#include "escape.h"
#include "simd/dispatch.h"

#include <cstdint>  // std::uint64_t

namespace tolv {
namespace {

using Status = DecodeResult::Status;

constexpr std::size_t output_block = 64 * 1024;

// The most a listing line takes: five numbers of up to 20 digits and a space each, and a title
// of 41 bytes escaped.
constexpr std::size_t max_listing_line = 5 * 21 + max_escaped * max_title_size + 1;

// Copies the title without its title mark to `out`, escaped so that it stays one field of one
// line. Returns the end.
unsigned char* put_listed_title(unsigned char* out, const Record& record) {
  char* at = reinterpret_cast<char*>(out);
  for (std::size_t i = 0; i < record.title_size; ++i) {
    unsigned char c = record.title[i];
    if (i + 1 == record.title_size) c &= static_cast<unsigned char>(~title_mark);
    at = put_escaped(at, c, " ");
  }
  return reinterpret_cast<unsigned char*>(at);
}

// Writes `value` right-aligned in `width` columns, then a space.
unsigned char* put_number(unsigned char* out, std::uint64_t value, int width) {
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int pad = width - count; pad > 0; --pad) *out++ = ' ';
  while (count > 0) *out++ = static_cast<unsigned char>(digits[--count]);
  *out++ = ' ';
  return out;
}

// The listing's loop, on a kernel's stops.
struct ListLoop {
  static constexpr bool flatten = false;

  template <Kernel kernel>
  static DecodeResult run(ByteSource& records, ByteSink& listing) {
    BufferedSink out(listing, output_block);
    out.append(listing_header, sizeof listing_header - 1);
    const DecodeResult result = for_each_record(records, [&out](const FileRecord& record) {
      std::size_t last = 0;  // just past the last cell that holds a character
      const auto look = [&](const auto& run) {
        std::size_t end = run.count;  // a run mostly ends with a character: look back from there
        while (end > 0 && is_blank_cell(run.bytes[end - 1])) --end;
        if (end > 0) last = run.cell + end;
      };
      const RecordFault fault = scan_body<detail::StopsFor<kernel>>(record, look);
      if (fault != RecordFault::none) return fault_at(record, fault);
      // Every body byte below 0x80 is a cell with a character, unless it is a space.
      std::size_t cells = 0;
      for (std::size_t i = 0; i < record.body_size; ++i) {
        cells += record.body[i] < skip_base && record.body[i] != blank_cell;
      }
      unsigned char* at = out.reserve<max_listing_line>();
      if (out.failed()) return DecodeResult{Status::write_failed};
      at = put_number(at, record.number, 7);
      at = put_number(at, record.offset, 11);
      at = put_number(at, record.size, 6);
      at = put_number(at, (last + grid_columns - 1) / grid_columns, 4);
      at = put_number(at, cells, 5);
      if (record.title_size == 0) --at;  // no space after CELLS without a title
      at = put_listed_title(at, record);
      *at++ = '\n';
      out.commit(at);
      return DecodeResult{};
    });
    return written(out, result);
  }
};

}  // namespace

DecodeResult list_records(ByteSource& records, ByteSink& listing, Kernel kernel) {
  return dispatch<ListLoop>(kernel, records, listing);
}

}  // namespace tolv
