// Reading page record files: each record's place, its page (title and cells) or a summary of it,
// the page source the records describe, and the faults a careful reader finds. The core reads;
// what is shown of it is the tools' own.
#pragma once

#include "tolv.h"
#include "tolv/format.h"
#include "tolv/kernel.h"
#include "tolv/streams.h"

#include <cstddef>  // std::size_t
#include <cstdint>  // std::uint64_t
#include <string_view>

namespace tolv {

// A page as a record describes it: its title without the title mark, and its cells, a space for
// each blank one.
using Page = tolv_page;

inline std::string_view title_of(const Page& page) {
  return {reinterpret_cast<const char*>(page.title), page.title_size};
}

// What can be wrong with a record: the values of tolv_fault. A record's framing is checked first
// (the length field and the end mark, in the order below, but that data too short to hold a
// length field is past_end_of_file), then its body, byte by byte from its first, and the first
// byte at fault gives early_end_mark, too_many_cells or zero_skip.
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

// A short description of the fault: "skip of 0 (0x80)".
const char* describe(RecordFault fault);

// True for a fault of the body alone: the record's length field and end mark hold, so the next
// record starts where its length field says, and a reader may go on there. After a fault of the
// framing nothing further can be found.
constexpr bool framing_holds(RecordFault fault) {
  return fault == RecordFault::early_end_mark || fault == RecordFault::too_many_cells ||
         fault == RecordFault::zero_skip;
}

// What a byte of 0x80 or above in a body is to a reader, as far as faults go: an end mark before
// the record's end, or a skip of 0, makes the record faulty; any other is a skip code (none).
constexpr RecordFault body_fault_of(unsigned char byte) {
  if (byte == end_mark) return RecordFault::early_end_mark;
  if (byte == skip_base) return RecordFault::zero_skip;
  return RecordFault::none;
}

// Whether data whose first record is faulty is a page source given by mistake, from its first
// bytes (page_source_sign_size of them, or all it holds): they hold a line feed and no end mark,
// which a record file holds within its first record.
inline constexpr std::size_t page_source_sign_size = max_record_size;
constexpr bool looks_like_page_source(std::string_view first_bytes) {
  first_bytes = first_bytes.substr(0, page_source_sign_size);
  return first_bytes.find('\n') != std::string_view::npos &&
         first_bytes.find(static_cast<char>(end_mark)) == std::string_view::npos;
}

// Frames, checks and reads the record at the start of the `available` bytes at `data` into
// `page`, or only checks it where `page` is null, and sets `record_size` to its length field
// where that holds: with none or a fault of the body (framing_holds); after a fault of the
// framing, leaves it as it was. Reads nothing outside the `available` bytes.
RecordFault read_record(const unsigned char* data, std::size_t available, Page* page,
                        std::size_t& record_size, Kernel kernel);

// Where a record lies in its file.
struct RecordPlace {
  std::uint64_t number = 0;  // from 1, counting the faulty records too
  std::uint64_t offset = 0;  // of its first byte
  std::size_t size = 0;      // its length field; 0 where the framing failed and it can't be
                             // believed
};

// How reading a file ended: read to its end, or not, and how many faulty records it met (each
// told to RecordEvents::faulty()). A fault of the framing is the last record read.
struct DecodeResult {
  enum class Status { ok, read_failed, write_failed };
  Status status = Status::ok;
  std::uint64_t faulty = 0;
};

// The first place of a good record's page that a page source can't carry as it is: a title
// byte that would end the title (a blank, CR, LF or NUL) or a backtick first, which would make
// the title line a separator; a cell that holds NUL, LF or CR, or a backtick that begins a row.
struct Uncarried {
  int row = -1;     // -1 for the title
  int column = -1;  // or the title's byte; -1 for none
  unsigned char byte = 0;

  bool any() const { return column >= 0; }
};

// What a reader of a record file tells as it goes.
class RecordEvents {
 public:
  virtual ~RecordEvents() = default;
  // A faulty record, which is not read further. Reading goes on after it where framing_holds().
  virtual void faulty(const RecordPlace& place, RecordFault fault) = 0;
  // Writing text (decode_pages()): a good record whose page the text can't carry as it is, so
  // that packing the text gives other records.
  virtual void uncarried(const RecordPlace&, const Uncarried&) {}
};

// Checks every record, writing nothing. Runs `kernel`, or the widest narrower one that can run
// here, as every reader below does.
DecodeResult check_records(ByteSource& records, RecordEvents& events, Kernel kernel);

// Writes the page source that the good records describe to `text`: for each its title line, then
// its rows up to the last one that holds a character, each up to its last character, and a
// separator line between two pages. A title of 41 bytes is followed by row 0 on the same line,
// since tolvpack cuts a title line there anyway and a line feed after it would make a row of its
// own. A faulty record gives no text.
DecodeResult decode_pages(ByteSource& records, ByteSink& text, RecordEvents& events, Kernel kernel);

// What a listing shows of a good record.
struct RecordSummary {
  RecordPlace place;
  std::string_view title;  // without the title mark
  int rows = 0;            // up to the last one that holds a character; 0 for none
  int cells = 0;           // that hold a character
};

class ListEvents : public RecordEvents {
 public:
  // Returns false to stop reading (where what is made of it can't be written).
  virtual bool listed(const RecordSummary& summary) = 0;
};

// Tells the summary of every good record.
DecodeResult list_records(ByteSource& records, ListEvents& events, Kernel kernel);

class PageEvents : public RecordEvents {
 public:
  // A good record's page. Returns false to stop reading (where what is made of it can't be
  // written).
  virtual bool page(const RecordPlace& place, const Page& page) = 0;
};

// Reads every good record into its page.
DecodeResult read_pages(ByteSource& records, PageEvents& events, Kernel kernel);

}  // namespace tolv
