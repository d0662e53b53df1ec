// The page decoder: reads page records back, checking every one, into a page source, a check, a
// listing or a grid.
#pragma once

#include "byte_stream.h"
#include "encoder/page_format.h"
#include "read_buffer.h"

#include <array>
#include <cstdint>
#include <string>

namespace tolv {

// What can be wrong with a record.
enum class RecordFault {
  none,
  too_short,         // the length field gives fewer than 4 bytes
  past_end_of_file,  // the length field, or the record it gives, runs past the end of the file
  no_end_mark,       // the record's last byte is not 0xFF
  early_end_mark,    // a 0xFF before the record's last byte
  too_many_cells,    // the body describes more than 936 cells
  zero_skip,         // a skip of 0 (0x80)
};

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

// Splits the `size` bytes at `bytes` (length field included) into `record`'s parts.
RecordFault split_record(const unsigned char* bytes, std::size_t size, Record& record);

// The title's bytes without the title mark.
std::string title_of(const Record& record);

// A page as a record describes it: its title, without the title mark, and its cells, a space
// for each blank one.
struct Page {
  std::string title;
  std::array<unsigned char, grid_cells> cells;
};

// Reads a split record's title and cells into `page`.
RecordFault read_page(const Record& record, Page& page);

// Reads the record of `size` bytes at `record` (its length field included) into `page`.
RecordFault read_record(const unsigned char* record, std::size_t size, Page& page);

// The line that separates two pages in a page source.
inline constexpr char page_separator[] = "`\n";

struct DecodeResult {
  enum class Status { ok, fault, read_failed, write_failed };
  Status status = Status::ok;
  RecordFault fault = RecordFault::none;  // with Status::fault
  std::uint64_t offset = 0;               // with Status::fault: where the record starts
};

// Reads the records of a file one at a time, checking each one's length field and end mark.
class RecordReader {
 public:
  explicit RecordReader(ByteSource& source);

  // The next record, into `record`: ok with a record, ok with record.size 0 at the end of the
  // file, a fault with its offset, or a read failure. The record's bytes stay valid until the
  // next call.
  DecodeResult next(Record& record);

 private:
  ReadBuffer in_;  // with slack after it, so that a record's bytes may be read a little past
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

// The result that stops at `record` for `fault`: ok when there is none.
inline DecodeResult fault_at(const Record& record, RecordFault fault) {
  if (fault == RecordFault::none) return {};
  return {DecodeResult::Status::fault, fault, record.offset};
}

// Bytes gathered into large blocks before they go to a sink.
class OutputBuffer {
 public:
  static constexpr std::size_t block = 64 * 1024;

  explicit OutputBuffer(ByteSink& sink);

  // Makes room for `size` more bytes, at most a block, writing out what is gathered if need be;
  // false once a write has failed.
  bool reserve(std::size_t size) {
    if (block - size_ >= size) return !failed_;
    return flush();
  }
  unsigned char* end() { return data_.get() + size_; }
  void set_end(unsigned char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
  void append(const void* bytes, std::size_t size);
  void append(const std::string& text) { append(text.data(), text.size()); }

  // Writes out what is gathered; false once a write has failed.
  bool flush();

  // True once a write has failed; nothing is written after that.
  bool failed() const { return failed_; }

 private:
  ByteSink& sink_;
  std::unique_ptr<unsigned char[]> data_;
  std::size_t size_ = 0;
  bool failed_ = false;
};

// Reads page records from `records` to their end and writes the page source they describe to
// `text`: for each record its title line, then its rows up to the last one that holds a
// character, each up to its last character, and a separator line between two pages. A title
// of 41 bytes is followed by row 0 on the same line, since tolvpack cuts a title line there
// anyway and a line feed after it would make a row of its own. Stops at the first faulty record;
// what the records before it describe has been written by then.
DecodeResult decode_pages(ByteSource& records, ByteSink& text);

// Checks every record, writing nothing.
DecodeResult check_records(ByteSource& records);

// Writes a listing: a header line, then for each record its number, offset, length, the number of
// its last row that holds a character (0 for none), the number of cells that hold one, and its
// title, if any, with bytes that are not printable as \xNN and a backslash as \\. Stops at the first faulty record, with the records before it listed.
DecodeResult list_records(ByteSource& records, ByteSink& listing);

// The listing's header line.
inline constexpr char listing_header[] = " RECORD      OFFSET LENGTH ROWS CELLS TITLE\n";

}  // namespace tolv
