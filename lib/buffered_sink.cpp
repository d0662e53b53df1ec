// BufferedSink: bytes gathered into large blocks before they go to a ByteSink.
#include "buffered_sink.h"

#include <cstring>  // std::memcpy

namespace tolv {

BufferedSink::BufferedSink(ByteSink& sink, std::size_t block, std::size_t slack)
    : sink_(sink), block_(block), data_(new unsigned char[block + slack]) {}

void BufferedSink::append(const void* bytes, std::size_t size) {
  if (size > block_) {
    if (flush() && !sink_.write(static_cast<const unsigned char*>(bytes), size)) failed_ = true;
    return;
  }
  if (!reserve(size)) return;
  std::memcpy(end(), bytes, size);
  size_ += size;
}

bool BufferedSink::flush() {
  if (size_ > 0 && !failed_) failed_ = !sink_.write(data_.get(), size_);
  size_ = 0;
  return !failed_;
}

}  // namespace tolv
