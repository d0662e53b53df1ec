// Running the real executables in a scratch folder.
#include "tool_run.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <stdlib.h>        // posix_openpt, grantpt, unlockpt, ptsname
#include <sys/resource.h>  // struct rusage
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

namespace tolv::testing {

// Runs a tool as a child process inside a scratch folder made for each test, and collects its
// output, error text, exit status and peak memory. The run functions differ in what they connect
// to standard input and output; each forks through start() and waits through finish(). Standard
// error goes through one fixed file in the folder, so a fixture can have only one child running at
// a time.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

void ToolTest::SetUp() {
  // mkdtemp() writes the final name over the X's, so it needs a string it may change.
  std::string pattern = (fs::temp_directory_path() / "tolvpack-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
}

void ToolTest::TearDown() {
  // Unmounting comes first, because a mount point can't be removed; MNT_DETACH works even if
  // something in it is still open.
  if (!mounted_.empty()) umount2(mounted_.c_str(), MNT_DETACH);
  fs::remove_all(dir_);
}

bool ToolTest::mount_small(const std::string& directory, std::size_t bytes) {
  fs::create_directory(path(directory));
  const std::string options = "size=" + std::to_string(bytes);
  if (mount("tmpfs", path(directory).c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
  // Set only after a successful mount, so that TearDown() unmounts nothing else. It holds one
  // directory, which allows one mount per test.
  mounted_ = path(directory);
  return true;
}

ToolRun ToolTest::run(const char* tool, const std::vector<std::string>& args,
                      const ChildSetup& setup) const {
  const fs::path out = dir_ / ".stdout";
  const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // A file takes any amount of output without blocking the child, and it is read only after the
  // child has ended, when it is complete.
  ToolRun run = finish(start(tool, args, out_fd, -1, setup));
  close(out_fd);
  run.out = read_file(out);
  // Removed so that listing() shows just what the tool left.
  fs::remove(out);
  return run;
}

ToolRun ToolTest::run_with_input(const char* tool, const std::vector<std::string>& args,
                                 const std::string& input) const {
  int ends[2];
  // With O_CLOEXEC the tool doesn't inherit the writing end; holding it, the tool would never see
  // the end of its own input.
  EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
  const fs::path out = dir_ / ".stdout";
  const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t child = start(tool, args, out_fd, ends[0]);
  close(ends[0]);
  // The child reads it all unless it stops early; then the rest is not wanted.
  struct sigaction previous {};
  sigaction(SIGPIPE, nullptr, &previous);
  // A child that stops reading then makes write() fail, which ends the loop, instead of killing
  // the test program.
  std::signal(SIGPIPE, SIG_IGN);
  for (std::size_t put = 0; put < input.size();) {
    const ssize_t n = write(ends[1], input.data() + put, input.size() - put);
    if (n <= 0) break;
    put += static_cast<std::size_t>(n);
  }
  sigaction(SIGPIPE, &previous, nullptr);
  // This gives the child its end of input, so it must come before finish(), or both would wait for
  // each other.
  close(ends[1]);
  ToolRun run = finish(child);
  close(out_fd);
  run.out = read_file(out);
  fs::remove(out);
  return run;
}

ToolRun ToolTest::run_with_terminal_input(const char* tool,
                                          const std::vector<std::string>& args) const {
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(terminal, 0);
  EXPECT_EQ(grantpt(terminal), 0);
  EXPECT_EQ(unlockpt(terminal), 0);
  // The terminal side can be opened only after grantpt() and unlockpt(). O_NOCTTY keeps it from
  // becoming the test program's controlling terminal.
  const int input = open(ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(input, 0);
  const fs::path out = dir_ / ".stdout";
  const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ToolRun run = finish(start(tool, args, out_fd, input));
  close(out_fd);
  close(input);
  close(terminal);
  run.out = read_file(out);
  fs::remove(out);
  return run;
}

ToolRun ToolTest::run_into_closed_pipe(const char* tool, const std::vector<std::string>& args,
                                       std::size_t keep, const ChildSetup& setup) const {
  int ends[2];
  EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
  const pid_t child = start(tool, args, ends[1], -1, setup);
  // Without this the read below would never see the end of a tool that prints fewer than `keep`
  // bytes.
  close(ends[1]);
  std::string out(keep, '\0');
  std::size_t got = 0;
  while (got < keep) {
    const ssize_t n = read(ends[0], out.data() + got, keep - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  // Closed before waiting, so that a child still writing gets SIGPIPE or an error rather than
  // blocking on a full pipe.
  close(ends[0]);
  ToolRun run = finish(child);
  run.out = out;
  return run;
}

void ToolTest::expect_quiet_end_when_reader_goes(const char* tool,
                                                 const std::vector<std::string>& args) const {
  for (void (*sigpipe)(int) : {SIG_DFL, SIG_IGN}) {
    // The setup runs after start() has put SIGPIPE back to its default, so the disposition chosen
    // here is the one the tool starts with.
    const ToolRun run =
        run_into_closed_pipe(tool, args, 40, [sigpipe] { std::signal(SIGPIPE, sigpipe); });
    EXPECT_EQ(run.status, 128 + SIGPIPE);
    EXPECT_EQ(run.out.size(), 40u);
    EXPECT_EQ(run.err, "");
  }
}

ToolRun ToolTest::run_with_stdout(const char* tool, const std::vector<std::string>& args,
                                  int out_fd) const {
  return finish(start(tool, args, out_fd, -1, {}));
}

pid_t ToolTest::start(const char* tool, const std::vector<std::string>& args, int out_fd, int in_fd,
                      const ChildSetup& setup) const {
  const fs::path err = dir_ / ".stderr";
  const pid_t child = fork();
  if (child != 0) return child;
  if (chdir(dir_.c_str()) != 0) _exit(126);
  const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(out_fd >= 0 ? out_fd : open("/dev/null", O_WRONLY), 1);
  dup2(err_fd, 2);
  if (in_fd >= 0) {
    dup2(in_fd, 0);
  } else {
    // Done after the other files are opened, since open() takes the lowest free descriptor and
    // would reuse 0.
    close(0);
  }
  // Ignored signals stay ignored across execv(), so what the test runner ignores must not reach
  // the tool.
  for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
  if (setup) setup();
  std::vector<char*> argv{const_cast<char*>(tool)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // No PATH search is made, and a relative `tool` would be looked up from the scratch folder.
  execv(tool, argv.data());
  // _exit() ends the forked copy without running the test program's exit handlers or flushing its
  // buffers a second time.
  _exit(127);
}

ToolRun ToolTest::finish(pid_t child) const {
  int status = 0;
  struct rusage usage {};
  // wait4() reports the usage of this one child, where getrusage() would mix in earlier ones.
  wait4(child, &status, 0, &usage);
  const fs::path err = dir_ / ".stderr";
  // A child ended by SIGTERM, 15, gives 143.
  ToolRun run{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), "", read_file(err),
              usage.ru_maxrss};
  fs::remove(err);
  return run;
}

std::vector<std::string> ToolTest::listing() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified, so tests can compare only a sorted list.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tolv::testing
