// Reading a file's records one at a time, and checking them all.
#pragma once

#include "buffered_sink.h"
#include "byte_stream.h"
#include "decoder/record.h"
#include "read_buffer.h"
#include "simd/kernel.h"

#include <cstddef>  // std::size_t
#include <cstdint>  // std::uint64_t

namespace tolv {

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

// A record whose bytes may be read `Slack` bytes past its end: the memory is there and
// initialized, though what it holds means nothing. A reader's fixed-size copies may overrun a
// run of the body by that much, and no more (see BodyRun).
template <std::size_t Slack>
struct RecordWithSlack : Record {
  static constexpr std::size_t slack = Slack;
};

// The records of a file, as RecordReader hands them out.
inline constexpr std::size_t file_record_slack = 32;
using FileRecord = RecordWithSlack<file_record_slack>;

// Reads the records of a file one at a time, framing each with frame_record().
class RecordReader {
 public:
  explicit RecordReader(ByteSource& source);

  // The next record, into `record`: ok with a record, ok with record.size 0 at the end of the
  // file, a fault with its offset, or a read failure. The record's bytes stay valid until the
  // next call.
  DecodeResult next(FileRecord& record);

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
  FileRecord record;
  for (;;) {
    const DecodeResult next = reader.next(record);
    if (next.status != DecodeResult::Status::ok || record.size == 0) return next;
    const DecodeResult taken = take(static_cast<const FileRecord&>(record));
    if (taken.status != DecodeResult::Status::ok) return taken;
  }
}

// Checks every record, writing nothing. Runs `kernel`, or the widest narrower one that can run
// here.
DecodeResult check_records(ByteSource& records, Kernel kernel = widest_kernel());

}  // namespace tolv
