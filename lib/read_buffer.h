// ReadBuffer: a byte source read in large blocks, with the unread bytes kept at hand.
#pragma once

#include "tolv/streams.h"

#include <cstdint>  // std::uint64_t
#include <cstring>  // std::memmove
#include <memory>   // std::unique_ptr

namespace tolv {

// Reads a ByteSource into a buffer of `capacity` bytes. The buffer is followed by `slack` more
// bytes, so that a reader may look that far past the data without a bounds check: the bytes it
// finds there are always initialized, but hold no meaning (zeros at first, later whatever an
// earlier block left).
class ReadBuffer {
 public:
  ReadBuffer(ByteSource& source, std::size_t capacity, std::size_t slack)
      : source_(source), capacity_(capacity), buffer_(new unsigned char[capacity + slack]()) {}

  // Reads until `need` unread bytes are at hand or the source has ended, moving the unread
  // bytes to the front of the buffer first. `need` is at most the capacity. Returns false when
  // reading failed.
  bool fill(std::size_t need) {
    if (available() >= need || at_end_) return true;
    std::memmove(buffer_.get(), buffer_.get() + pos_, available());
    end_ -= pos_;
    pos_ = 0;
    while (end_ < need && !at_end_) {
      const std::ptrdiff_t got = source_.read(buffer_.get() + end_, capacity_ - end_);
      if (got < 0) return false;
      at_end_ = got == 0;
      end_ += static_cast<std::size_t>(got);
      read_ += static_cast<std::uint64_t>(got);
    }
    return true;
  }

  // The buffer from its start; the data run to size(), the unread bytes start at position().
  unsigned char* start() const { return buffer_.get(); }
  std::size_t size() const { return end_; }
  std::size_t position() const { return pos_; }

  unsigned char* data() const { return buffer_.get() + pos_; }
  std::size_t available() const { return end_ - pos_; }
  bool at_end() const { return at_end_; }

  // Where data() lies in the source.
  std::uint64_t offset() const { return read_ - available(); }

  void skip(std::size_t size) { pos_ += size; }

 private:
  ByteSource& source_;
  std::size_t capacity_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::uint64_t read_ = 0;  // bytes read from the source so far
  bool at_end_ = false;
};

}  // namespace tolv
