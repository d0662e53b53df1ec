// encode_pages: packs a page source into page records, in memory or between any two streams.
#pragma once

#include <cstddef>  // std::size_t, std::ptrdiff_t

namespace tolv {

// Where the encoder reads from. read() fills up to `room` bytes at `into` and returns how many
// it stored, 0 at the end of the source, or -1 when reading failed.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::ptrdiff_t read(unsigned char* into, std::size_t room) = 0;
};

// Where the encoder writes to. write() stores all `size` bytes and returns true, or false when
// they could not all be stored.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool write(const unsigned char* data, std::size_t size) = 0;
};

enum class EncodeResult { ok, read_failed, write_failed };

// Reads the page source to its end and writes one page record per page to `records`, in page
// order. Each title line and each dropped row line beyond the 24th of a page gets a line on
// `messages` ("Tolvy Page: P100.\n", "Too many lines, ignored.\n"); a failure to write them is
// not an error. Stops at the first failure to read the source or to write a record and says
// which; records written before it stay written. Opens and closes nothing.
EncodeResult encode_pages(ByteSource& source, ByteSink& records, ByteSink& messages);

}  // namespace tolv
