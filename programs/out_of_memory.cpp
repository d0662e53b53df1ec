// Running out of memory, in every tool.
#include "out_of_memory.h"

#include <unistd.h>  // write, _exit

#include <cstring>  // std::strlen
#include <new>      // std::set_new_handler

namespace tolv {
namespace {

// What the handler needs, which it can be given no other way; set once, at start-up.
struct OutOfMemory {
  const char* tool = "";
  int status = 2;
  void (*tidy)() = nullptr;
};

OutOfMemory& out_of_memory() {
  static OutOfMemory settings;
  return settings;
}

void say(const char* text) {
  if (::write(STDERR_FILENO, text, std::strlen(text)) < 0) return;  // nothing more to be done
}

// Allocates nothing, and returns never.
[[noreturn]] void end_the_run() {
  const OutOfMemory& settings = out_of_memory();
  say(settings.tool);
  say(": out of memory\n");
  if (settings.tidy != nullptr) settings.tidy();
  ::_exit(settings.status);
}

}  // namespace

void end_runs_out_of_memory(const char* tool, int status, void (*tidy)()) {
  out_of_memory() = {tool, status, tidy};
  std::set_new_handler(end_the_run);
}

}  // namespace tolv
