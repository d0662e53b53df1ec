// The tolvunpack executable: every option, through the real program, with its exact status,
// standard output and standard error.
#include "page_cases.h"
#include "tool_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tolv::testing {
namespace {

using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::Matcher;
using ::testing::StartsWith;

// Two good records, and the same followed by a record with a skip of 0 and a good one after it,
// which is read on.
const std::string good = hex("0C 00 50 31 30 B0 82 41 42 A3 4B FF 04 00 D1 FF");
// The bad record starts at offset 16 (12 + 4). Its length field, 05 00, is sound, so the reader
// can step over it to the record at 21.
const std::string faulty = good + hex("05 00 D2 80 FF 04 00 D3 FF");
// The bad record would have been titled R (0xD2 less bit 7), but it gives neither a page nor a
// separator, so S follows Q. K begins a new line because 0xA3 skips 35 cells: 2 skipped, AB and 35
// more make 39, a full row.
const std::string faulty_text = "P100\n  AB\nK\n`\nQ\n`\nS\n";
const std::string good_text = "P100\n  AB\nK\n`\nQ\n";
// Records are numbered from 1 and offsets from 0, so the third record is the one at byte 16.
const std::string fault_message = "tolvunpack: bad.bin: offset 16: record 3: skip of 0 (0x80)\n";
// AB and K make 3 cells on 2 rows; Q has a title and nothing else, hence 0 and 0.
const std::string listing =
    " RECORD      OFFSET LENGTH ROWS CELLS TITLE\n"
    "      1           0     12    2     3 P100\n"
    "      2          12      4    0     0 Q\n";
// The faulty record has no line here but still uses up its number and its 5 bytes: the next line
// is record 4 at 16 + 5 = 21.
const std::string faulty_listing = listing + "      4          21      4    0     0 S\n";

// Just the first line of the usage text, so that cases match it with StartsWith and the option
// list below it can change freely.
std::string usage_start() { return "Usage: tolvunpack [-t | -l | --html] [FILE]\n"; }
const std::string try_help = "Try 'tolvunpack --help' for more information.\n";

// One run of the tool and what it must answer. `out` and `err` are matchers, so a case can demand
// the whole text or only parts of it.
struct OptionCase {
  const char* name;
  std::vector<std::string> args;
  enum class Input { closed, pipe, terminal } input;
  int status;
  Matcher<const std::string&> out;
  Matcher<const std::string&> err;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failing case would be shown as a dump of the struct's bytes.
void PrintTo(const OptionCase& c, std::ostream* out) { *out << c.name; }

class UnpackOptionTest : public ToolTest, public ::testing::WithParamInterface<OptionCase> {
 protected:
  // The cases pass bare names such as good.bin, so the tool has to run in the directory that
  // path() points into.
  void SetUp() override {
    // This override replaces the base's set-up, which therefore has to be called by hand, before
    // the files are written.
    ToolTest::SetUp();
    write_file(path("good.bin"), good);
    write_file(path("bad.bin"), faulty);
    // Read as a record, this text starts with the length bytes 'P' '1', 0x50 0x31, which is 0x3150
    // = 12624 in little-endian order. The file has 26 bytes, hence the "runs past the end" fault
    // that page_source expects.
    write_file(path("pages.txt"), "P100 News\n  AB\n`\nP200\nrow\n");
    fs::create_directory(path("dir.bin"));
  }
};

// Status and both streams are checked with EXPECT, so one failing case shows all its differences
// at once.
TEST_P(UnpackOptionTest, Answers) {
  const OptionCase& c = GetParam();
  ToolRun run{};
  switch (c.input) {
    case OptionCase::Input::closed:
      // The local variable `run` hides the fixture's method of that name, so the call needs
      // `this->`.
      run = this->run(TOLVUNPACK_PATH, c.args);
      break;
    case OptionCase::Input::pipe:
      // The pipe carries `good` whatever the case, so a pipe case can only expect the results of
      // the good records.
      run = run_with_input(TOLVUNPACK_PATH, c.args, good);
      break;
    case OptionCase::Input::terminal:
      run = run_with_terminal_input(TOLVUNPACK_PATH, c.args);
      break;
  }
  EXPECT_EQ(run.status, c.status);
  EXPECT_THAT(run.out, c.out);
  EXPECT_THAT(run.err, c.err);
}

using Input = OptionCase::Input;
// Demands an empty stream: a case that uses it fails on any stray output, even a single line feed.
const Matcher<const std::string&> nothing = Eq("");

// An HTML document, closed, with `pages` page sections.
Matcher<const std::string&> html_document(int pages) {
  // It checks that the id of page `pages` is there and the next one is not. For 2, page-2 must
  // occur and page-3 must not. The closing quote is part of the search, or page-2 would also match
  // page-20.
  return AllOf(StartsWith("<!DOCTYPE html>\n"), EndsWith("</body>\n</html>\n"),
               HasSubstr("id=\"page-" + std::to_string(pages) + "\""),
               ::testing::Not(HasSubstr("id=\"page-" + std::to_string(pages + 1) + "\"")));
}

// Status 0 stands for good records or an answered option, 1 for a fault in the records, 2 for
// wrong usage or a file that can't be opened. The version cases match only the start, as the
// kernel named after it depends on the machine. GoogleTest needs the generated names to be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Options, UnpackOptionTest,
    ::testing::ValuesIn(std::vector<OptionCase>{
        {"help", {"--help"}, Input::closed, 0, StartsWith(usage_start()), nothing},
        {"short_help",
         {"-h"},
         Input::closed,
         0,
         AllOf(StartsWith(usage_start()), HasSubstr("  -l, --list")),
         nothing},
        {"version",
         {"--version"},
         Input::closed,
         0,
         StartsWith("tolvunpack " TOLV_PROJECT_VERSION "\nVector kernel: "),
         nothing},
        {"short_version",
         {"-V"},
         Input::closed,
         0,
         StartsWith("tolvunpack " TOLV_PROJECT_VERSION "\nVector kernel: "),
         nothing},
        {"unknown_option",
         {"--frobnicate", "good.bin"},
         Input::closed,
         2,
         nothing,
         Eq("tolvunpack: unknown option '--frobnicate'\n" + try_help)},
        {"two_files",
         {"good.bin", "good.bin"},
         Input::closed,
         2,
         nothing,
         Eq("tolvunpack: one file at most\n" + try_help)},
        {"two_modes",
         {"-t", "-l", "good.bin"},
         Input::closed,
         2,
         nothing,
         Eq("tolvunpack: -t, -l and --html exclude each other\n" + try_help)},
        {"missing_file",
         {"absent.bin"},
         Input::closed,
         2,
         nothing,
         Eq("tolvunpack: cannot open 'absent.bin': No such file or directory\n")},
        {"directory",
         {"dir.bin"},
         Input::closed,
         2,
         nothing,
         Eq("tolvunpack: cannot open 'dir.bin': Is a directory\n")},
        {"unpack", {"good.bin"}, Input::closed, 0, Eq(good_text), nothing},
        {"unpack_faulty", {"bad.bin"}, Input::closed, 1, Eq(faulty_text), Eq(fault_message)},
        {"dash_reads_a_pipe", {"-"}, Input::pipe, 0, Eq(good_text), nothing},
        {"no_file_reads_a_pipe", {}, Input::pipe, 0, Eq(good_text), nothing},
        {"no_file_from_a_terminal", {}, Input::terminal, 2, nothing, StartsWith(usage_start())},
        {"test_good", {"-t", "good.bin"}, Input::closed, 0, nothing, nothing},
        {"test_faulty", {"--test", "bad.bin"}, Input::closed, 1, nothing, Eq(fault_message)},
        {"test_a_pipe", {"-t"}, Input::pipe, 0, nothing, nothing},
        {"list_good", {"-l", "good.bin"}, Input::closed, 0, Eq(listing), nothing},
        {"list_faulty",
         {"--list", "bad.bin"},
         Input::closed,
         1,
         Eq(faulty_listing),
         Eq(fault_message)},
        {"html_good", {"--html", "good.bin"}, Input::closed, 0, html_document(2), nothing},
        {"html_faulty",
         {"--html", "bad.bin"},
         Input::closed,
         1,
         AllOf(html_document(4), HasSubstr("offset 16 is faulty: skip of 0 (0x80)")),
         Eq(fault_message)},
        {"options_after_the_file", {"good.bin", "-l"}, Input::closed, 0, Eq(listing), nothing},
        // A page source given by mistake: the fault, and what the file seems to be.
        {"page_source",
         {"-t", "pages.txt"},
         Input::closed,
         1,
         nothing,
         Eq("tolvunpack: pages.txt: offset 0: record 1: record runs past the end of the file\n"
            "tolvunpack: pages.txt looks like a page source, not page records: 'tolvpack "
            "pages.txt' packs it into pages.bin\n")},
    }),
    case_name<::testing::TestParamInfo<OptionCase>>);

// A good record whose page a page source can't carry as it is: the text is written, and a warning
// says where it differs; the status stays 0, as the record is good.
struct UncarriedCase {
  // `record` is the second record of the file, `text` the page expected for it and `warning` the
  // middle of the message, between the record number and the closing words that the test adds.
  const char* name;
  std::string record;
  std::string text;
  std::string warning;
};

void PrintTo(const UncarriedCase& c, std::ostream* out) { *out << c.name; }

class UncarriedTest : public ToolTest, public ::testing::WithParamInterface<UncarriedCase> {};

TEST_P(UncarriedTest, TextIsWrittenWithAWarning) {
  // The leading 4-byte record puts the tested one at offset 4 as record 2, so a message that
  // always said offset 0 or record 1 would fail.
  write_file(path("p.bin"), hex("04 00 D1 FF") + GetParam().record);
  const ToolRun run = this->run(TOLVUNPACK_PATH, {"p.bin"});
  EXPECT_EQ(run.status, 0);
  // The backtick line after Q is the separator between the two pages; the expected text of a case
  // starts after it.
  EXPECT_EQ(run.out, "Q\n`\n" + GetParam().text);
  EXPECT_EQ(run.err, "tolvunpack: p.bin: offset 4: warning: record 2: " + GetParam().warning +
                         ": packing this text gives other records\n");
  // The others read it as it is.
  EXPECT_EQ(this->run(TOLVUNPACK_PATH, {"-t", "p.bin"}).err, "");
}

// Title bytes count from 1, rows and columns from 0. In 41 20 C2 the blank is title byte 2. 0xA7
// skips 39 cells, a whole row, so the next byte lands on row 1, column 0; 0xA6 skips 38 and lands
// on column 38, the last. The NUL case gives its length, 5, because a string built from the bare
// literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Pages, UncarriedTest,
    ::testing::ValuesIn(std::vector<UncarriedCase>{
        {"blank_in_the_title", hex("06 00 41 20 C2 FF"), "A B\n",
         "title byte 2 holds 0x20, which ends a title line's title"},
        {"backtick_first_in_the_title", hex("05 00 60 C1 FF"), "`A\n",
         "title byte 1 holds 0x60, a backtick, which makes its line a separator"},
        {"line_feed_in_a_cell", hex("07 00 D2 41 0A 42 FF"), "R\nA\nB\n",
         "row 0, column 1 holds 0x0a, which ends a line's text"},
        {"nul_in_a_cell", hex("06 00 D2 A7 00 FF"), std::string("R\n\n\0\n", 5),
         "row 1, column 0 holds 0x00, which ends a line's text"},
        {"cr_in_the_last_column", hex("07 00 D2 A6 0D 41 FF"), "R\n" + times(38, " ") + "\r\nA\n",
         "row 0, column 38 holds 0x0d, which ends a line's text"},
        {"row_beginning_with_a_backtick", hex("07 00 D2 A7 60 41 FF"), "R\n\n`A\n",
         "row 1, column 0 holds 0x60, a backtick, which makes its line a separator"},
    }),
    case_name<::testing::TestParamInfo<UncarriedCase>>);

class UnpackPreviewTest : public ToolTest {};

// The preview is UTF-8: a file name that is not keeps its other bytes as \xNN.
TEST_F(UnpackPreviewTest, NameThatIsNotUtf8IsEscaped) {
  // 0xE9 opens a three-byte UTF-8 sequence, but the '.' after it is no continuation byte, so the
  // byte stands alone and gets escaped.
  write_file(path("caf\xE9.bin"), good);
  const ToolRun run = this->run(TOLVUNPACK_PATH, {"--html", "caf\xE9.bin"});
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.out, HasSubstr("<title>caf\\xe9.bin</title>"));
  EXPECT_THAT(run.out, HasSubstr("<h1>caf\\xe9.bin</h1>"));
  // The raw byte must occur nowhere in the document, which would otherwise not be valid UTF-8. The
  // pages of `good` hold no such byte, so it could only come from the name.
  EXPECT_EQ(run.out.find('\xE9'), std::string::npos);
}

TEST_F(UnpackPreviewTest, FileWithoutRecordsSaysSo) {
  // An empty file is no fault: it has zero records, so the status stays 0.
  write_file(path("none.bin"), "");
  const ToolRun run = this->run(TOLVUNPACK_PATH, {"--html", "none.bin"});
  EXPECT_EQ(run.status, 0);
  // The search is for "<section" with its bracket, because the style sheet holds the bare word as
  // a selector even when there are no pages.
  EXPECT_THAT(run.out, AllOf(StartsWith("<!DOCTYPE html>\n"), EndsWith("</body>\n</html>\n"),
                             HasSubstr("The file holds no page record."),
                             ::testing::Not(HasSubstr("<section"))));
}

// A file that can't be read to its end, in every mode: reading a process's own memory at offset 0
// fails with an I/O error.
class UnpackReadErrorTest : public ToolTest,
                            public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(UnpackReadErrorTest, IsStatus2WithTheReason) {
  // The link is resolved by the process that opens it, so the tool gets its own memory and not the
  // test's. Opening works and the first read fails, which reaches the read error rather than the
  // "cannot open" message.
  fs::create_symlink("/proc/self/mem", path("p.bin"));
  // GetParam() returns a const reference, so the options are copied before the file name is added.
  std::vector<std::string> args = GetParam();
  args.push_back("p.bin");
  const ToolRun run = this->run(TOLVUNPACK_PATH, args);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "tolvunpack: p.bin: read error: Input/output error\n");
  // The vector is never empty here: with no option, its front is "p.bin". The HTML document has to
  // be closed even after a failed read.
  if (args.front() == "--html") {
    EXPECT_THAT(run.out,
                AllOf(StartsWith("<!DOCTYPE html>\n"), EndsWith("</body>\n</html>\n"),
                      HasSubstr("<p class=\"fault\">Stopped: the file could not be read to its "
                                "end.</p>")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, UnpackReadErrorTest,
    ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"-t"},
                      std::vector<std::string>{"-l"}, std::vector<std::string>{"--html"}),
    [](const auto& info) {
      // Test names can't hold dashes, so "--html" becomes "html" and "-t" becomes "t"; the case
      // without an option would have an empty name and is called "text".
      return info.param.empty()
                 ? std::string("text")
                 : info.param.front().substr(info.param.front().find_first_not_of('-'));
    });

// What is printed in answer to an option is written, or the tool says it could not be.
class UnpackAnswerToFullDiskTest : public ToolTest,
                                   public ::testing::WithParamInterface<const char*> {};

TEST_P(UnpackAnswerToFullDiskTest, IsStatus2) {
  // Opening /dev/full works, but each write to it fails with ENOSPC, as on a full disk.
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  // An ASSERT, so that the test ends here rather than passing -1 on as a standard output.
  ASSERT_GE(full, 0);
  const ToolRun run = run_with_stdout(TOLVUNPACK_PATH, {GetParam()}, full);
  // The test opened the descriptor and closes it itself, once the run is over.
  close(full);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "tolvunpack: write error on standard output: No space left on device\n");
}

INSTANTIATE_TEST_SUITE_P(
    Options, UnpackAnswerToFullDiskTest, ::testing::Values("--help", "-h", "--version", "-V"),
    [](const auto& info) {
      // The two temporaries are separate strings, so only an index passes between them, not an
      // iterator. "--version" gives "version" and "-V" gives "V", which keeps the names distinct.
      return std::string(info.param).substr(std::string(info.param).find_first_not_of('-'));
    });

}  // namespace
}  // namespace tolv::testing
