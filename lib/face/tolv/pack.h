// Packing a page source into page records (encode_pages()), and checking one (check_source()),
// with what happens on the way told as events: each page's title, each row dropped past the 24th,
// each record as it is closed (with how it will read back), and, in checking, each finding.
// tolvpack's messages, tolvcheck's findings and report and the studio are made from these events;
// the core says nothing itself.
#pragma once

#include "tolv/findings.h"
#include "tolv/forms.h"
#include "tolv/kernel.h"
#include "tolv/records.h"
#include "tolv/required.h"
#include "tolv/streams.h"

#include <cstddef>  // std::size_t
#include <cstdint>  // std::uint64_t
#include <string>
#include <string_view>
#include <type_traits>  // std::is_default_constructible_v

namespace tolv {

// What makes a record read back otherwise than it was written.
enum class ReadBackKind {
  misread_title,  // the page's title is empty, and a byte of its body with bit 7 set lies where
                  // a reader looks for the title mark: it takes the body's first bytes for a
                  // title
  high_byte,      // a byte of 0x80 or above kept as a character (in the title or a cell), which
                  // a reader takes for a mark or a code
  faulty,         // such bytes make the record faulty: a careful reader can't read it at all, and
                  // one that stops at a faulty record loses every page after it too
};

// The first thing that makes a record read back otherwise than written: that it is faulty, else
// that its title is misread, else that it holds a byte of 0x80 or above.
struct ReadBackIssue {
  ReadBackKind kind;
  std::uint64_t record;       // the record's number
  SourcePlace place;          // of the byte in the source: for misread_title, the title line's
                              // first byte; for the others, the page's first byte of 0x80 or
                              // above, where its reading goes wrong
  unsigned char byte;         // the byte a reader misreads
  std::size_t record_offset;  // for misread_title, where that byte lies in the record, from its
                              // length field; else 0
  RecordFault fault = RecordFault::none;  // for faulty, what a careful reader finds

  bool operator==(const ReadBackIssue&) const = default;
};

// A page's title line: `title` as the record keeps it, before its title mark (empty for an empty
// title).
struct PageTitled {
  std::uint64_t record;
  SourcePlace place;
  std::string_view title;
};

// A row line past the 24th of its page, dropped.
struct RowDropped {
  std::uint64_t record;
  SourcePlace place;
  int row;  // in its page, from 0: 24 and up
};

// A record, just closed: the page it keeps, as written, and the first thing that makes it read
// back otherwise than written, if anything does. encode_pages() tells each record with its
// `size` bytes at `bytes`, about to be written; check_source() codes none but a record that may
// read back otherwise (one whose title is empty, or that keeps a byte of 0x80 or above), and
// tells each page as written at `page`. Both are valid for the call.
struct RecordClosed {
  std::uint64_t number;
  const unsigned char* bytes;          // the record's bytes, or null where none were coded
  std::size_t size;                    // 0 where none were coded
  const ReadBackIssue* issue;          // null where it reads back as written
  const ReadBackIssue* misread_title;  // where its title was written empty and readers find one:
                                       // the same as `issue`, unless that is that it is faulty
  const Page* page = nullptr;          // the page as written, from check_source(); else null

  // The page as a loader reads the record back, into `loaded`, and what a careful reader finds
  // wrong with it: none, but where `issue` says it is faulty. A record coded is read; one not
  // coded reads back as its page was written. It reads alike on every kernel: the widest one
  // here reads it.
  RecordFault read_back(Page& loaded) const {
    if (bytes == nullptr) {
      loaded = *page;
      return RecordFault::none;
    }
    std::size_t record_size = 0;
    return read_record(bytes, size, &loaded, record_size, widest_kernel());
  }
};

// Every event names the record it is about (or no_record), so that what a consumer makes of it
// does not hang on the order of the calls; the calls about a record all come before the next
// record's first. All but found() come in the order of the source; the findings come in the
// order of their places, unless a page with an empty title holds more of them than are kept
// waiting for its record (4,096): then some come before the one about its title.
class PackEvents {
 public:
  virtual ~PackEvents() = default;
  // Before each read of the source, which may wait: a moment to write out what is gathered.
  virtual void reading() {}
  virtual void titled(const PageTitled&) {}
  virtual void dropped(const RowDropped&) {}
  virtual void closed(const RecordClosed&) {}
  virtual void found(const Finding&) {}
  // With fixes asked for: each fix of the source, in the order of the bytes it replaces, none
  // overlapping another.
  virtual void edited(const Edit&) {}
};

enum class EncodeResult { ok, read_failed, write_failed };

// Which fixes check_source() tells: none, the safe ones, or all.
enum class Fixes { none, safe, all };

// How a source's lines end: with a line feed, alone or after a CR, some one way and some the
// other (`lf`); with CR alone, where it holds a CR and no line feed (`cr`); or every one with CR
// LF, where it holds a line feed and each has a CR before it (`cr_lf`).
enum class LineEnds { lf, cr, cr_lf };

// How check_source() reads a source.
struct CheckOptions {
  Required<Kernel> kernel;  // the caller's choice: tolvcheck's is TOLV_SIMD's
  // How the source's lines end, which its reader must find out first (line_ends_in()). Where they
  // end with CR alone, a CR is fixed as a line feed; and where fixes are asked for, the source is
  // read as lines, every CR a line feed, and each of those told as a fix. Where they end with CR
  // LF, a row that a fix wraps is ended with CR LF too.
  Required<LineEnds> line_ends;
  Fixes fixes = Fixes::none;  // the fixes told as edits
  // Where no fixes are told: which fixes the findings' edits are those of. Of the safe fixes, a
  // character without an ASCII form has none, as "?" would lose it.
  Fixes noted = Fixes::safe;
  KindSet fixed_kinds = every_kind();  // the kinds whose fixes are made: -Wno-KIND keeps them off
  // A table of one's own of ASCII forms, used before Unicode's; none where null. It must outlive
  // the reading.
  const CharacterForms* forms = nullptr;
};
static_assert(!std::is_default_constructible_v<CheckOptions>, "the kernel and line ends are set");

// The name of the page record file that a page source is packed into: the extension of the last
// path component ("/" separates components) replaced by ".bin", or ".bin" appended where there is
// none. "a.b.c" gives "a.b.bin", "dir.old/page" gives "dir.old/page.bin".
std::string output_name_for(std::string_view source_name);

// Reads the page source to its end and writes one page record per page that holds a byte to
// `records`, in page order, telling `events` as it goes. Stops at the first failure to read the
// source or to write a record and says which; records written before it stay written. Opens and
// closes nothing, and memory stays the same whatever the size of the source. Runs `kernel`, or
// the widest narrower one that can run here; every kernel writes the same bytes and tells the
// same events.
EncodeResult encode_pages(ByteSource& source, ByteSink& records, PackEvents& events, Kernel kernel);

// Reads the page source to its end as encode_pages() does, writing nothing, and tells the
// checker's findings (found) beside the events of packing: true where the source was read to its
// end.
bool check_source(ByteSource& source, PackEvents& events, const CheckOptions& options);

}  // namespace tolv
