// Reading a file's records one at a time, and checking them all.
#include "decoder/record_reader.h"

#include "decoder/body_scan.h"
#include "simd/dispatch.h"

namespace tolv {
namespace {

using Status = DecodeResult::Status;

// A length field can give up to 65,535 bytes; the input buffer holds any record whole. Buffers
// stay under 128 KiB, where allocators (glibc's, AddressSanitizer's) turn to mmap for each one.
constexpr std::size_t largest_length = 0xFFFF;
constexpr std::size_t input_block = 96 * 1024;
static_assert(input_block > largest_length);

// The check's loop, on a kernel's stops.
struct CheckLoop {
  static constexpr bool flatten = true;

  template <Kernel kernel>
  static DecodeResult run(ByteSource& records) {
    return for_each_record(records, [](const FileRecord& record) {
      return fault_at(record, scan_body<detail::StopsFor<kernel>>(record, [](const auto&) {}));
    });
  }
};

}  // namespace

RecordReader::RecordReader(ByteSource& source) : in_(source, input_block, file_record_slack) {}

DecodeResult RecordReader::next(FileRecord& record) {
  in_.skip(last_size_);
  last_size_ = 0;
  record.size = 0;
  if (!in_.fill(length_field_size)) return {Status::read_failed};
  if (in_.available() == 0) return {};
  // The whole record, as far as the length field is to be believed, before it is framed.
  if (in_.available() >= length_field_size && !in_.fill(length_field(in_.data()))) {
    return {Status::read_failed};
  }
  const std::uint64_t offset = in_.offset();
  if (const RecordFault fault = frame_record(in_.data(), in_.available(), record);
      fault != RecordFault::none) {
    record.size = 0;
    return {Status::fault, fault, offset};
  }
  record.number = ++number_;
  record.offset = offset;
  last_size_ = record.size;
  return {};
}

DecodeResult check_records(ByteSource& records, Kernel kernel) {
  return dispatch<CheckLoop>(kernel, records);
}

}  // namespace tolv
