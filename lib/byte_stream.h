// Byte sources and sinks: what the encoder and decoder read from and write to.
#pragma once

#include <cstddef>  // std::size_t, std::ptrdiff_t

namespace tolv {

// Where bytes come from. read() fills up to `room` bytes at `into` and returns how many it
// stored, 0 at the end of the source, or -1 when reading failed.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::ptrdiff_t read(unsigned char* into, std::size_t room) = 0;
};

// Where bytes go. write() stores all `size` bytes and returns true, or false when they could not
// all be stored.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool write(const unsigned char* data, std::size_t size) = 0;
};

}  // namespace tolv
