// Page records as a careful reader finds them: framing, faults, and a file's records in turn.
#include "decoder/record.h"

#include <algorithm>  // std::min

namespace tolv {
namespace {

using Status = DecodeResult::Status;

// A length field can give up to 65,535 bytes; the input buffer holds any record whole. Buffers
// stay under 128 KiB, where allocators (glibc's, AddressSanitizer's) turn to mmap for each one.
constexpr std::size_t largest_length = 0xFFFF;
constexpr std::size_t input_block = 96 * 1024;
static_assert(input_block > largest_length);

// The size of the title at `content`, the record's bytes between its length field and its last
// byte: through the first byte with bit 7 set, if one of the first 41 has it, else 0.
std::size_t title_size(const unsigned char* content, std::size_t size) {
  const std::size_t limit = std::min<std::size_t>(size, max_title_size);
  for (std::size_t i = 0; i < limit; ++i) {
    if (content[i] & title_mark) return i + 1;
  }
  return 0;
}

}  // namespace

const char* describe(RecordFault fault) {
  switch (fault) {
    case RecordFault::none:
      return "no fault";
    case RecordFault::too_short:
      return "record shorter than 4 bytes";
    case RecordFault::past_end_of_file:
      return "record runs past the end of the file";
    case RecordFault::no_end_mark:
      return "no end mark (0xFF) where the length field says the record ends";
    case RecordFault::early_end_mark:
      return "end mark (0xFF) before the end the length field gives";
    case RecordFault::too_many_cells:
      return "body describes more than 936 cells";
    case RecordFault::zero_skip:
      return "skip of 0 (0x80)";
  }
  return "unknown fault";
}

RecordFault frame_record(const unsigned char* data, std::size_t available, Record& record) {
  if (available < length_field_size) return RecordFault::past_end_of_file;
  const std::size_t size = length_field(data);
  if (size < min_record_size) return RecordFault::too_short;
  if (available < size) return RecordFault::past_end_of_file;
  if (data[size - 1] != end_mark) return RecordFault::no_end_mark;
  const unsigned char* content = data + length_field_size;
  const std::size_t content_size = size - length_field_size - 1;
  record.size = size;
  record.title = content;
  record.title_size = title_size(content, content_size);
  record.body = content + record.title_size;
  record.body_size = content_size - record.title_size;
  return RecordFault::none;
}

RecordReader::RecordReader(ByteSource& source) : in_(source, input_block, read_slack) {}

DecodeResult RecordReader::next(Record& record) {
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

}  // namespace tolv
