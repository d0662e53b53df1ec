// The tools where the world is not as they would have it: standard descriptors left closed, an
// output in a sticky directory that belongs to another user, memory that runs out; and what
// tolvpack tells on standard error of records that will not read back.
#include "corpus.h"
#include "page_cases.h"
#include "reference_encoder.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tolv::testing {
namespace {

// Which of the standard descriptors a tool is started without: bit 0 for standard input, 1 for
// standard output, 2 for standard error.
struct Closed {
  int descriptors;
  bool input() const { return (descriptors & 1) != 0; }
  bool output() const { return (descriptors & 2) != 0; }
  bool error() const { return (descriptors & 4) != 0; }
};

void PrintTo(const Closed& c, std::ostream* out) { *out << c.descriptors; }

class ClosedStreamsTest : public ToolTest, public ::testing::WithParamInterface<Closed> {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    // Large enough that the messages are written while the output is open, not only at exit.
    source_ = bench::make_corpus(2'000'000, 11);
    write_file(path("p.txt"), source_);
    want_ = reference::encode_string(source_);
    write_file(path("want.bin"), want_.records);
  }

  // Runs `tool` with the descriptors of the case closed; the others on a file, for output, and
  // /dev/null, for input.
  ToolRun run_closed(const char* tool, const std::vector<std::string>& args) const {
    const Closed closed = GetParam();
    const fs::path out = path(".out");
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int in_fd = closed.input() ? -1 : open("/dev/null", O_RDONLY | O_CLOEXEC);
    ToolRun run = finish(start(tool, args, out_fd, in_fd, [closed] {
      if (closed.output()) close(1);
      if (closed.error()) close(2);
    }));
    close(out_fd);
    if (in_fd >= 0) close(in_fd);
    run.out = read_file(out);
    return run;
  }

  // What a tool that wrote to standard output says when it was started without it.
  static std::string output_error(const char* tool) {
    return std::string(tool) + ": write error on standard output: Bad file descriptor\n";
  }

  std::string source_;
  reference::Encoded want_;
};

TEST_P(ClosedStreamsTest, TolvpackKeepsItsMessagesOutOfTheRecords) {
  const ToolRun run = run_closed(TOLVPACK_PATH, {"p.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(read_file(path("p.bin")) == want_.records);
  if (!GetParam().output()) {
    EXPECT_TRUE(run.out == "Output filename is p.bin.\n" + want_.messages);
  }
}

TEST_P(ClosedStreamsTest, TolvunpackWritesItsTextOrSaysItCant) {
  const ToolRun run = run_closed(TOLVUNPACK_PATH, {"want.bin"});
  if (GetParam().output()) {
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, GetParam().error() ? "" : output_error("tolvunpack"));
  } else {
    EXPECT_EQ(run.status, 0);
    EXPECT_GT(run.out.size(), source_.size() / 2);
  }
  EXPECT_TRUE(read_file(path("want.bin")) == want_.records);
}

TEST_P(ClosedStreamsTest, TolvunpackReadsNoStandardInputItWasNotGiven) {
  const ToolRun run = run_closed(TOLVUNPACK_PATH, {"-t", "-"});
  if (GetParam().input()) {
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              GetParam().error() ? "" : "tolvunpack: cannot open '<stdin>': Bad file descriptor\n");
  } else {
    EXPECT_EQ(run.status, 0);  // /dev/null holds no record
  }
}

TEST_P(ClosedStreamsTest, TolvcheckReportsOrSaysItCant) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"p.txt"}, std::vector<std::string>{"--html", "p.txt"}}) {
    const ToolRun run = run_closed(TOLVCHECK_PATH, args);
    if (GetParam().output()) {
      EXPECT_EQ(run.status, 2) << args[0];
      EXPECT_EQ(run.err, GetParam().error() ? "" : output_error("tolvcheck")) << args[0];
    } else {
      EXPECT_EQ(run.status, 1) << args[0];
      EXPECT_GT(run.out.size(), 1000u) << args[0];
    }
  }
  EXPECT_TRUE(read_file(path("p.txt")) == source_);
}

// An answer to --help or --version is printed, or the tool says it could not be: without a
// standard output it had nowhere to print.
TEST_P(ClosedStreamsTest, AnswersArePrintedOrSayTheyCant) {
  for (const char* tool : {TOLVUNPACK_PATH, TOLVCHECK_PATH}) {
    for (const char* option : {"--help", "-V"}) {
      const ToolRun run = run_closed(tool, {option});
      const std::string name = fs::path(tool).filename().string();
      if (GetParam().output()) {
        EXPECT_EQ(run.status, 2) << name << " " << option;
        EXPECT_EQ(run.err, GetParam().error() ? "" : output_error(name.c_str()))
            << name << " " << option;
      } else {
        EXPECT_EQ(run.status, 0) << name << " " << option;
        EXPECT_FALSE(run.out.empty()) << name << " " << option;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ClosedStreamsTest,
                         ::testing::Values(Closed{1}, Closed{2}, Closed{3}, Closed{4}, Closed{5},
                                           Closed{6}, Closed{7}),
                         [](const auto& info) {
                           const Closed c = info.param;
                           std::string name;
                           if (c.input()) name += "in_";
                           if (c.output()) name += "out_";
                           if (c.error()) name += "err_";
                           return name + "closed";
                         });

// A symbolic link to the output in a sticky directory that anyone may write to is followed only
// where the system would follow it: where it is the user's own, or the directory owner's. Another
// user's link there is refused, as a shell's redirection would be, and nothing is written.
struct LinkCase {
  const char* name;
  uid_t link_owner;  // 65534: the user who runs tolvpack; 0: the directory's owner
  bool followed;
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

class StickyLinkTest : public ToolTest, public ::testing::WithParamInterface<LinkCase> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "making files of other users needs root";
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed (Debian: util-linux)";
    ToolTest::SetUp();
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(path("st").c_str(), 01777), 0);
    ASSERT_EQ(chmod(path("st").c_str(), 01777), 0);
    // The user's own folder, and a file of theirs in it.
    ASSERT_EQ(mkdir(path("home").c_str(), 0755), 0);
    ASSERT_EQ(chown(path("home").c_str(), 65534, 65534), 0);
    write_file(path("home/precious"), "precious");
    ASSERT_EQ(chown(path("home/precious").c_str(), 65534, 65534), 0);
    write_file(path("st/x.txt"), "P1\nrow\n");
    ASSERT_EQ(chmod(path("st/x.txt").c_str(), 0644), 0);
    fs::create_symlink(path("home/precious"), path("st/x.bin"));
    ASSERT_EQ(lchown(path("st/x.bin").c_str(), GetParam().link_owner, GetParam().link_owner), 0);
  }

  ToolRun as_nobody(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", TOLVPACK_PATH});
    return run("/usr/bin/setpriv", args);
  }
};

TEST_P(StickyLinkTest, FollowsALinkOnlyWhereTheSystemWould) {
  const ToolRun run = as_nobody({"st/x.txt"});
  if (run.status == 126 || run.status == 127) GTEST_SKIP() << "the user nobody can't run tolvpack";
  EXPECT_TRUE(fs::is_symlink(path("st/x.bin")));
  if (GetParam().followed) {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(path("home/precious")), hex("08 00 50 B1 72 6F 77 FF"));
    return;
  }
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.out, "Output filename is st/x.bin.\ntolvpack: Could not open file - 'st/x.bin'.\n");
  EXPECT_EQ(run.err,
            "tolvpack: st/x.bin: Permission denied: the link belongs to another user, in a sticky "
            "directory that anyone may write to, where the system follows only its owner's and "
            "the directory owner's links\n");
  EXPECT_EQ(read_file(path("home/precious")), "precious");
}

INSTANTIATE_TEST_SUITE_P(Owners, StickyLinkTest,
                         ::testing::Values(LinkCase{"another_users_link", 12345, false},
                                           LinkCase{"the_users_own_link", 65534, true},
                                           LinkCase{"the_directory_owners_link", 0, true}),
                         case_name<::testing::TestParamInfo<LinkCase>>);

// A link to a folder, in a sticky directory that anyone may write to, is another user's trap as
// much as a link to a file: a file reached through it is neither replaced by tolvpack nor fixed
// by tolvcheck, wherever on the way the link lies.
struct FolderLinkCase {
  const char* name;
  const char* tool;
  std::vector<std::string> args;
  const char* kept;  // the file that must stay as it was
};

void PrintTo(const FolderLinkCase& c, std::ostream* out) { *out << c.name; }

class StickyFolderLinkTest : public ToolTest,
                             public ::testing::WithParamInterface<FolderLinkCase> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "making a link of another user's needs root";
    ToolTest::SetUp();
    ASSERT_EQ(mkdir(path("st").c_str(), 01777), 0);
    ASSERT_EQ(chmod(path("st").c_str(), 01777), 0);
    // Root's own folder, with a secret source and the records made of it.
    ASSERT_EQ(mkdir(path("private").c_str(), 0700), 0);
    write_file(path("private/notes.txt"), "P1\nA\tB\n");
    write_file(path("private/notes.bin"), "root's records");
    ASSERT_EQ(chmod(path("private/notes.txt").c_str(), 0600), 0);
    fs::create_directory_symlink(path("private"), path("st/d"));
    ASSERT_EQ(lchown(path("st/d").c_str(), 12345, 12345), 0);
  }
};

TEST_P(StickyFolderLinkTest, FileReachedThroughAnotherUsersFolderLinkIsNotWritten) {
  const FolderLinkCase& c = GetParam();
  const std::string before = read_file(path(c.kept));
  const ToolRun ran = run(c.tool, c.args);
  EXPECT_NE(ran.status, 0);
  EXPECT_NE(ran.err.find("the link belongs to another user, in a sticky directory"),
            std::string::npos)
      << ran.err;
  EXPECT_EQ(read_file(path(c.kept)), before);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, StickyFolderLinkTest,
    ::testing::Values(FolderLinkCase{"tolvpack", TOLVPACK_PATH, {"st/d/notes.txt"},
                                     "private/notes.bin"},
                      FolderLinkCase{"tolvcheck_fix", TOLVCHECK_PATH, {"--fix", "st/d/notes.txt"},
                                     "private/notes.txt"}),
    case_name<::testing::TestParamInfo<FolderLinkCase>>);

// An output in a sticky directory (mode 1777) that belongs to another user may be written, if
// its mode lets it, but not replaced: a rename over it is refused.
class StickyDirectoryTest : public ToolTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "making a file of another user's needs root";
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed (Debian: util-linux)";
    ToolTest::SetUp();
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(path("st").c_str(), 01777), 0);
    ASSERT_EQ(chmod(path("st").c_str(), 01777), 0);
    write_file(path("st/a.txt"), "P1\nrow\n");
    ASSERT_EQ(chmod(path("st/a.txt").c_str(), 0644), 0);
    const ToolRun usage = as_nobody({});
    if (usage.status != 0) GTEST_SKIP() << "the user nobody can't run " TOLVPACK_PATH;
  }

  // tolvpack with `args`, run as the user nobody (65534).
  ToolRun as_nobody(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", TOLVPACK_PATH});
    return run("/usr/bin/setpriv", args);
  }

  // The previous output, root's, with `mode`.
  void previous_output(mode_t mode) const {
    write_file(path("st/a.bin"), "old records");
    ASSERT_EQ(chmod(path("st/a.bin").c_str(), mode), 0);
  }

  struct stat info_of(const std::string& name) const {
    struct stat info {};
    EXPECT_EQ(stat(path(name).c_str(), &info), 0);
    return info;
  }
};

TEST_F(StickyDirectoryTest, AnotherUsersWritableOutputIsWrittenInPlace) {
  previous_output(0666);
  const ToolRun run = as_nobody({"st/a.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Output filename is st/a.bin.\nTolvy Page: P1.\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read_file(path("st/a.bin")), hex("08 00 50 B1 72 6F 77 FF"));
  const struct stat output = info_of("st/a.bin");
  EXPECT_EQ(output.st_uid, 0u);
  EXPECT_EQ(output.st_mode & 07777, 0666u);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path("st"))) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.bin", "a.txt"}));
}

TEST_F(StickyDirectoryTest, AnotherUsersReadOnlyOutputIsRefusedWithTheReason) {
  previous_output(0644);
  const ToolRun run = as_nobody({"st/a.txt"});
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.out, "Output filename is st/a.bin.\ntolvpack: Could not open file - 'st/a.bin'.\n");
  EXPECT_EQ(run.err,
            "tolvpack: st/a.bin: Permission denied: the file belongs to another user, and its "
            "directory is sticky, which lets only its owner replace it\n");
  EXPECT_EQ(read_file(path("st/a.bin")), "old records");
}

// Memory that runs out: a clear word and a failure status, never an abort. The fault shim makes
// every allocation of a buffer's size fail.
class OutOfMemoryTest : public ToolTest {
 protected:
  void SetUp() override {
#ifdef TOLV_TOOLS_SANITIZED
    GTEST_SKIP() << "AddressSanitizer's allocator is not the C library's";
#endif
    ToolTest::SetUp();
    write_file(path("p.txt"), "P1\nrow\n");
    write_file(path("p.bin"), hex("08 00 50 B1 72 6F 77 FF"));
  }

  ToolRun starved(const char* tool, const std::vector<std::string>& args) const {
    return run(tool, args, [] {
      setenv("LD_PRELOAD", FAULT_SHIM_PATH, 1);
      setenv("TOLV_SHIM_NO_MEMORY_FROM", "16384", 1);
    });
  }
};

TEST_F(OutOfMemoryTest, EveryToolSaysSo) {
  struct Case {
    const char* tool;
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {TOLVPACK_PATH, {"p.txt"}, 255, "tolvpack: out of memory\n"},
      {TOLVUNPACK_PATH, {"--html", "p.bin"}, 2, "tolvunpack: out of memory\n"},
      {TOLVCHECK_PATH, {"--html", "p.txt"}, 2, "tolvcheck: out of memory\n"},
      {TOLVCHECK_PATH, {"p.txt"}, 2, "tolvcheck: out of memory\n"},
  };
  for (const Case& c : cases) {
    const ToolRun run = starved(c.tool, c.args);
    EXPECT_EQ(run.status, c.status) << c.tool;
    EXPECT_EQ(run.err, c.err) << c.tool;
  }
  EXPECT_EQ(listing(), (std::vector<std::string>{"p.bin", "p.txt"}));
}

// Under a limit of address space from too little to start at all to enough, every run either does
// its job, or says that memory ran out and ends with its failure status: never an abort, even
// where so little is left that not even an exception could be made.
TEST_F(OutOfMemoryTest, EveryAddressSpaceLimitEndsInAWordNotAnAbort) {
  struct Case {
    const char* tool;
    std::vector<std::string> args;
    int failure;
  };
  const Case cases[] = {
      {TOLVPACK_PATH, {"p.txt"}, 255},
      {TOLVUNPACK_PATH, {"--html", "p.bin"}, 2},
      {TOLVCHECK_PATH, {"p.txt"}, 2},
      {TOLVCHECK_PATH, {"--html", "p.txt"}, 2},
  };
  const auto limited = [](rlim_t kib) {
    return [kib] {
      const rlimit limit{kib * 1024, kib * 1024};
      setrlimit(RLIMIT_AS, &limit);
    };
  };
  for (const Case& c : cases) {
    // Below the least that lets the program be loaded, it can't start at all: the loader says so,
    // or the kernel ends it before it runs.
    const std::vector<std::string> answer =
        c.tool == std::string(TOLVPACK_PATH) ? std::vector<std::string>{}
                                             : std::vector<std::string>{"--version"};
    rlim_t least = 1024;
    while (least < 8192 && this->run(c.tool, answer, limited(least)).status != 0) least += 32;
    int succeeded = 0;
    for (rlim_t kib = least; kib <= least + 8192; kib += 32) {
      const ToolRun run = this->run(c.tool, c.args, limited(kib));
      if (run.status <= 1) {
        ++succeeded;
        continue;
      }
      EXPECT_EQ(run.status, c.failure) << c.tool << " under " << kib << " KiB: " << run.err;
      EXPECT_TRUE(run.err.ends_with("out of memory\n")) << c.tool << " under " << kib << " KiB";
    }
    EXPECT_GT(succeeded, 0) << c.tool;
  }
}

// What tolvpack tells on standard error of each record that will not read back as it was
// written; standard output and the records stay what they have always been.
struct WarningCase {
  const char* name;
  std::string source;
  std::string err;
};

void PrintTo(const WarningCase& c, std::ostream* out) { *out << c.name; }

std::string warning(const std::string& place, int record, const std::string& words) {
  return "p.txt:" + place + ": warning: record " + std::to_string(record) +
         " will not read back as written: " + words + " (tolvcheck p.txt tells more)\n";
}

// The warnings about a faulty record, and, at the end, what it costs.
std::string faulty(const std::string& place, int record, const std::string& fault) {
  return warning(place, record,
                 "it is faulty (" + fault +
                     "), and a reader that stops at a faulty record loses it and every page after "
                     "it");
}

std::string lost(int lost, int pages, int first) {
  return "p.txt: warning: " + std::to_string(lost) + " of " + std::to_string(pages) +
         " pages are lost to a reader that stops at the first faulty record, record " +
         std::to_string(first) + "\n";
}

std::vector<WarningCase> warning_cases() {
  const std::string rows24 = times(24, "\n");
  return {
      {"clean", "P1 News\nAB\n`\nP2\nx\n", ""},
      {"crlf_line_ends", "P1 News\r\nAB\r\n`\r\nP2\r\nx\r\n", ""},
      {"lines_that_end_in_cr_alone", "P1 Title\rRow one\rRow two\r`\rP2\rX\r", ""},
      {"cr_at_the_end_of_the_file", "Q\nAB\r", ""},
      {"empty_title_before_a_blank_run", "\n  AB  CD\nrow1\n",
       warning("1:1", 1,
               "empty title: readers take byte 0x82 at record byte 2 for the title mark, and "
               "misread the page")},
      {"empty_title_before_a_character", "\nAB\n", ""},
      {"empty_title_before_a_high_character", "\nCaf\xC3\xA9\n",
       warning("1:1", 1,
               "empty title: readers take byte 0xc3 at record byte 5 for the title mark, and "
               "misread the page")},
      {"utf8_text", "P1\nCaf\xC3\xA9 open\n`\nP2\nok\n",
       warning("2:4", 1, "byte 0xc3 is stored as it is, and readers take it for a mark or a code")},
      {"utf8_text_with_a_skip_of_0", "P1\nCaf\xC3\xA9 \xE2\x80\x94 open\n`\nP2\nok\n",
       faulty("2:4", 1, "skip of 0 (0x80)") + lost(2, 2, 1)},
      {"two_pages_told_apart", "P1\n\xFF\n`\nP2\nok\n`\nP3\n \x80\n",
       faulty("2:1", 1, "end mark (0xFF) before the end the length field gives") +
           faulty("8:2", 3, "skip of 0 (0x80)") + lost(3, 3, 1)},
      {"faulty_in_the_middle", "P1\nok\n`\nP2\n" + times(8, "\xFE") + "\n`\nP3\nok\n",
       faulty("5:1", 2, "body describes more than 936 cells") + lost(2, 3, 2)},
      {"blank_rows_past_the_24th", "A\n" + rows24 + "\n   \n  \r\n", ""},
      {"text_past_the_24th_row", "A\n" + rows24 + "extra \xC3\xA9\n", ""},
  };
}

class TolvpackWarningTest : public ToolTest, public ::testing::WithParamInterface<WarningCase> {};

TEST_P(TolvpackWarningTest, TellsWhatWillNotReadBackAndChangesNothingElse) {
  const WarningCase& c = GetParam();
  write_file(path("p.txt"), c.source);
  const ToolRun run = this->run(TOLVPACK_PATH, {"p.txt"});
  const reference::Encoded want = reference::encode_string(c.source);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Output filename is p.bin.\n" + want.messages);
  EXPECT_EQ(read_file(path("p.bin")), want.records);
  EXPECT_EQ(run.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Sources, TolvpackWarningTest, ::testing::ValuesIn(warning_cases()),
                         case_name<::testing::TestParamInfo<WarningCase>>);

}  // namespace
}  // namespace tolv::testing
