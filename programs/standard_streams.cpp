// The three standard descriptors of a tool, open.
#include "standard_streams.h"

#include <fcntl.h>  // fcntl, open

#include <cerrno>

namespace tolv {
namespace {

bool is_closed(int fd) { return ::fcntl(fd, F_GETFD) < 0 && errno == EBADF; }

}  // namespace

bool open_standard_streams(StandardStreams& streams) {
  bool* closed[] = {&streams.input_closed, &streams.output_closed, &streams.error_closed};
  for (int fd = 0; fd < 3; ++fd) {
    *closed[fd] = is_closed(fd);
    if (!*closed[fd]) continue;
    // The lowest free number is taken, and those below `fd` are open by now.
    if (::open("/dev/null", O_RDWR) != fd) return false;
  }
  return true;
}

}  // namespace tolv
