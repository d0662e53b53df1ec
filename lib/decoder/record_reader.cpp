// Reading a file's records one at a time, and checking them all.
#include "decoder/record_reader.h"

#include "decoder/body_scan.h"
#include "decoder/page_reader.h"
#include "simd/dispatch.h"

namespace tolv {
namespace {

// A length field can give up to 65,535 bytes; the input buffer holds any record whole. Buffers
// stay under 128 KiB, where allocators (glibc's, AddressSanitizer's) turn to mmap for each one.
constexpr std::size_t largest_length = 0xFFFF;
constexpr std::size_t input_block = 96 * 1024;
static_assert(input_block > largest_length);

// The check's loop, on a kernel's stops.
struct CheckLoop {
  static constexpr bool flatten = true;

  template <Kernel kernel>
  static DecodeResult run(ByteSource& records, RecordEvents& events) {
    return for_each_record(records, events, [](const FileRecord& record) {
      return Taken{scan_body<detail::StopsFor<kernel>>(record, [](const auto&) {})};
    });
  }
};

}  // namespace

RecordReader::RecordReader(ByteSource& source) : in_(source, input_block, file_record_slack) {}

RecordReader::Next RecordReader::next(FileRecord& record, RecordPlace& place, RecordFault& fault) {
  in_.skip(last_size_);
  last_size_ = 0;
  if (!in_.fill(length_field_size)) return Next::read_failed;
  if (in_.available() == 0) return Next::end;
  // The whole record, as far as the length field is to be believed, before it is framed.
  if (in_.available() >= length_field_size && !in_.fill(length_field(in_.data()))) {
    return Next::read_failed;
  }
  const std::uint64_t offset = in_.offset();
  const std::uint64_t number = ++number_;
  fault = frame_record(in_.data(), in_.available(), record);
  if (fault != RecordFault::none) {
    place = {number, offset, 0};
    return Next::framing_fault;
  }
  record.number = number;
  record.offset = offset;
  last_size_ = record.size;
  return Next::record;
}

DecodeResult check_records(ByteSource& records, RecordEvents& events, Kernel kernel) {
  return dispatch<CheckLoop>(kernel, records, events);
}

DecodeResult read_pages(ByteSource& records, PageEvents& events, Kernel kernel) {
  Page page;
  return for_each_record(records, events, [&](const FileRecord& record) {
    const RecordFault fault = read_page(record, page, kernel);
    if (fault != RecordFault::none) return Taken{fault};
    return Taken{RecordFault::none, !events.page(place_of(record), page)};
  });
}

}  // namespace tolv
