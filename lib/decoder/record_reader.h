// Reading a file's records one at a time: framing each, and going on past a faulty body.
#pragma once

#include "decoder/record.h"
#include "read_buffer.h"
#include "tolv/records.h"
#include "tolv/streams.h"

#include <cstddef>  // std::size_t
#include <cstdint>  // std::uint64_t

namespace tolv {

// A record of a file, where it lies there, whose bytes may be read `Slack` bytes past its end:
// the memory is there and initialized, though what it holds means nothing. A reader's fixed-size
// copies may overrun a run of the body by that much, and no more (see BodyRun).
template <std::size_t Slack>
struct RecordWithSlack : Record {
  static constexpr std::size_t slack = Slack;
  std::uint64_t number = 0;  // from 1, in the file
  std::uint64_t offset = 0;  // of its first byte, in the file
};

// The records of a file, as RecordReader hands them out.
inline constexpr std::size_t file_record_slack = 32;
using FileRecord = RecordWithSlack<file_record_slack>;

// Reads the records of a file one at a time, framing each with frame_record().
class RecordReader {
 public:
  enum class Next { record, end, framing_fault, read_failed };

  explicit RecordReader(ByteSource& source);

  // The next record, into `record`, or why there is none; with framing_fault, `place` and `fault`
  // say where and what. The record's bytes stay valid until the next call.
  Next next(FileRecord& record, RecordPlace& place, RecordFault& fault);

 private:
  ReadBuffer in_;
  std::size_t last_size_ = 0;  // of the record handed out last, skipped on the next call
  std::uint64_t number_ = 0;
};

inline RecordPlace place_of(const FileRecord& record) {
  return {record.number, record.offset, record.size};
}

// What a reader's step makes of one record: its body's fault, if any, and whether to stop
// (its output can't be written).
struct Taken {
  RecordFault fault = RecordFault::none;
  bool stop = false;
};

// Hands every record of `records` to take(record), which reads its body, telling `events` of each
// faulty one and going on past those whose framing holds, until the end of the file, a fault of
// the framing, a read failure or a step that stops.
template <class Take>
DecodeResult for_each_record(ByteSource& records, RecordEvents& events, Take&& take) {
  using Status = DecodeResult::Status;
  RecordReader reader(records);
  FileRecord record;
  DecodeResult result;
  for (;;) {
    RecordPlace place;
    RecordFault fault = RecordFault::none;
    switch (reader.next(record, place, fault)) {
      case RecordReader::Next::end:
        return result;
      case RecordReader::Next::read_failed:
        result.status = Status::read_failed;
        return result;
      case RecordReader::Next::framing_fault:
        ++result.faulty;
        events.faulty(place, fault);
        return result;
      case RecordReader::Next::record:
        break;
    }
    const Taken taken = take(static_cast<const FileRecord&>(record));
    if (taken.fault != RecordFault::none) {
      ++result.faulty;
      events.faulty(place_of(record), taken.fault);
    }
    if (taken.stop) {
      result.status = Status::write_failed;
      return result;
    }
  }
}

// What a run that ended with `result` ends with once `out` is written out: a write failure counts
// only where reading did not fail first.
inline DecodeResult written(BufferedSink& out, DecodeResult result) {
  if (!out.flush() && result.status == DecodeResult::Status::ok) {
    result.status = DecodeResult::Status::write_failed;
  }
  return result;
}

}  // namespace tolv
