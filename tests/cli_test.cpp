// The tolvpack executable, run in a scratch folder: exact standard output, exit status and files.
#include "corpus.h"
#include "page_cases.h"
#include "reference_encoder.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tolv::testing {
namespace {

class CliTest : public ToolTest {
 protected:
  ToolRun tolvpack(const std::vector<std::string>& args) const { return run(TOLVPACK_PATH, args); }
  ToolRun tolvunpack(const std::vector<std::string>& args) const {
    return run(TOLVUNPACK_PATH, args);
  }
};

using Names = std::vector<std::string>;

TEST_F(CliTest, NoArgumentPrintsUsage) {
  const ToolRun run = tolvpack({});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Usage: tolvpack <file>\n\nVersion 0.1\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(listing(), Names{});
}

TEST_F(CliTest, ConvertsAndIgnoresFurtherArguments) {
  write_file(path("news.txt"), "P100 News index\n  AB\nK\n");
  const ToolRun run = tolvpack({"news.txt", "other.txt", "it's here.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Output filename is news.bin.\nTolvy Page: P100.\n");
  EXPECT_EQ(read_file(path("news.bin")), hex("0C 00 50 31 30 B0 82 41 42 A3 4B FF"));
  EXPECT_EQ(listing(), (Names{"news.bin", "news.txt"}));
  // On standard error, which tolvpack leaves to warnings: what was left, and how to pack each.
  EXPECT_EQ(run.err,
            "tolvpack: only news.txt is packed, and the other 2 arguments are ignored: other.txt "
            "'it'\\''s here.txt'. tolvpack packs one file a run: to pack each, give it one at a "
            "time (... | xargs -n1 tolvpack, or for f in FILE...; do tolvpack \"$f\"; done)\n");
}

// However many files a glob or xargs hands it, the hint names a few and counts the rest.
TEST_F(CliTest, HintOfManyIgnoredArgumentsStaysShort) {
  write_file(path("a.txt"), "P1\nrow\n");
  std::vector<std::string> arguments{"a.txt"};
  for (int i = 0; i < 2000; ++i) arguments.push_back("page" + std::to_string(i) + ".txt");
  const ToolRun run = tolvpack(arguments);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err,
            "tolvpack: only a.txt is packed, and the other 2000 arguments are ignored: page0.txt "
            "page1.txt page2.txt and 1997 more. tolvpack packs one file a run: to pack each, give "
            "it one at a time (... | xargs -n1 tolvpack, or for f in FILE...; do tolvpack \"$f\"; "
            "done)\n");
}

// An argument that looks like an option and names no file fails as the command line has it
// fail, and a hint on standard error says that tolvpack takes none. A file of that name is
// packed.
TEST_F(CliTest, ArgumentThatLooksLikeAnOptionGetsAHint) {
  for (const char* argument : {"--help", "-"}) {
    SCOPED_TRACE(argument);
    const ToolRun run = tolvpack({argument});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, std::string("tolvpack: Could not open file - '") + argument + "'.\n");
    EXPECT_EQ(run.err, std::string("tolvpack: ") + argument +
                           ": No such file or directory\ntolvpack: no file is named " + argument +
                           ", and tolvpack " +
                           (argument[1] == '\0' ? "reads no standard input" : "takes no options") +
                           ": its one argument is the page source to pack (tolvpack alone prints "
                           "its usage; see tolvpack(1))\n");
    EXPECT_EQ(listing(), Names{});
  }
  write_file(path("-q"), "P1\nrow\n");
  const ToolRun run = tolvpack({"-q"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(listing(), (Names{"-q", "-q.bin"}));
}

TEST_F(CliTest, SourceWithoutPagesEmptiesAnExistingOutput) {
  write_file(path("none.txt"), "`\n`\n");
  write_file(path("none.bin"), "old records");
  const ToolRun run = tolvpack({"none.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Output filename is none.bin.\n");
  EXPECT_TRUE(fs::exists(path("none.bin")));
  EXPECT_EQ(read_file(path("none.bin")), "");
}

TEST_F(CliTest, MissingSourceIsReported) {
  const ToolRun run = tolvpack({"absent.txt"});
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.out, "tolvpack: Could not open file - 'absent.txt'.\n");
  EXPECT_EQ(listing(), Names{});
}

TEST_F(CliTest, DirectoryAsSourceIsRefusedWithoutOutput) {
  fs::create_directory(path("pages.d"));
  const ToolRun run = tolvpack({"pages.d"});
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.out, "tolvpack: Could not open file - 'pages.d'.\n");
  EXPECT_EQ(listing(), Names{"pages.d"});
}

TEST_F(CliTest, OutputThatCannotBeOpenedIsReported) {
  write_file(path("p.txt"), "Q\n");
  fs::create_directory(path("p.bin"));
  const ToolRun run = tolvpack({"p.txt"});
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.out, "Output filename is p.bin.\ntolvpack: Could not open file - 'p.bin'.\n");
  EXPECT_TRUE(fs::is_directory(path("p.bin")));
}

// A source named by a device would have its records made among the devices, where root may
// create files: refused, whoever runs it, and nothing is made there.
TEST_F(CliTest, SourceNamedByADeviceGetsNoRecordFileInDev) {
  const ToolRun run = run_with_input(TOLVPACK_PATH, {"/dev/stdin"}, "Q\n");
  const bool made = fs::exists("/dev/stdin.bin");
  if (made) fs::remove("/dev/stdin.bin");
  EXPECT_FALSE(made);
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(
      run.out,
      "Output filename is /dev/stdin.bin.\ntolvpack: Could not open file - '/dev/stdin.bin'.\n");
  EXPECT_EQ(run.err,
            "tolvpack: /dev/stdin.bin: no record file is made in /dev, among the system's "
            "devices: to pack standard input, copy it into a file first\n");
}

// However the output name reaches the source, the source is refused and kept intact.
struct SameFileCase {
  const char* name;
  const char* source;
  const char* output;
  void (*link)(const fs::path& source, const fs::path& output);
};

void PrintTo(const SameFileCase& c, std::ostream* out) { *out << c.name; }

class SameFileTest : public CliTest, public ::testing::WithParamInterface<SameFileCase> {};

TEST_P(SameFileTest, OutputThatIsTheSourceIsRefused) {
  const SameFileCase& c = GetParam();
  const std::string text = "P1\nrow\n";
  write_file(path(c.source), text);
  if (c.link != nullptr) c.link(path(c.source), path(c.output));
  const ToolRun run = tolvpack({c.source});
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.out, "Output filename is " + std::string(c.output) +
                         ".\ntolvpack: Output would overwrite the page source - '" + c.output +
                         "'.\n");
  EXPECT_EQ(read_file(path(c.source)), text);
  EXPECT_EQ(read_file(path(c.output)), text);
}

INSTANTIATE_TEST_SUITE_P(
    Links, SameFileTest,
    ::testing::ValuesIn(std::vector<SameFileCase>{
        {"source_named_bin", "x.bin", "x.bin", nullptr},
        {"symbolic_link", "p.txt", "p.bin",
         [](const fs::path& s, const fs::path& o) { fs::create_symlink(s.filename(), o); }},
        {"hard_link", "p.txt", "p.bin",
         [](const fs::path& s, const fs::path& o) { fs::create_hard_link(s, o); }},
    }),
    case_name<::testing::TestParamInfo<SameFileCase>>);

TEST_F(CliTest, FullDiskIsReported) {
  write_file(path("p.txt"), "P1\nrow\n");
  fs::create_symlink("/dev/full", path("p.bin"));
  const ToolRun run = tolvpack({"p.txt"});
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(
      run.out,
      "Output filename is p.bin.\nTolvy Page: P1.\ntolvpack: Could not write file - 'p.bin'.\n");
  EXPECT_TRUE(fs::is_symlink(path("p.bin")));
}

TEST_F(CliTest, ReadErrorIsReportedAndTheOutputRemoved) {
  // Reading a process's own memory at offset 0 fails with an I/O error.
  fs::create_symlink("/proc/self/mem", path("p.txt"));
  const ToolRun run = tolvpack({"p.txt"});
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.out, "Output filename is p.bin.\ntolvpack: Could not read file - 'p.txt'.\n");
  EXPECT_EQ(listing(), Names{"p.txt"});
}

// Every page case through the executable: the same bytes and messages as in memory.
class CliPageTest : public CliTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(CliPageTest, WritesTheRecords) {
  const PageCase& c = GetParam();
  write_file(path("page.txt"), c.source);
  const ToolRun run = tolvpack({"page.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Output filename is page.bin.\n" + c.messages);
  EXPECT_EQ(read_file(path("page.bin")), c.records);
}

INSTANTIATE_TEST_SUITE_P(Pages, CliPageTest, ::testing::ValuesIn(page_cases()),
                         case_name<::testing::TestParamInfo<PageCase>>);

struct NamingCase {
  const char* name;
  const char* argument;
  const char* output;
};

void PrintTo(const NamingCase& c, std::ostream* out) { *out << c.name; }

class NamingTest : public CliTest, public ::testing::WithParamInterface<NamingCase> {};

TEST_P(NamingTest, DerivesTheOutputName) {
  const NamingCase& c = GetParam();
  fs::create_directories(path(c.argument).parent_path());
  write_file(path(c.argument), "Q\n");
  const ToolRun run = tolvpack({c.argument});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Output filename is " + std::string(c.output) + ".\nTolvy Page: Q.\n");
  EXPECT_EQ(read_file(path(c.output)), hex("04 00 D1 FF"));
}

INSTANTIATE_TEST_SUITE_P(Names, NamingTest,
                         ::testing::ValuesIn(std::vector<NamingCase>{
                             {"no_extension", "page", "page.bin"},
                             {"extension", "page.txt", "page.bin"},
                             {"last_extension", "a.b.c", "a.b.bin"},
                             {"trailing_dot", "x.", "x.bin"},
                             {"directory", "dir/page.txt", "dir/page.bin"},
                             {"dot_in_directory", "dir.old/page", "dir.old/page.bin"},
                             {"dot_directory", "./page", "./page.bin"},
                             {"hidden_file", "dir/.hidden", "dir/.bin"},
                             {"backslash_is_no_separator", "top\\d.v\\p", "top\\d.bin"},
                         }),
                         case_name<::testing::TestParamInfo<NamingCase>>);

TEST_F(CliTest, ExampleMatchesTheReferenceEncoder) {
  const fs::path example = fs::path(TOLVPACK_EXAMPLE);
  fs::copy_file(example, path("pages.txt"));
  const ToolRun run = tolvpack({"pages.txt"});
  ASSERT_EQ(run.status, 0);

  std::FILE* source = std::fopen(example.c_str(), "rb");
  std::FILE* records = std::fopen(path("want.bin").c_str(), "wb");
  std::FILE* messages = std::fopen(path("want.out").c_str(), "wb");
  ASSERT_TRUE(reference::encode_pages(source, records, messages));
  std::fclose(source);
  std::fclose(records);
  std::fclose(messages);

  EXPECT_EQ(run.out, "Output filename is pages.bin.\n" + read_file(path("want.out")));
  EXPECT_EQ(read_file(path("pages.bin")), read_file(path("want.bin")));
  EXPECT_NE(run.out.find("Too many lines, ignored."), std::string::npos);
}

TEST_F(CliTest, ExampleRoundTripsThroughBothTools) {
  fs::copy_file(fs::path(TOLVPACK_EXAMPLE), path("pages.txt"));
  ASSERT_EQ(tolvpack({"pages.txt"}).status, 0);
  const ToolRun unpacked = tolvunpack({"pages.bin"});
  ASSERT_EQ(unpacked.status, 0);
  write_file(path("again.txt"), unpacked.out);
  ASSERT_EQ(tolvpack({"again.txt"}).status, 0);
  EXPECT_EQ(read_file(path("again.bin")), read_file(path("pages.bin")));
}

// A page source of some MB, so that its messages fill a pipe many times over.
std::string big_source() { return bench::make_corpus(4'000'000, 7); }

// True where every line of `err` is a warning of tolvpack's about a record of `name` that will
// not read back as written.
bool only_read_back_warnings(const std::string& err, const std::string& name) {
  std::size_t at = 0;
  while (at < err.size()) {
    const std::size_t end = err.find('\n', at);
    if (end == std::string::npos) return false;
    const std::string line = err.substr(at, end - at);
    if (!line.starts_with(name + ":") || line.find(": warning: record ") == std::string::npos) {
      return false;
    }
    at = end + 1;
  }
  return true;
}

TEST_F(CliTest, ClosedMessagePipeStopsTheMessagesNotTheConversion) {
  const std::string source = big_source();
  write_file(path("big.txt"), source);
  const ToolRun run = run_into_closed_pipe(TOLVPACK_PATH, {"big.txt"}, 40);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string("Output filename is big.bin.\nTolvy Page: P").substr(0, 40));
  EXPECT_TRUE(only_read_back_warnings(run.err, "big.txt"));
  EXPECT_TRUE(read_file(path("big.bin")) == reference::encode_string(source).records);
}

TEST_F(CliTest, FullStandardOutputStopsTheMessagesNotTheConversion) {
  const std::string source = big_source();
  write_file(path("big.txt"), source);
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  const ToolRun run = run_with_stdout(TOLVPACK_PATH, {"big.txt"}, full);
  close(full);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(only_read_back_warnings(run.err, "big.txt"));
  EXPECT_TRUE(read_file(path("big.bin")) == reference::encode_string(source).records);
}

// A write that takes no byte and sets no errno (as a device may do) is reported as what it is,
// not by whatever errno an earlier call left behind.
TEST_F(CliTest, UnpackReportsAWriteThatTookNothing) {
  write_file(path("p.bin"), hex("04 00 D1 FF"));
  const ToolRun run = this->run(TOLVUNPACK_PATH, {"p.bin"}, [] {
    setenv("LD_PRELOAD", FAULT_SHIM_PATH, 1);
    setenv("TOLV_SHIM_WRITE_NOTHING", "1", 1);
  });
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "tolvunpack: write error on standard output: Input/output error\n");
}

// tolvunpack's standard output is its product: a reader that goes away ends it quietly, as it
// ends cat, even when it was started with SIGPIPE ignored.
TEST_F(CliTest, UnpackEndsQuietlyWhenItsReaderGoesAway) {
  write_file(path("big.bin"), reference::encode_string(big_source()).records);
  expect_quiet_end_when_reader_goes(TOLVUNPACK_PATH, {"big.bin"});
}

}  // namespace
}  // namespace tolv::testing
