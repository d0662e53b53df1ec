// tolvpack's output is replaced whole or not at all: whatever the output name holds, however a
// run fails or ends, and whoever reads it meanwhile. Every test runs twice: with the unnamed
// temporary file of Linux, and with the named one used where a file system can't make unnamed
// files.
#include "corpus.h"
#include "page_cases.h"
#include "reference_encoder.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>  // FS_IOC_GETFLAGS, FS_IMMUTABLE_FL
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tolv::testing {
namespace {

using Names = std::vector<std::string>;

struct Binary {
  const char* name;
  const char* path;
};

const Binary unnamed{"unnamed_temp", TOLVPACK_PATH};
const Binary named{"named_temp", TOLVPACK_NAMED_TEMP_PATH};

void PrintTo(const Binary& b, std::ostream* out) { *out << b.name; }

class OutputTest : public ToolTest, public ::testing::WithParamInterface<Binary> {
 protected:
  ToolRun tolvpack(const std::string& source, const ChildSetup& setup = {}) const {
    return run(GetParam().path, {source}, setup);
  }
  mode_t mode_of(const std::string& name) const {
    struct stat info {};
    stat(path(name).c_str(), &info);
    return info.st_mode & 07777;
  }
};

const std::string page_source = "P1\nrow\n";
const std::string page_records = hex("08 00 50 B1 72 6F 77 FF");
const std::string page_messages = "Output filename is p.bin.\nTolvy Page: P1.\n";

TEST_P(OutputTest, NewOutputIsCreated) {
  write_file(path("p.txt"), page_source);
  const ToolRun run = tolvpack("p.txt");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, page_messages);
  EXPECT_EQ(read_file(path("p.bin")), page_records);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(mode_of("p.bin"), 0666 & ~mask);
  EXPECT_EQ(listing(), (Names{"p.bin", "p.txt"}));
}

TEST_P(OutputTest, PreviousOutputIsReplacedAndKeepsItsMode) {
  write_file(path("p.txt"), page_source);
  write_file(path("p.bin"), "old records");
  chmod(path("p.bin").c_str(), 0640);
  const ToolRun run = tolvpack("p.txt");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(path("p.bin")), page_records);
  EXPECT_EQ(mode_of("p.bin"), 0640u);
  EXPECT_EQ(listing(), (Names{"p.bin", "p.txt"}));
}

// The new file has the previous one's mode before its first byte, and its ACL once in place;
// while it has a name of its own, only its owner may open it.
TEST_P(OutputTest, PreviousOutputsModeAndAclAreTheNewOnesFromTheFirstByte) {
  write_file(path("p.txt"), page_source);
  write_file(path("p.bin"), "old records");
  chmod(path("p.bin").c_str(), 0600);
  const bool acl = fs::exists("/usr/bin/setfacl");
  if (acl) {
    ASSERT_EQ(run("/usr/bin/setfacl", {"-m", "u:nobody:r", "p.bin"}).status, 0);
  }
  const std::string acl_before = acl ? run("/usr/bin/getfacl", {"-c", "p.bin"}).out : "";
  const ToolRun packed = tolvpack("p.txt", [this] {
    setenv("LD_PRELOAD", FAULT_SHIM_PATH, 1);
    setenv("TOLV_SHIM_MODE_AT_WRITE", path("mode").c_str(), 1);
  });
  EXPECT_EQ(packed.status, 0) << packed.err;
  EXPECT_EQ(read_file(path("p.bin")), page_records);
  EXPECT_EQ(read_file(path("mode")), acl ? "640" : "600");  // with an ACL, its mask is the group's
  fs::remove(path("mode"));
  EXPECT_EQ(listing(), (Names{"p.bin", "p.txt"}));
  if (!acl) GTEST_SKIP() << "the ACL is not checked: setfacl is not installed (Debian: acl)";
  EXPECT_EQ(run("/usr/bin/getfacl", {"-c", "p.bin"}).out, acl_before);
}

TEST_P(OutputTest, SymbolicLinkStaysAndItsTargetIsReplaced) {
  write_file(path("p.txt"), page_source);
  fs::create_directory(path("store"));
  write_file(path("store/real.bin"), "old records");
  fs::create_symlink("store/real.bin", path("p.bin"));
  const ToolRun run = tolvpack("p.txt");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(fs::is_symlink(path("p.bin")));
  EXPECT_EQ(read_file(path("store/real.bin")), page_records);
  EXPECT_EQ(listing(), (Names{"p.bin", "p.txt", "store"}));
  EXPECT_EQ(fs::directory_iterator(path("store"))->path().filename(), "real.bin");
}

TEST_P(OutputTest, DanglingSymbolicLinkGetsItsTargetMade) {
  write_file(path("p.txt"), page_source);
  fs::create_symlink("real.bin", path("p.bin"));
  EXPECT_EQ(tolvpack("p.txt").status, 0);
  EXPECT_TRUE(fs::is_symlink(path("p.bin")));
  EXPECT_EQ(read_file(path("real.bin")), page_records);
}

TEST_P(OutputTest, HardLinkedOutputIsWrittenInPlaceUnderEveryName) {
  write_file(path("p.txt"), page_source);
  write_file(path("p.bin"), "old records");
  fs::create_hard_link(path("p.bin"), path("other.bin"));
  EXPECT_EQ(tolvpack("p.txt").status, 0);
  EXPECT_EQ(read_file(path("p.bin")), page_records);
  EXPECT_EQ(read_file(path("other.bin")), page_records);
  EXPECT_EQ(fs::hard_link_count(path("p.bin")), 2u);
}

TEST_P(OutputTest, DeviceThroughALinkIsWrittenInPlace) {
  write_file(path("p.txt"), page_source);
  fs::create_symlink("/dev/null", path("p.bin"));
  const ToolRun run = tolvpack("p.txt");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, page_messages);
  EXPECT_TRUE(fs::is_symlink(path("p.bin")));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_P(OutputTest, DirectoryAtTheOutputNameCannotBeOpened) {
  write_file(path("p.txt"), page_source);
  fs::create_directory(path("p.bin"));
  const ToolRun run = tolvpack("p.txt");
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.out, "Output filename is p.bin.\ntolvpack: Could not open file - 'p.bin'.\n");
  EXPECT_EQ(listing(), (Names{"p.bin", "p.txt"}));
}

// A write that fails part way, as at a full disk: the file size limit makes write() fail with
// EFBIG after some records.
TEST_P(OutputTest, FailedWriteKeepsThePreviousOutput) {
  write_file(path("a.txt"), bench::make_corpus(3'000'000, 3));
  const auto limited = [] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{512 * 1024, 512 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
  };
  const std::string failed = "tolvpack: Could not write file - 'a.bin'.\n";

  ToolRun run = tolvpack("a.txt", limited);
  EXPECT_EQ(run.status, 255);
  EXPECT_TRUE(run.out.ends_with(failed));
  EXPECT_EQ(listing(), (Names{"a.txt"}));

  write_file(path("a.bin"), page_records);
  run = tolvpack("a.txt", limited);
  EXPECT_EQ(run.status, 255);
  EXPECT_TRUE(run.out.ends_with(failed));
  EXPECT_EQ(read_file(path("a.bin")), page_records);
  EXPECT_EQ(listing(), (Names{"a.bin", "a.txt"}));
}

// The file size limit with SIGXFSZ at its default: a failed write like any other, not the end
// of the process.
TEST_P(OutputTest, FileSizeLimitIsAFailedWrite) {
  write_file(path("a.txt"), bench::make_corpus(3'000'000, 3));
  write_file(path("a.bin"), page_records);
  const ToolRun run = tolvpack("a.txt", [] {
    const rlimit limit{512 * 1024, 512 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_EQ(run.status, 255);
  EXPECT_TRUE(run.out.ends_with("tolvpack: Could not write file - 'a.bin'.\n"));
  EXPECT_EQ(read_file(path("a.bin")), page_records);
  EXPECT_EQ(listing(), (Names{"a.bin", "a.txt"}));
}

// An output name as long as a name may be: the temporary name beside it is shortened to fit.
TEST_P(OutputTest, LongestOutputNameIsWritten) {
  const std::string base(251, 'n');
  write_file(path(base + ".txt"), page_source);
  write_file(path(base + ".bin"), "old records");
  const ToolRun run = tolvpack(base + ".txt");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(read_file(path(base + ".bin")), page_records);
  EXPECT_EQ(listing(), (Names{base + ".bin", base + ".txt"}));
}

// The temporary name is random: a name that is taken is given up for another. Where a file can't
// be linked by its descriptor (an unprivileged process before Linux 6.10), a taken name must not
// read as a failure to link. The preloaded shim makes the names foreseeable and plays that
// kernel.
TEST_P(OutputTest, TakenTemporaryNameIsPassedOver) {
  write_file(path("p.txt"), page_source);
  write_file(path(".p.bin.00000000"), "someone else's");
  const ToolRun run = tolvpack("p.txt", [] {
    setenv("LD_PRELOAD", FAULT_SHIM_PATH, 1);
    setenv("TOLV_SHIM_COUNTING_RANDOM", "1", 1);
    setenv("TOLV_SHIM_NO_FLINK", "1", 1);
  });
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(read_file(path("p.bin")), page_records);
  EXPECT_EQ(read_file(path(".p.bin.00000000")), "someone else's");
  EXPECT_EQ(listing(), (Names{".p.bin.00000000", "p.bin", "p.txt"}));
}

// SIGTERM that comes while the new file takes the output's name: once the rename is done, the run
// has succeeded, and ends so; one that came before it ends the run with the previous output.
TEST_P(OutputTest, SignalDuringTheRenameAfterItIsDoneIsASuccess) {
  write_file(path("p.txt"), page_source);
  write_file(path("p.bin"), "old records");
  const ToolRun run = tolvpack("p.txt", [] {
    setenv("LD_PRELOAD", FAULT_SHIM_PATH, 1);
    setenv("TOLV_SHIM_SIGTERM_AFTER", "rename", 1);
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, page_messages);
  EXPECT_EQ(read_file(path("p.bin")), page_records);
  EXPECT_EQ(listing(), (Names{"p.bin", "p.txt"}));
}

TEST_F(ToolTest, SignalBeforeTheRenameKeepsThePreviousOutput) {
  write_file(path("p.txt"), page_source);
  write_file(path("p.bin"), "old records");
  // The complete unnamed file is linked under a temporary name, then renamed: the signal comes
  // in between.
  const ToolRun run = this->run(TOLVPACK_PATH, {"p.txt"}, [] {
    setenv("LD_PRELOAD", FAULT_SHIM_PATH, 1);
    setenv("TOLV_SHIM_SIGTERM_AFTER", "linkat", 1);
  });
  EXPECT_EQ(run.status, 128 + SIGTERM);
  EXPECT_EQ(read_file(path("p.bin")), "old records");
  EXPECT_EQ(listing(), (Names{"p.bin", "p.txt"}));
}

TEST_P(OutputTest, ReadErrorKeepsThePreviousOutput) {
  // Reading a process's own memory at offset 0 fails with an I/O error.
  fs::create_symlink("/proc/self/mem", path("p.txt"));
  write_file(path("p.bin"), "old records");
  const ToolRun run = tolvpack("p.txt");
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.out, "Output filename is p.bin.\ntolvpack: Could not read file - 'p.txt'.\n");
  EXPECT_EQ(read_file(path("p.bin")), "old records");
  EXPECT_EQ(listing(), (Names{"p.bin", "p.txt"}));
}

// A run ended by a signal at a random moment leaves the previous output or the new one, whole,
// and nothing else.
class KillTest : public ToolTest {
 protected:
  void kill_at_random_moments(const Binary& binary, int signal, int runs) {
    write_file(path("a.txt"), bench::make_corpus(15'000'000, 5));
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_EQ(run(binary.path, {"a.txt"}).status, 0);
    const auto full_run = std::chrono::steady_clock::now() - begin;
    const std::string fresh = read_file(path("a.bin"));
    const std::string previous = page_records;

    std::mt19937 random(static_cast<unsigned>(signal));
    std::uniform_int_distribution<long> moment(
        0, std::chrono::duration_cast<std::chrono::microseconds>(full_run).count());
    int killed = 0;
    for (int i = 0; i < runs; ++i) {
      write_file(path("a.bin"), previous);
      const pid_t child = start(binary.path, {"a.txt"}, -1, -1);
      std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
      kill(child, signal);
      const ToolRun ended = finish(child);
      ASSERT_TRUE(ended.status == 0 || ended.status == 128 + signal) << ended.status;
      killed += ended.status != 0;
      const std::string now = read_file(path("a.bin"));
      ASSERT_TRUE(now == previous || now == fresh) << "run " << i << ": " << now.size() << " bytes";
      // A run that ends by the signal has not put its records in place; one that has, succeeded.
      // SIGKILL can't be held, and may come just after the rename.
      if (signal != SIGKILL) {
        ASSERT_EQ(now == fresh, ended.status == 0) << "run " << i << ": status " << ended.status;
      }
      if (signal == SIGKILL) remove_complete_copies(fresh);
      ASSERT_EQ(listing(), (Names{"a.bin", "a.txt"})) << "run " << i;
    }
    EXPECT_GT(killed, 0);
  }

  // SIGKILL can't be held back: in the instant between giving the complete file its temporary
  // name and the rename, it leaves that name behind, holding every new record. Such a copy is
  // checked whole and removed; anything else stays for the listing to show.
  void remove_complete_copies(const std::string& fresh) const {
    for (const std::string& name : listing()) {
      if (name.starts_with(".a.bin.") && read_file(path(name)) == fresh) fs::remove(path(name));
    }
  }
};

class KilledRunTest : public KillTest, public ::testing::WithParamInterface<Binary> {};

TEST_P(KilledRunTest, Terminated) { kill_at_random_moments(GetParam(), SIGTERM, 12); }
TEST_P(KilledRunTest, Interrupted) { kill_at_random_moments(GetParam(), SIGINT, 12); }
TEST_P(KilledRunTest, HungUp) { kill_at_random_moments(GetParam(), SIGHUP, 12); }

// Only the unnamed temporary file is sure to leave nothing behind SIGKILL.
TEST_F(KillTest, KilledWithAnUnnamedTemporaryFile) { kill_at_random_moments(unnamed, SIGKILL, 24); }

// Two sources whose output names are the same, with records of their own.
class SharedOutputTest : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    const std::string one = bench::make_corpus(1'000'000, 11);
    const std::string two = bench::make_corpus(1'200'000, 12);
    write_file(path("a.txt"), one);
    write_file(path("a.text"), two);
    records_one_ = reference::encode_string(one).records;
    records_two_ = reference::encode_string(two).records;
  }
  bool one_or_other(const std::string& records) const {
    return records == records_one_ || records == records_two_;
  }
  std::string records_one_;
  std::string records_two_;
};

TEST_P(SharedOutputTest, TwoRunsAtOnceLeaveOneRunsRecords) {
  for (int i = 0; i < 6; ++i) {
    const pid_t one = start(GetParam().path, {"a.txt"}, -1, -1);
    const pid_t two = start(GetParam().path, {"a.text"}, -1, -1);
    EXPECT_EQ(finish(one).status, 0);
    EXPECT_EQ(finish(two).status, 0);
    EXPECT_TRUE(one_or_other(read_file(path("a.bin"))));
    EXPECT_EQ(listing(), (Names{"a.bin", "a.text", "a.txt"}));
  }
}

TEST_P(SharedOutputTest, ReaderNeverSeesAMissingOrPartialFile) {
  ASSERT_EQ(run(GetParam().path, {"a.txt"}).status, 0);
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!done) {
      if (!one_or_other(read_file(path("a.bin")))) ++bad;
      ++reads;
    }
  });
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(run(GetParam().path, {i % 2 == 0 ? "a.text" : "a.txt"}).status, 0);
  }
  done = true;
  reader.join();
  EXPECT_EQ(bad, 0) << "of " << reads << " reads";
  EXPECT_GT(reads, 0);
}

// Outputs that a rename can't replace: a file with a second name, and a file in a directory that
// refuses new files (immutable: root is refused no read-only directory). Their records are
// gathered apart and copied in at the end, so that the previous records stay whole under every
// name until then.
enum class Place { hard_linked, refusing_directory };

struct InPlaceCase {
  const char* name;
  Binary binary;
  Place place;
};

void PrintTo(const InPlaceCase& c, std::ostream* out) { *out << c.name; }

class InPlaceTest : public ToolTest, public ::testing::WithParamInterface<InPlaceCase> {
 protected:
  void TearDown() override {
    if (!immutable_.empty()) set_immutable(immutable_, false);
    ToolTest::TearDown();
  }

  // Writes the source and the previous records, in `directory` (a folder of the scratch folder,
  // made already), and makes the output's place: a second name, or a directory that refuses new
  // files. False, with a reason to skip, where this test may not do that.
  bool place_output(const std::string& source, const std::string& previous,
                    const std::string& directory = "out") {
    dir_name_ = directory;
    write_file(path(directory + "/a.txt"), source);
    write_file(path(directory + "/a.bin"), previous);
    if (GetParam().place == Place::hard_linked) {
      fs::create_hard_link(path(directory + "/a.bin"), path(directory + "/other.bin"));
      return true;
    }
    if (!set_immutable(path(directory), true)) return false;
    immutable_ = path(directory);
    return true;
  }

  // The output under every name it has.
  std::vector<std::string> outputs() const {
    std::vector<std::string> names{dir_name_ + "/a.bin"};
    if (GetParam().place == Place::hard_linked) names.push_back(dir_name_ + "/other.bin");
    std::vector<std::string> contents;
    for (const std::string& name : names) contents.push_back(read_file(path(name)));
    return contents;
  }

  // The files in the output's directory.
  Names in_directory() const {
    Names names;
    for (const auto& entry : fs::directory_iterator(path(dir_name_))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  Names expected_files() const {
    if (GetParam().place == Place::hard_linked) return {"a.bin", "a.txt", "other.bin"};
    return {"a.bin", "a.txt"};
  }

  ToolRun tolvpack(const ChildSetup& setup = {}) const {
    return run(GetParam().binary.path, {dir_name_ + "/a.txt"}, setup);
  }

  static bool set_immutable(const fs::path& directory, bool on) {
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return done;
  }

  std::string dir_name_;
  fs::path immutable_;
};

#define SKIP_WITHOUT(done, why) \
  if (!(done)) GTEST_SKIP() << why

TEST_P(InPlaceTest, WrittenUnderEveryName) {
  fs::create_directory(path("out"));
  SKIP_WITHOUT(place_output(page_source, "old records"), "may not make a directory immutable");
  const ToolRun run = tolvpack();
  EXPECT_EQ(run.status, 0) << run.out;
  for (const std::string& output : outputs()) EXPECT_EQ(output, page_records);
  EXPECT_EQ(in_directory(), expected_files());
}

// A run ended by a signal at a random moment: each name holds the previous records whole, the
// new ones whole, or nothing; never part of them.
TEST_P(InPlaceTest, SignalLeavesPreviousOrNewRecordsWholeOrNothing) {
  fs::create_directory(path("out"));
  const std::string source = bench::make_corpus(15'000'000, 5);
  SKIP_WITHOUT(place_output(source, page_records), "may not make a directory immutable");
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(tolvpack().status, 0);
  const auto full_run = std::chrono::steady_clock::now() - begin;
  const std::string fresh = outputs()[0];
  std::mt19937 random(9);
  std::uniform_int_distribution<long> moment(
      0, std::chrono::duration_cast<std::chrono::microseconds>(full_run).count());
  int killed = 0;
  for (int i = 0; i < 24; ++i) {
    const int signal = std::vector<int>{SIGTERM, SIGINT, SIGHUP}[i % 3];
    write_file(path("out/a.bin"), page_records);  // the same file, under every name
    const pid_t child = start(GetParam().binary.path, {"out/a.txt"}, -1, -1);
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    kill(child, signal);
    const ToolRun ended = finish(child);
    ASSERT_TRUE(ended.status == 0 || ended.status == 128 + signal) << ended.status;
    killed += ended.status != 0;
    for (const std::string& now : outputs()) {
      ASSERT_TRUE(now == page_records || now == fresh || now.empty())
          << "run " << i << ": " << now.size() << " bytes";
    }
    ASSERT_EQ(in_directory(), expected_files()) << "run " << i;
  }
  EXPECT_GT(killed, 0);
}

// A write that fails part way, at the file size limit: every name keeps the previous records.
TEST_P(InPlaceTest, FailedWriteKeepsThePreviousRecords) {
  fs::create_directory(path("out"));
  SKIP_WITHOUT(place_output(bench::make_corpus(3'000'000, 3), page_records),
               "may not make a directory immutable");
  const ToolRun run = tolvpack([] {
    const rlimit limit{512 * 1024, 512 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_EQ(run.status, 255);
  EXPECT_TRUE(run.out.ends_with("tolvpack: Could not write file - 'out/a.bin'.\n")) << run.out;
  for (const std::string& output : outputs()) EXPECT_EQ(output, page_records);
  EXPECT_EQ(in_directory(), expected_files());
}

// A disk that runs full while the records are gathered: every name keeps the previous records.
// The records of a file written in a directory that refuses new files are gathered in $TMPDIR.
TEST_P(InPlaceTest, FullDiskKeepsThePreviousRecords) {
  const std::string source = bench::make_corpus(1'000'000, 4);
  const bool apart = GetParam().place == Place::refusing_directory;
  const std::string small = apart ? "tmp" : "out";
  SKIP_WITHOUT(mount_small(small, apart ? 256 * 1024 : source.size() + 256 * 1024),
               "may not mount a file system");
  if (apart) fs::create_directory(path("out"));
  SKIP_WITHOUT(place_output(source, page_records), "may not make a directory immutable");
  const std::string tmpdir = path(small).string();
  const ToolRun run = tolvpack([tmpdir] { setenv("TMPDIR", tmpdir.c_str(), 1); });
  EXPECT_EQ(run.status, 255);
  EXPECT_TRUE(run.out.ends_with("tolvpack: Could not write file - 'out/a.bin'.\n")) << run.out;
  for (const std::string& output : outputs()) EXPECT_EQ(output, page_records);
  EXPECT_EQ(in_directory(), expected_files());
}

// A $TMPDIR that can't be used, as it is not there, is passed over for /tmp.
TEST_P(InPlaceTest, TmpdirThatIsNotThereIsPassedOver) {
  fs::create_directory(path("out"));
  SKIP_WITHOUT(place_output(page_source, "old records"), "may not make a directory immutable");
  const ToolRun run = tolvpack([] { setenv("TMPDIR", "/nonexistent/tolvpack-test", 1); });
  EXPECT_EQ(run.status, 0) << run.out;
  for (const std::string& output : outputs()) EXPECT_EQ(output, page_records);
  EXPECT_EQ(in_directory(), expected_files());
}

// Two runs onto one output at once, from sources of their own: one run's records, whole, under
// every name.
TEST_P(InPlaceTest, TwoRunsAtOnceLeaveOneRunsRecords) {
  fs::create_directory(path("out"));
  const std::string one = bench::make_corpus(1'000'000, 11);
  const std::string two = bench::make_corpus(1'200'000, 12);
  write_file(path("out/a.text"), two);
  SKIP_WITHOUT(place_output(one, page_records), "may not make a directory immutable");
  const std::string records_one = reference::encode_string(one).records;
  const std::string records_two = reference::encode_string(two).records;
  for (int i = 0; i < 6; ++i) {
    const pid_t first = start(GetParam().binary.path, {"out/a.txt"}, -1, -1);
    const pid_t second = start(GetParam().binary.path, {"out/a.text"}, -1, -1);
    EXPECT_EQ(finish(first).status, 0);
    EXPECT_EQ(finish(second).status, 0);
    for (const std::string& now : outputs()) {
      EXPECT_TRUE(now == records_one || now == records_two) << now.size() << " bytes";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Places, InPlaceTest,
                         ::testing::ValuesIn(std::vector<InPlaceCase>{
                             {"hard_linked_unnamed_temp", unnamed, Place::hard_linked},
                             {"hard_linked_named_temp", named, Place::hard_linked},
                             {"refusing_directory_unnamed_temp", unnamed,
                              Place::refusing_directory},
                             {"refusing_directory_named_temp", named, Place::refusing_directory},
                         }),
                         case_name<::testing::TestParamInfo<InPlaceCase>>);

const auto binaries = ::testing::Values(unnamed, named);
std::string binary_name(const ::testing::TestParamInfo<Binary>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Temp, OutputTest, binaries, binary_name);
INSTANTIATE_TEST_SUITE_P(Temp, KilledRunTest, binaries, binary_name);
INSTANTIATE_TEST_SUITE_P(Temp, SharedOutputTest, binaries, binary_name);

}  // namespace
}  // namespace tolv::testing
