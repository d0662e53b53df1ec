// Byte sources and sinks: what the core reads from and writes to, and a sink that gathers bytes
// into large blocks before they go out.
#pragma once

#include <algorithm>  // std::max, std::min
#include <cassert>
#include <cstddef>  // std::size_t, std::ptrdiff_t
#include <cstring>  // std::memcpy
#include <memory>   // std::unique_ptr
#include <string_view>

namespace tolv {

// Where bytes come from. read() fills up to `room` bytes at `into` and returns how many it
// stored, 0 at the end of the source, or -1 when reading failed.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::ptrdiff_t read(unsigned char* into, std::size_t room) = 0;
};

// Reads bytes that are in memory already, and stay there while it reads.
class MemorySource : public ByteSource {
 public:
  MemorySource(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  explicit MemorySource(std::string_view bytes)
      : MemorySource(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) {}

  std::ptrdiff_t read(unsigned char* into, std::size_t room) override {
    const std::size_t size = std::min(room, size_ - at_);
    if (size > 0) std::memcpy(into, data_ + at_, size);
    at_ += size;
    return static_cast<std::ptrdiff_t>(size);
  }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Where bytes go. write() stores all `size` bytes and returns true, or false when they could not
// all be stored.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool write(const unsigned char* data, std::size_t size) = 0;
};

// Writers append to it directly: reserve<SIZE>() gives the place for up to SIZE bytes, they
// write there, and commit() the end of what they wrote. Once a write to the sink fails, nothing
// more is written and failed() says so, so that a writer may go on and look once, at the end (as
// LLVM's raw_ostream keeps its error); reserve() still gives room to write into meanwhile.
class BufferedSink {
 public:
  // The smallest block: every reservation fits in it, which reserve() checks when it is compiled.
  static constexpr std::size_t min_block = 4096;
  // The block of what the tools show (text, listings, HTML): large enough that a write is rare.
  static constexpr std::size_t text_block = 64 * 1024;

  // `block` bytes, at least min_block, are gathered before a write. Every reservation is followed
  // by `slack` bytes more that a writer may store into and then leave past the end it commits:
  // the margin of its fixed-size copies, named where those copies are made.
  BufferedSink(ByteSink& sink, std::size_t block, std::size_t slack = 0)
      : sink_(sink), block_(std::max(block, min_block)), data_(new unsigned char[block_ + slack]) {}

  // Room for `size` more bytes and the slack after them, writing out what is gathered if need be.
  // Where they go: any pointer into the block that a writer holds is stale after this.
  template <std::size_t size>
  [[nodiscard]] unsigned char* reserve() {
    static_assert(size <= min_block, "a reservation must fit in a block");
    if (block_ - size_ < size) flush();
    return end();
  }

  // Takes the bytes a writer stored from end() up to `end`, which lies within its reservation.
  void commit(unsigned char* end) {
    assert(end >= this->end() && end <= data_.get() + block_);
    size_ = static_cast<std::size_t>(end - data_.get());
  }

  // Appends `size` bytes; more than a block are written out directly.
  void append(const void* bytes, std::size_t size);
  void append(std::string_view text) { append(text.data(), text.size()); }

  // The same, inline wherever it is called, so that a size known there makes the copy a few
  // moves: for text put together a piece at a time.
  [[gnu::always_inline]] void put(const void* bytes, std::size_t size) {
    if (block_ - size_ < size) [[unlikely]] {
      append(bytes, size);
      return;
    }
    std::memcpy(end(), bytes, size);
    size_ += size;
  }

  // Writes out what is gathered. False once a write has failed.
  bool flush();

  bool failed() const { return failed_; }

 private:
  unsigned char* end() { return data_.get() + size_; }

  ByteSink& sink_;
  std::size_t block_;
  std::unique_ptr<unsigned char[]> data_;
  std::size_t size_ = 0;
  bool failed_ = false;
};

}  // namespace tolv
