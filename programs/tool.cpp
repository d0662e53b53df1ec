// What tolvunpack and tolvcheck share as command lines.
#include "tool.h"

#include "kernel_choice.h"
#include "out_of_memory.h"
#include "tolv.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>  // std::strerror
#include <string_view>

namespace tolv {

bool start(Tool& tool) {
  end_runs_out_of_memory(tool.name, status_trouble);
  if (!open_standard_streams(tool.streams)) return false;
  std::signal(SIGPIPE, SIG_DFL);  // even where the parent left it ignored
  // A file size limit (ulimit -f) fails the write that passes it, which is told, and the file it
  // was for is left as it was, rather than ending the run there.
  std::signal(SIGXFSZ, SIG_IGN);
  tool.kernel = kernel_for_run(tool.name);
  return true;
}

std::string option_refused(const struct option* options, const char* argument) {
  const std::string given(argument);
  if (!given.starts_with("--")) return "unknown option '" + given + "'";
  const std::string name = given.substr(2, given.find('=') - 2);
  std::string matches;
  int count = 0;
  for (const struct option* o = options; o->name != nullptr; ++o) {
    if (std::string_view(o->name).starts_with(name)) {
      matches += std::string(" '--") + o->name + "'";
      ++count;
    }
  }
  if (count < 2) return "unknown option '" + given + "'";
  return "option '--" + name + "' is ambiguous; possibilities:" + matches;
}

int cannot_open(const Tool& tool, const char* name, int error) {
  std::fprintf(stderr, "%s: cannot open '%s': %s\n", tool.name, name, std::strerror(error));
  return status_trouble;
}

int write_error(const Tool& tool, int error) {
  std::fprintf(stderr, "%s: write error on standard output: %s\n", tool.name, std::strerror(error));
  return status_trouble;
}

int usage_error(const Tool& tool, const std::string& why) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", tool.name, why.c_str(),
               tool.name);
  return status_trouble;
}

int printed(const Tool& tool) {
  // Started without a standard output, the tool had nowhere to print: /dev/null took its place.
  if (tool.streams.output_closed) return write_error(tool, EBADF);
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status_ok;
  return write_error(tool, errno);
}

int print_version(const Tool& tool) {
  std::printf("%s %s\nVector kernel: %s\n", tool.name, tolv_version_string(),
              kernel_name(tool.kernel));
  return printed(tool);
}

}  // namespace tolv
