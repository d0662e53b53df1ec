// Page records as a careful reader finds them: framing by the length field, the title mark, and
// the faults a record can have.
#pragma once

#include "tolv/records.h"

#include <cstddef>  // std::size_t

namespace tolv {

// The size a record's length field gives, from its two bytes at `data`, low byte first.
inline std::size_t length_field(const unsigned char* data) {
  return data[0] | (std::size_t{data[1]} << 8);
}

// The size of the title that a reader finds at `content`, the `size` bytes of a record between
// its length field and its end mark: through the first byte with bit 7 set, if one of the first
// 41 has it, else 0 (the record has no title, and its body starts at `content`).
inline std::size_t title_size_of(const unsigned char* content, std::size_t size) {
  const std::size_t limit = size < max_title_size ? size : max_title_size;
  for (std::size_t i = 0; i < limit; ++i) {
    if (content[i] & title_mark) return i + 1;
  }
  return 0;
}

// A whole record in memory, its length field and end mark checked, split into its parts as a
// reader of the format splits it (title_size_of).
struct Record {
  std::size_t size = 0;  // its length field
  const unsigned char* title = nullptr;
  std::size_t title_size = 0;  // the last title byte carries the title mark
  const unsigned char* body = nullptr;
  std::size_t body_size = 0;  // without the end mark
};

// The record at the start of the `available` bytes at `data`: checks that its length field and
// the record it gives lie within them and that the record ends with the end mark, and splits it
// into `record`'s parts. The body is not checked here: scan_body() does that as it reads it.
RecordFault frame_record(const unsigned char* data, std::size_t available, Record& record);

}  // namespace tolv
