// tolvcheck --fix rewrites the author's only copy: it is replaced whole by a rename, with its
// owner, mode and ACL, or refused with the source as it was, through the real executable, against
// a full disk, signals, another program saving the file, links, folders that take no new file and
// other users.
#include "corpus.h"
#include "packing.h"
#include "page_cases.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tolv::testing {
namespace {

using Names = std::vector<std::string>;

// A source with a tab on every row: its fix is longer than it is.
const std::string tabbed = "Q\nA\tB\n`\nR\nC\tD\n";
const std::string tabbed_fixed = "Q\nA       B\n`\nR\nC       D\n";

class FixSafetyTest : public ToolTest {
 protected:
  ToolRun tolvcheck(const std::vector<std::string>& args, const ChildSetup& setup = {}) const {
    return run(TOLVCHECK_PATH, args, setup);
  }

  // tolvcheck with `args` as the user nobody (65534).
  ToolRun as_nobody(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", TOLVCHECK_PATH});
    return run("/usr/bin/setpriv", args);
  }

  static bool runs_as_root() { return geteuid() == 0; }
  static bool has(const char* program) { return fs::exists(program); }
};

TEST_F(FixSafetyTest, HardLinkedSourceIsRefusedUnderEveryName) {
  write_file(path("a.txt"), tabbed);
  ASSERT_EQ(link(path("a.txt").c_str(), path("other.txt").c_str()), 0);
  const ToolRun run = tolvcheck({"--fix", "a.txt"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "tolvcheck: a.txt: not fixed: it has more than one hard link, which replacing it would "
            "split, and it is never written in place: fix a copy, and copy it back with cat COPY "
            "> FILE\n");
  EXPECT_EQ(read_file(path("a.txt")), tabbed);
  EXPECT_EQ(read_file(path("other.txt")), tabbed);
  EXPECT_EQ(listing(), (Names{"a.txt", "other.txt"}));
}

TEST_F(FixSafetyTest, SourceInAFolderThatTakesNoNewFileIsRefused) {
  if (!runs_as_root()) GTEST_SKIP() << "making a folder of another user's needs root";
  if (!has("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed (Debian: util-linux)";
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  fs::create_directory(path("ro"));
  write_file(path("ro/a.txt"), tabbed);
  ASSERT_EQ(chown(path("ro/a.txt").c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(path("ro").c_str(), 0555), 0);
  const ToolRun run = as_nobody({"--fix", "ro/a.txt"});
  if (run.status == 126 || run.status == 127) GTEST_SKIP() << "the user nobody can't run tolvcheck";
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "tolvcheck: ro/a.txt: not fixed: Permission denied: its directory lets no new file be "
            "made in it, and it is never written in place: fix a copy elsewhere, and copy it back "
            "with cat COPY > FILE\n");
  EXPECT_EQ(read_file(path("ro/a.txt")), tabbed);
  chmod(path("ro").c_str(), 0755);
  EXPECT_EQ(fs::directory_iterator(path("ro"))->path().filename(), "a.txt");
}

// Another program saves the file while tolvcheck writes its fix: the save stands, whole.
TEST_F(FixSafetyTest, SourceSavedMeanwhileIsLeftAsItWasSaved) {
  write_file(path("a.txt"), tabbed);
  const ToolRun run = tolvcheck({"--fix", "a.txt"}, [this] {
    setenv("LD_PRELOAD", FAULT_SHIM_PATH, 1);
    setenv("TOLV_SHIM_SAVE_AT_WRITE", path("a.txt").c_str(), 1);
  });
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "tolvcheck: a.txt: not fixed: it changed while it was being fixed, and is left as the "
            "other program wrote it; run again\n");
  EXPECT_EQ(read_file(path("a.txt")), "saved by another program\n");
  EXPECT_EQ(listing(), (Names{"a.txt"}));
}

TEST_F(FixSafetyTest, FullDiskLeavesTheSourceAsItWas) {
  const std::string source = "Q\n" + times(40'000, "A\tB\n");  // 160 kB, 320 kB fixed
  if (!mount_small("small", 256 * 1024)) GTEST_SKIP() << "may not mount a file system";
  write_file(path("small/a.txt"), source);
  const ToolRun run = tolvcheck({"--fix", "small/a.txt"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "tolvcheck: small/a.txt: not fixed: write error: No space left on device; it "
                     "is left as it was\n");
  EXPECT_EQ(read_file(path("small/a.txt")), source);
  EXPECT_EQ(fs::directory_iterator(path("small"))->path().filename(), "a.txt");
}

// A file size limit (ulimit -f) fails the write, which is told, and does not end the run.
TEST_F(FixSafetyTest, FileSizeLimitLeavesTheSourceAsItWas) {
  const std::string source = "Q\n" + times(20000, "A\tB\n");
  write_file(path("a.txt"), source);
  const ToolRun run = tolvcheck({"--fix", "a.txt"}, [] {
    const rlimit limit{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "tolvcheck: a.txt: not fixed: write error: File too large; it is left as it was\n");
  EXPECT_EQ(read_file(path("a.txt")), source);
  EXPECT_EQ(listing(), (Names{"a.txt"}));
}

// The new file is the owner's alone from its first byte, and has the source's mode before any
// byte of the fix is written to it; the ACL comes along.
TEST_F(FixSafetyTest, ModeAndAclAreTheSourcesFromTheFirstByte) {
  write_file(path("a.txt"), tabbed);
  ASSERT_EQ(chmod(path("a.txt").c_str(), 0640), 0);
  const bool acl = has("/usr/bin/setfacl");
  if (acl) {
    ASSERT_EQ(run("/usr/bin/setfacl", {"-m", "u:nobody:rw", "a.txt"}).status, 0);
  }
  const std::string acl_before = acl ? run("/usr/bin/getfacl", {"-c", "a.txt"}).out : "";
  const ToolRun fixed = tolvcheck({"--fix", "a.txt"}, [this] {
    setenv("LD_PRELOAD", FAULT_SHIM_PATH, 1);
    setenv("TOLV_SHIM_MODE_AT_WRITE", path("mode").c_str(), 1);
  });
  EXPECT_EQ(fixed.status, 0) << fixed.err;
  EXPECT_EQ(read_file(path("a.txt")), tabbed_fixed);
  // With an ACL, the group bits are its mask: rw.
  EXPECT_EQ(read_file(path("mode")), acl ? "660" : "640");
  struct stat info {};
  ASSERT_EQ(stat(path("a.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, acl ? 0660u : 0640u);
  if (!acl) GTEST_SKIP() << "the ACL is not checked: setfacl is not installed (Debian: acl)";
  EXPECT_EQ(run("/usr/bin/getfacl", {"-c", "a.txt"}).out, acl_before);
}

// A signal at any moment leaves the source as it was, or fixed, whole, and nothing else; a run
// that ends by the signal has not put its fix in place.
struct SignalCase {
  const char* name;
  int signal;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class FixSignalTest : public FixSafetyTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(FixSignalTest, SourceIsOldOrNewWholeAndNothingElse) {
  const int signal = GetParam().signal;
  std::string source = bench::make_corpus(4'000'000, 7);
  for (std::size_t at = source.find("\n "); at != std::string::npos; at = source.find("\n ", at + 2)) {
    source[at + 1] = '\t';  // something to fix on many rows
  }
  write_file(path("a.txt"), source);
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(tolvcheck({"--fix", "a.txt"}).status, 1);  // rows past column 39 are left
  const auto full_run = std::chrono::steady_clock::now() - begin;
  const std::string fixed = read_file(path("a.txt"));
  ASSERT_NE(fixed, source);
  std::mt19937 random(static_cast<unsigned>(signal));
  std::uniform_int_distribution<long> moment(
      0, std::chrono::duration_cast<std::chrono::microseconds>(full_run).count());
  int killed = 0;
  for (int round = 0; round < 12; ++round) {
    write_file(path("a.txt"), source);
    const pid_t child = start(TOLVCHECK_PATH, {"--fix", "a.txt"}, -1, -1);
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    kill(child, signal);
    const ToolRun ended = finish(child);
    const std::string now = read_file(path("a.txt"));
    ASSERT_TRUE(now == source || now == fixed) << "round " << round << ": " << now.size();
    ASSERT_TRUE(ended.status == 1 || ended.status == 128 + signal) << ended.status;
    ASSERT_EQ(now == fixed, ended.status == 1) << "round " << round << ": " << ended.status;
    killed += ended.status != 1;
    ASSERT_EQ(listing(), (Names{"a.txt"})) << "round " << round;
  }
  EXPECT_GT(killed, 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, FixSignalTest,
                         ::testing::Values(SignalCase{"terminated", SIGTERM},
                                           SignalCase{"interrupted", SIGINT},
                                           SignalCase{"hung_up", SIGHUP}),
                         case_name<::testing::TestParamInfo<SignalCase>>);

// Where the signal comes is made sure of: while the fix is written, and as it takes the name.
struct SignalPointCase {
  const char* name;
  const char* after;  // the call after which SIGTERM comes
  int status;
  bool fixed;
};

void PrintTo(const SignalPointCase& c, std::ostream* out) { *out << c.name; }

class FixSignalPointTest : public FixSafetyTest,
                           public ::testing::WithParamInterface<SignalPointCase> {};

TEST_P(FixSignalPointTest, EndsAsTheManualSays) {
  write_file(path("a.txt"), tabbed);
  const ToolRun run = tolvcheck({"--fix", "a.txt"}, [] {
    setenv("LD_PRELOAD", FAULT_SHIM_PATH, 1);
    setenv("TOLV_SHIM_SIGTERM_AFTER", GetParam().after, 1);
  });
  EXPECT_EQ(run.status, GetParam().status);
  EXPECT_EQ(read_file(path("a.txt")), GetParam().fixed ? tabbed_fixed : tabbed);
  EXPECT_EQ(listing(), (Names{"a.txt"}));
}

INSTANTIATE_TEST_SUITE_P(
    Points, FixSignalPointTest,
    ::testing::Values(SignalPointCase{"while_it_is_written", "write", 128 + SIGTERM, false},
                      SignalPointCase{"as_it_is_named", "linkat", 128 + SIGTERM, false},
                      SignalPointCase{"once_it_is_in_place", "rename", 0, true}),
    case_name<::testing::TestParamInfo<SignalPointCase>>);

// Two runs at once on one source: whichever comes second finds it fixed or changed, and the fix
// is there whole: no page is lost.
TEST_F(FixSafetyTest, TwoRunsAtOnceLeaveTheFixWhole) {
  const std::string source = times(20'000, "P\nA\tB\n`\n");
  const std::string fixed = times(20'000, "P\nA       B\n`\n");
  for (int round = 0; round < 5; ++round) {
    write_file(path("a.txt"), source);
    const pid_t first = start(TOLVCHECK_PATH, {"--fix", "a.txt"}, -1, -1);
    const pid_t second = start(TOLVCHECK_PATH, {"--fix", "a.txt"}, -1, -1);
    const ToolRun one = finish(first);
    const ToolRun two = finish(second);
    EXPECT_TRUE(one.status == 0 || one.status == 2) << one.err;
    EXPECT_TRUE(two.status == 0 || two.status == 2) << two.err;
    EXPECT_TRUE(one.status == 0 || two.status == 0);
    ASSERT_EQ(read_file(path("a.txt")), fixed) << "round " << round;
    EXPECT_EQ(listing(), (Names{"a.txt"}));
  }
}

// Nothing to fix: the file is never opened for writing, so a clean read-only file is clean.
TEST_F(FixSafetyTest, CleanReadOnlyFileIsLeftAndClean) {
  write_file(path("a.txt"), "P1\nrow\n");
  ASSERT_EQ(chmod(path("a.txt").c_str(), 0444), 0);
  const ToolRun run = tolvcheck({"--fix", "a.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "tolvcheck: a.txt: nothing to fix\n");
}

TEST_F(FixSafetyTest, SourceTooLargeToHoldIsRefusedWithNothingWritten) {
  {
    std::ofstream(path("big.txt")) << tabbed;
  }
  fs::resize_file(path("big.txt"), (std::uintmax_t{256} << 20) + 1);  // sparse
  for (const char* mode : {"--fix", "--diff"}) {
    const ToolRun run = tolvcheck({mode, "big.txt"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "tolvcheck: big.txt: not fixed: it holds more than 256 MiB, the most that "
                       "is fixed in memory; nothing was written\n");
  }
  EXPECT_EQ(listing(), (Names{"big.txt"}));
}

// A pipe or a FIFO is read once, as standard input is: --fix writes the fix to standard output.
TEST_F(FixSafetyTest, FifoIsReadAsStandardInputIs) {
  ASSERT_EQ(mkfifo(path("f").c_str(), 0600), 0);
  for (const char* mode : {"--fix", "--diff"}) {
    std::thread writer([this] { write_file(path("f"), tabbed); });
    const ToolRun run = tolvcheck({mode, "f"});
    writer.join();
    if (std::string(mode) == "--fix") {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, tabbed_fixed);
      EXPECT_EQ(run.err, "tolvcheck: f: 2 fixes made\n");
    } else {
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_TRUE(run.out.starts_with("--- f\n+++ f\n@@ -1,5 +1,5 @@\n")) << run.out;
    }
  }
}

// What is left after the fix is told of the fix, wherever it was read from.
TEST_F(FixSafetyTest, FixThroughDevStdinReportsWhatIsLeft) {
  write_file(path("a.txt"), tabbed);
  const ToolRun run = tolvcheck({"--fix", "/dev/stdin"}, [this] {
    const int fd = open(path("a.txt").c_str(), O_RDONLY);
    dup2(fd, STDIN_FILENO);
  });
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(read_file(path("a.txt")), tabbed_fixed);
}

}  // namespace
}  // namespace tolv::testing
