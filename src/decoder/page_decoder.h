// decode_pages: reads page records back into a page source, checking every record on the way.
#pragma once

#include "byte_stream.h"
#include "encoder/page_format.h"

#include <array>
#include <cstdint>
#include <string>

namespace tolv {

// A page as a record describes it: its title, without the title mark, and its cells, a space
// for each blank one.
struct Page {
  std::string title;
  std::array<unsigned char, grid_cells> cells;
};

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

// Reads the record of `size` bytes at `record` (its length field included) into `page`, as a
// reader of the format would: the title is the bytes up to the first byte with bit 7 set, unless
// none of the first 41 bytes before the end mark has bit 7 set, in which case the record has no
// title and its body starts right after the length field. Body bytes are taken for what they
// are in a body: 0x81 to 0xFE is a skip code, whatever the writer meant by it.
RecordFault read_record(const unsigned char* record, std::size_t size, Page& page);

// Appends the page source lines that pack into `page`: the title line, the rows up to the last
// one with a character, each up to its last character. A title of 41 bytes is followed by
// row 0 on the same line, since the title line is cut there anyway; a line feed after it would
// make a row of its own.
void append_page_text(const Page& page, std::string& text);

// The line that separates two pages in a page source.
inline constexpr char page_separator[] = "`\n";

struct DecodeResult {
  enum class Status { ok, fault, read_failed, write_failed };
  Status status = Status::ok;
  RecordFault fault = RecordFault::none;  // with Status::fault
  std::uint64_t offset = 0;               // with Status::fault: where the record starts
};

// Reads page records from `records` to their end and writes the page source they describe to
// `text`, a separator line between two pages. Stops at the first faulty record; what the records
// before it describe has been written by then.
DecodeResult decode_pages(ByteSource& records, ByteSink& text);

}  // namespace tolv
