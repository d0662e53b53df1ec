// BufferedSink: bytes gathered into large blocks before they go to a ByteSink.
#include "tolv/streams.h"

#include <cstring>  // std::memcpy

namespace tolv {

void BufferedSink::append(const void* bytes, std::size_t size) {
  if (block_ - size_ < size) flush();
  if (size > block_) {
    if (!failed_) failed_ = !sink_.write(static_cast<const unsigned char*>(bytes), size);
    return;
  }
  std::memcpy(end(), bytes, size);
  size_ += size;
}

bool BufferedSink::flush() {
  if (size_ > 0 && !failed_) failed_ = !sink_.write(data_.get(), size_);
  size_ = 0;
  return !failed_;
}

}  // namespace tolv
