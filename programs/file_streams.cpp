// Byte sources and sinks over open file descriptors.
#include "file_streams.h"

#include <fcntl.h>   // open
#include <unistd.h>  // read, write, close, STDIN_FILENO

#include <cerrno>
#include <cstring>  // std::strcmp

namespace tolv {

// Opens inputs and moves bytes through raw descriptors, turning each failure into -1 or false with
// its errno. InputFile closes only what it opened itself; FileSource and FileSink never close
// theirs, so the descriptor must outlive them.
int open_for_reading(const char* name, struct stat& info) {
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::fstat(fd, &info) != 0) {
    // close() may overwrite errno, so fstat's reason is saved across it.
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return -1;
  }
  return fd;
}

InputFile::InputFile(const char* argument, bool stdin_closed)
    : fd_(STDIN_FILENO), name_("<stdin>"), owned_(std::strcmp(argument, "-") != 0) {
  if (!owned_) {
    if (stdin_closed) {
      // Descriptor 0 may by now belong to another file, as open() hands out the lowest free
      // number.
      fd_ = -1;
      errno = EBADF;
    }
    return;
  }
  name_ = argument;
  struct stat info;
  fd_ = open_for_reading(argument, info);
}

InputFile::~InputFile() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

std::ptrdiff_t FileSource::read(unsigned char* into, std::size_t room) {
  for (;;) {
    const ssize_t got = ::read(fd_, into, room);
    // 0 is the end of the input, not an error.
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    error_ = errno;
    return -1;
  }
}

bool FileSink::write(const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd_, data, size);
    if (put < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as failure, since retrying it could loop forever.
    if (put <= 0) {
      error_ = put < 0 ? errno : EIO;
      return false;
    }
    // If 4 of 10 bytes went out, the next pass writes the remaining 6.
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace tolv
