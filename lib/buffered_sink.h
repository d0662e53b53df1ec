// BufferedSink: bytes gathered into large blocks before they go to a ByteSink, with the first
// write failure kept.
#pragma once

#include "byte_stream.h"

#include <cstddef>  // std::size_t
#include <memory>   // std::unique_ptr
#include <string_view>

namespace tolv {

// Writers append to it directly: reserve() room, write at end(), then set_end() past what they
// wrote. Once a write to the sink fails, nothing more is written and every call says so, so that
// a writer may go on and look once, at the end (as LLVM's raw_ostream keeps its error).
class BufferedSink {
 public:
  // `block` bytes are gathered before a write. Every reservation is followed by `slack` bytes
  // more that a writer may store into and then leave past end(): the margin of its fixed-size
  // copies, named where those copies are made.
  BufferedSink(ByteSink& sink, std::size_t block, std::size_t slack = 0);

  // Makes room for `size` more bytes, at most a block, and the slack after them, writing out what
  // is gathered if need be. False once a write has failed.
  bool reserve(std::size_t size) {
    if (block_ - size_ >= size) return !failed_;
    return flush();
  }
  unsigned char* end() { return data_.get() + size_; }
  void set_end(unsigned char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }

  // Appends `size` bytes; more than a block are written out directly.
  void append(const void* bytes, std::size_t size);
  void append(std::string_view text) { append(text.data(), text.size()); }

  // Writes out what is gathered. False once a write has failed.
  bool flush();

  bool failed() const { return failed_; }

 private:
  ByteSink& sink_;
  std::size_t block_;
  std::unique_ptr<unsigned char[]> data_;
  std::size_t size_ = 0;
  bool failed_ = false;
};

}  // namespace tolv
