// Page records as a careful reader finds them: framing and faults.
#include "decoder/record.h"

namespace tolv {

// In the order of their values, a table rather than a switch: on a Cortex-M0 GCC codes a switch
// as a call of libgcc's.
const char* describe(RecordFault fault) {
  static constexpr const char* words[] = {
      "no fault",
      "record shorter than 4 bytes",
      "record runs past the end of the file",
      "no end mark (0xFF) where the length field says the record ends",
      "end mark (0xFF) before the end the length field gives",
      "body describes more than 936 cells",
      "skip of 0 (0x80)",
  };
  const auto value = static_cast<unsigned>(fault);
  return value < sizeof words / sizeof words[0] ? words[value] : "unknown fault";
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
  record.title_size = title_size_of(content, content_size);
  record.body = content + record.title_size;
  record.body_size = content_size - record.title_size;
  return RecordFault::none;
}

}  // namespace tolv
