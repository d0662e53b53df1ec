// The tools' memory on inputs of any size: the HTML report and preview are written as they are
// read, and keep only what is bounded. Large inputs stream through a pipe; these tests take some
// seconds, and are labelled "slow".
#include "corpus.h"
#include "packing.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tolv::testing {
namespace {

// The most a tool may hold resident, whatever its input.
constexpr long max_resident_kib = 16 * 1024;

class MemoryTest : public ToolTest {
 protected:
  void SetUp() override {
#ifdef TOLV_TOOLS_SANITIZED
    GTEST_SKIP() << "a sanitizer's shadow memory is no measure of the tool's";
#endif
    ToolTest::SetUp();
  }

  // Runs `tool` with `args`, its standard input a pipe that write_input(put) fills through
  // put(bytes), and its standard output /dev/null.
  ToolRun run_on_stream(const char* tool, const std::vector<std::string>& args,
                        const std::function<void(const std::function<void(const std::string&)>&)>&
                            write_input) const {
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const pid_t child = start(tool, args, -1, ends[0]);
    close(ends[0]);
    struct sigaction previous {};
    sigaction(SIGPIPE, nullptr, &previous);
    std::signal(SIGPIPE, SIG_IGN);
    bool open = true;
    write_input([&](const std::string& bytes) {
      for (std::size_t put = 0; open && put < bytes.size();) {
        const ssize_t n = write(ends[1], bytes.data() + put, bytes.size() - put);
        open = n > 0;
        put += open ? static_cast<std::size_t>(n) : 0;
      }
    });
    sigaction(SIGPIPE, &previous, nullptr);
    close(ends[1]);
    return finish(child);
  }
};

TEST_F(MemoryTest, ReportOfOneLineOf50MB) {
  const ToolRun run = run_on_stream(TOLVCHECK_PATH, {"--html", "-"}, [](const auto& put) {
    put("P1\n");
    const std::string line(1 << 20, 'x');
    for (int i = 0; i < 50; ++i) put(line);
    put("\n");
  });
  EXPECT_EQ(run.status, 1);
  EXPECT_LE(run.peak_kib, max_resident_kib);
}

TEST_F(MemoryTest, ReportOfASourceOf1GB) {
  const std::string chunk = bench::make_corpus(4'000'000, 3);
  const ToolRun run = run_on_stream(TOLVCHECK_PATH, {"--html", "-"}, [&](const auto& put) {
    for (int i = 0; i < 250; ++i) put(chunk);
  });
  EXPECT_EQ(run.status, 1);
  EXPECT_LE(run.peak_kib, max_resident_kib);
}

TEST_F(MemoryTest, FindingsOfAnUntitledPageThatNeverEnds) {
  // A page with an empty title that holds nothing goes on past every separator: each is a
  // finding that waits for the page's record, which never comes.
  const ToolRun run = run_on_stream(TOLVCHECK_PATH, {"-"}, [](const auto& put) {
    put("\n");
    std::string separators;
    for (int i = 0; i < 500'000; ++i) separators += "`\n";
    for (int i = 0; i < 10; ++i) put(separators);
  });
  EXPECT_EQ(run.status, 1);
  EXPECT_LE(run.peak_kib, max_resident_kib);
}

TEST_F(MemoryTest, PreviewOfRecordsOf600MB) {
  const std::string records = pack(bench::make_corpus(4'000'000, 4));
  const ToolRun run = run_on_stream(TOLVUNPACK_PATH, {"--html", "-"}, [&](const auto& put) {
    for (std::size_t sent = 0; sent < 600'000'000; sent += records.size()) put(records);
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_LE(run.peak_kib, max_resident_kib);
}

}  // namespace
}  // namespace tolv::testing
