// Pages whose records will not read back as they were written: the encoder says which, so that
// the author can be told.
#pragma once

#include <cstddef>  // std::size_t
#include <cstdint>  // std::uint64_t

namespace tolv {

// What makes a record read back otherwise than it was written.
enum class ReadBackKind {
  misread_title,  // the page's title is empty, and a byte of its body with bit 7 set lies where
                  // a reader looks for the title mark: it takes the body's first bytes for a
                  // title
  high_byte,      // a byte of 0x80 or above kept as a character (in the title or a cell), which
                  // a reader takes for a mark or a code
};

struct ReadBackIssue {
  ReadBackKind kind;
  std::uint64_t record;       // the record's number in the output, from 1
  std::uint64_t line;         // of the byte in the source: for misread_title, the title line's
  std::uint64_t column;       //   first byte
  unsigned char byte;         // the byte a reader misreads
  std::size_t record_offset;  // for misread_title, where that byte lies in the record, from its
                              // length field; else 0

  bool operator==(const ReadBackIssue&) const = default;
};

// Where the encoder reports them: one issue per record at most, the first in place order.
class ReadBackSink {
 public:
  virtual ~ReadBackSink() = default;
  virtual void found(const ReadBackIssue& issue) = 0;
};

}  // namespace tolv
