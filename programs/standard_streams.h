// The three standard descriptors of a tool: open, so that no file the tool opens takes one of
// their numbers and gets what is meant for them.
#pragma once

#include <unistd.h>  // STDOUT_FILENO

namespace tolv {

struct StandardStreams {
  bool input_closed = false;   // descriptor 0 was closed when the tool started
  bool output_closed = false;  // descriptor 1
  bool error_closed = false;   // descriptor 2

  // Where the tool writes its product: standard output, or, where the tool was started without
  // it, nowhere (-1: every write fails, EBADF), rather than the /dev/null put in its place.
  int output_fd() const { return output_closed ? -1 : STDOUT_FILENO; }
};

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, before the tool opens
// anything, and says which were. False where that could not be done.
bool open_standard_streams(StandardStreams& streams);

}  // namespace tolv
