// A page source that tolvcheck fixes or diffs, read whole.
#include "source_input.h"

#include "file_streams.h"

#include <unistd.h>  // close, STDIN_FILENO

#include <cerrno>
#include <cstring>  // std::strcmp
#include <memory>

namespace tolv {
namespace {

// Appends what `source` gives to `bytes`, to its end or until it has given more than `limit`
// bytes.
SourceInput::Read read_all(FileSource& source, std::string& bytes, std::uint64_t limit) {
  constexpr std::size_t block_size = 64 * 1024;
  const std::unique_ptr<unsigned char[]> block(new unsigned char[block_size]);
  for (std::ptrdiff_t got; (got = source.read(block.get(), block_size)) != 0;) {
    if (got < 0) {
      errno = source.error();
      return SourceInput::Read::failed;
    }
    bytes.append(reinterpret_cast<const char*>(block.get()), static_cast<std::size_t>(got));
    if (bytes.size() > limit) {
      errno = EFBIG;
      return SourceInput::Read::too_large;
    }
  }
  return SourceInput::Read::ok;
}

}  // namespace

SourceInput::Read SourceInput::read(const char* argument, bool stdin_closed, std::uint64_t limit) {
  if (std::strcmp(argument, "-") == 0) {
    if (stdin_closed) {
      errno = EBADF;
      return Read::cannot_open;
    }
    FileSource in(STDIN_FILENO);
    return read_all(in, bytes_, limit);
  }
  name_ = argument;
  const int fd = open_for_reading(argument, info_);
  if (fd < 0) return Read::cannot_open;
  is_file_ = S_ISREG(info_.st_mode);
  if (is_file_ && static_cast<std::uint64_t>(info_.st_size) > limit) {
    ::close(fd);
    errno = EFBIG;
    return Read::too_large;
  }
  if (is_file_) bytes_.reserve(static_cast<std::size_t>(info_.st_size));
  FileSource in(fd);
  const Read read = read_all(in, bytes_, limit);
  const int error = errno;
  ::close(fd);
  errno = error;
  return read;
}

}  // namespace tolv
