// Byte sources and sinks over open file descriptors.
#include "file_streams.h"

#include <unistd.h>  // read, write

#include <cerrno>

namespace tolv {

std::ptrdiff_t FileSource::read(unsigned char* into, std::size_t room) {
  for (;;) {
    const ssize_t got = ::read(fd_, into, room);
    if (got >= 0 || errno != EINTR) return got;
  }
}

bool FileSink::write(const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd_, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace tolv
