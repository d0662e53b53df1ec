// What tolvunpack and tolvcheck share as command lines: their exit statuses, their start, their
// version, and how a run that only printed ends.
#pragma once

#include "standard_streams.h"
#include "tolv/kernel.h"

#include <getopt.h>

#include <string>

namespace tolv {

// Exit statuses: all is well, the input has something wrong with it (a faulty record, a
// finding), or the tool could not do its job (usage, a file that can't be opened or read,
// output that can't be written). Trouble wins.
inline constexpr int status_ok = 0;
inline constexpr int status_found = 1;
inline constexpr int status_trouble = 2;

// A tool by its name, as users call it, once it has started: its standard descriptors open, and
// the vector kernel it runs.
struct Tool {
  explicit Tool(const char* tool_name) : name(tool_name) {}

  const char* name;
  StandardStreams streams;
  Kernel kernel = Kernel::portable;
};

// Starts `tool`: opens /dev/null on any standard descriptor left closed, so that no file the tool
// opens takes its number, lets SIGPIPE end it quietly once the reader of its product goes away,
// as for cat and grep, and chooses its kernel (TOLV_SIMD). False where the descriptors could not
// be opened.
bool start(Tool& tool);

// Ends a run whose only output is what it printed on standard output: status_ok, unless that
// could not be written.
int printed(const Tool& tool);

// Prints "TOOL VERSION\nVector kernel: KERNEL\n", the library's version, and ends as printed().
int print_version(const Tool& tool);

// A command line that is not the tool's: says why, and where the help is, as GNU tools do
// ("Try 'TOOL --help' for more information."); status_trouble.
int usage_error(const Tool& tool, const std::string& why);

// Why getopt_long() refused the argument `argument`: "unknown option '--x'", or, for a long
// option that abbreviates more than one of `options`, "option '--fi' is ambiguous;
// possibilities: '--fix' '--fixits'", as GNU tools say.
std::string option_refused(const struct option* options, const char* argument);

// Says that the file `name` could not be opened, and the system's reason `error`:
// "TOOL: cannot open 'NAME': REASON", status_trouble.
int cannot_open(const Tool& tool, const char* name, int error);

// Says that standard output could not be written, and why: status_trouble.
int write_error(const Tool& tool, int error);

}  // namespace tolv
