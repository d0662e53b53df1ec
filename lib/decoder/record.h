// Page records as a careful reader finds them: framing by the length field, the faults a record
// can have, and reading a file's records one at a time.
#pragma once

#include "buffered_sink.h"
#include "byte_stream.h"
#include "page_format.h"
#include "read_buffer.h"

#include <cstddef>  // std::size_t
#include <cstdint>  // std::uint64_t

namespace tolv {

// What can be wrong with a record, in the order a careful reader checks: the values of
// tolv_fault.
enum class RecordFault {
  none = TOLV_OK,
  too_short = TOLV_TOO_SHORT,            // the length field gives fewer than 4 bytes
  past_end_of_file = TOLV_PAST_END,      // the length field, or the record it gives, runs past the
                                         // end of the data
  no_end_mark = TOLV_NO_END_MARK,        // the record's last byte is not 0xFF
  early_end_mark = TOLV_EARLY_END_MARK,  // a 0xFF before the record's last byte
  too_many_cells = TOLV_TOO_MANY_CELLS,  // the body describes more than 936 cells
  zero_skip = TOLV_ZERO_SKIP,            // a skip of 0 (0x80)
};

// The size a record's length field gives, from its two bytes at `data`, low byte first.
inline std::size_t length_field(const unsigned char* data) {
  return data[0] | (std::size_t{data[1]} << 8);
}

// A short description of the fault: "skip of 0 (0x80)".
const char* describe(RecordFault fault);

// A whole record in memory, its length field and end mark checked, split into its parts as a
// reader of the format splits it: the title is the bytes up to the first byte with bit 7 set,
// unless none of the first 41 bytes before the end mark has bit 7 set, in which case the record
// has no title and its body starts right after the length field.
struct Record {
  std::uint64_t number = 0;  // from 1, in the file
  std::uint64_t offset = 0;  // of its first byte, in the file
  std::size_t size = 0;      // its length field
  const unsigned char* title = nullptr;
  std::size_t title_size = 0;  // the last title byte carries the title mark
  const unsigned char* body = nullptr;
  std::size_t body_size = 0;  // without the end mark
};

// The record at the start of the `available` bytes at `data`: checks that its length field and
// the record it gives lie within them and that the record ends with the end mark, and splits it
// into `record`'s parts. The body is not checked here: scan_body() does that as it reads it.
RecordFault frame_record(const unsigned char* data, std::size_t available, Record& record);

struct DecodeResult {
  enum class Status { ok, fault, read_failed, write_failed };
  Status status = Status::ok;
  RecordFault fault = RecordFault::none;  // with Status::fault
  std::uint64_t offset = 0;               // with Status::fault: where the record starts
};

// The result that stops at `record` for `fault`: ok when there is none.
inline DecodeResult fault_at(const Record& record, RecordFault fault) {
  if (fault == RecordFault::none) return {};
  return {DecodeResult::Status::fault, fault, record.offset};
}

// What a run that ended with `result` ends with once `out` is written out: a write failure counts
// only where nothing else went wrong first.
inline DecodeResult written(BufferedSink& out, const DecodeResult& result) {
  if (!out.flush() && result.status == DecodeResult::Status::ok) {
    return {DecodeResult::Status::write_failed};
  }
  return result;
}

// Reads the records of a file one at a time, framing each with frame_record().
class RecordReader {
 public:
  // A record's bytes may be read this far past its end without a bounds check.
  static constexpr std::size_t read_slack = 32;

  explicit RecordReader(ByteSource& source);

  // The next record, into `record`: ok with a record, ok with record.size 0 at the end of the
  // file, a fault with its offset, or a read failure. The record's bytes stay valid until the
  // next call.
  DecodeResult next(Record& record);

 private:
  ReadBuffer in_;
  std::size_t last_size_ = 0;  // of the record handed out last, skipped on the next call
  std::uint64_t number_ = 0;
};

// Hands every record of `records` to take(record), which returns ok to go on or what to stop
// with, until the end of the file or the first fault.
template <class Take>
DecodeResult for_each_record(ByteSource& records, Take&& take) {
  RecordReader reader(records);
  Record record;
  for (;;) {
    const DecodeResult next = reader.next(record);
    if (next.status != DecodeResult::Status::ok || record.size == 0) return next;
    const DecodeResult taken = take(record);
    if (taken.status != DecodeResult::Status::ok) return taken;
  }
}

}  // namespace tolv
