// A page source that tolvcheck reads more than once.
#include "source_input.h"

#include "file_streams.h"
#include "tolv/fix.h"

#include <unistd.h>  // pread, read, close, STDIN_FILENO

#include <cerrno>
#include <cstring>  // std::strcmp

namespace tolv {

std::ptrdiff_t PositionedSource::read(unsigned char* into, std::size_t room) {
  for (;;) {
    const ssize_t got = ::pread(fd_, into, room, static_cast<off_t>(offset_));
    if (got >= 0) {
      offset_ += static_cast<std::uint64_t>(got);
      return got;
    }
    if (errno == EINTR) continue;
    error_ = errno;
    return -1;
  }
}

namespace {

// Appends all that `source` gives to `bytes`. False on a read error, with errno set to the
// source's.
template <class Source>
bool read_all(Source& source, std::string& bytes) {
  constexpr std::size_t block_size = 64 * 1024;
  const std::unique_ptr<unsigned char[]> block(new unsigned char[block_size]);
  for (std::ptrdiff_t got; (got = source.read(block.get(), block_size)) != 0;) {
    if (got < 0) {
      errno = source.error();
      return false;
    }
    bytes.append(reinterpret_cast<const char*>(block.get()), static_cast<std::size_t>(got));
  }
  return true;
}

}  // namespace

bool SourceInput::open(const char* argument, bool stdin_closed) {
  if (std::strcmp(argument, "-") != 0) {
    name_ = argument;
    fd_ = open_for_reading(argument, info_);
    return fd_ >= 0;
  }
  if (stdin_closed) {
    errno = EBADF;
    return false;
  }
  FileSource in(STDIN_FILENO);
  return read_all(in, bytes_);
}

SourceInput::~SourceInput() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<ByteSource> SourceInput::reading() const {
  if (fd_ < 0) return std::make_unique<MemorySource>(bytes_);
  return std::make_unique<PositionedSource>(fd_);
}

bool SourceInput::read_whole(std::string& bytes) const {
  if (fd_ < 0) {
    bytes = bytes_;
    return true;
  }
  bytes.clear();
  PositionedSource source(fd_);
  return read_all(source, bytes);
}

bool SourceInput::cr_line_ends() const {
  const std::unique_ptr<ByteSource> source = reading();
  return cr_line_ends_in(*source);
}

}  // namespace tolv
