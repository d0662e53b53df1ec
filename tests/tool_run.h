// Running the real executables in a scratch folder: exact standard output, standard error, exit
// status and files.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tolv::testing {

namespace fs = std::filesystem;

struct ToolRun {
  int status;  // the exit status as the shell shows it: 128 + the signal for a signalled process
  std::string out;
  std::string err;
  long peak_kib = 0;  // the most memory it had resident, in KiB
};

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, const std::string& bytes);

// What a child does before it runs the tool: set a limit, a signal disposition.
using ChildSetup = std::function<void()>;

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  fs::path path(const std::string& name) const { return dir_ / name; }

  // Runs `tool` with `args` in the scratch folder, standard input closed.
  ToolRun run(const char* tool, const std::vector<std::string>& args,
              const ChildSetup& setup = {}) const;

  // As run(), with standard input a pipe that `input` is written into.
  ToolRun run_with_input(const char* tool, const std::vector<std::string>& args,
                         const std::string& input) const;

  // As run(), with standard input a terminal on which nothing is typed.
  ToolRun run_with_terminal_input(const char* tool, const std::vector<std::string>& args) const;

  // Runs `tool` with its standard output into a pipe whose reader takes `keep` bytes and goes
  // away, as `tool ARGS | head -c KEEP` does.
  ToolRun run_into_closed_pipe(const char* tool, const std::vector<std::string>& args,
                               std::size_t keep, const ChildSetup& setup = {}) const;

  // Expects `tool` to end quietly, by SIGPIPE and with nothing on standard error, when the reader
  // of its standard output goes away, whether it starts with SIGPIPE at its default or ignored:
  // for a tool whose output is its product, as for cat and grep.
  void expect_quiet_end_when_reader_goes(const char* tool,
                                         const std::vector<std::string>& args) const;

  // Runs `tool` with its standard output on `out_fd`; run.out is left empty.
  ToolRun run_with_stdout(const char* tool, const std::vector<std::string>& args, int out_fd) const;

  // Starts `tool` in the scratch folder, standard output on `out_fd` (/dev/null when it is -1)
  // and standard input on `in_fd` (closed when it is -1), and returns at once; finish() waits
  // for it.
  pid_t start(const char* tool, const std::vector<std::string>& args, int out_fd, int in_fd,
              const ChildSetup& setup = {}) const;
  ToolRun finish(pid_t child) const;

  // The names in the scratch folder, sorted.
  std::vector<std::string> listing() const;

  // A small file system of `bytes` at `directory` in the scratch folder, for a disk that runs
  // full, unmounted by TearDown(). False where this process may not mount one.
  bool mount_small(const std::string& directory, std::size_t bytes);

  fs::path dir_;
  std::string mounted_;
};

}  // namespace tolv::testing
