// The three standard descriptors of a tool: open, so that no file the tool opens takes one of
// their numbers and gets what is meant for them.
#pragma once

namespace tolv {

struct StandardStreams {
  bool input_closed = false;   // descriptor 0 was closed when the tool started
  bool output_closed = false;  // descriptor 1
  bool error_closed = false;   // descriptor 2
};

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, before the tool opens
// anything, and says which were. False where that could not be done.
bool open_standard_streams(StandardStreams& streams);

}  // namespace tolv
