// The checker: exact findings on a table of sources, agreement with tolvpack on random sources,
// and the tolvcheck command line through the real executable.
#include "tolv/pack.h"

#include "check_text.h"
#include "finding_text.h"
#include "html_scan.h"
#include "memory_streams.h"
#include "packing.h"
#include "page_cases.h"
#include "told_records.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace tolv::testing {
namespace {

using namespace std::string_literals;

class CollectFindings : public PackEvents {
 public:
  void found(const Finding& finding) override { all.push_back(finding); }
  std::vector<Finding> all;
};

std::vector<Finding> check(const std::string& source, std::size_t chunk = 1 << 20) {
  StringSource in(source, chunk);
  CollectFindings findings;
  EXPECT_TRUE(
      check_source(in, findings, {.kernel = widest_kernel(), .line_ends = line_ends_in(source)}));
  return findings.all;
}

// "2:40 long-row" for each finding.
std::vector<std::string> places(const std::vector<Finding>& findings) {
  std::vector<std::string> out;
  for (const Finding& f : findings) {
    out.push_back(std::to_string(f.place.line) + ":" + std::to_string(f.place.column) + " " +
                  info_of(f.kind).name);
  }
  return out;
}

struct CheckCase {
  const char* name;
  std::string source;
  std::vector<std::string> findings;
};

void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

std::string rows(int count, const std::string& row = "") { return times(count, row + "\n"); }

std::vector<CheckCase> check_cases() {
  const std::string x39 = times(39, "x");
  return {
      // The examples authors meet.
      {"long_row_and_its_line_feed", "Q\n" + x39 + "yz\n", {"2:40 long-row", "2:42 split-line"}},
      {"long_title_line", "P100 " + times(50, "a") + "\nrow\n", {"1:42 split-line"}},
      {"utf8_letter", "Q\ncaf\xC3\xA9\n", {"2:4 high-byte"}},
      // A byte order mark is named for what it is, and the title's next high byte is still told.
      {"byte_order_mark", "\xEF\xBB\xBFP100\nrow\n", {"1:1 bom"}},
      {"byte_order_mark_before_a_letter",
       "\xEF\xBB\xBF\xC3\xA9\nrow\n",
       {"1:1 bom", "1:4 high-byte"}},
      {"byte_order_mark_not_first", "Q\n\xEF\xBB\xBFrow\n", {"2:1 high-byte"}},
      {"separator_after_empty_page", "\n\n`\nK\nM\n", {"1:1 misread-title", "3:1 empty-page"}},
      {"rows_past_24", "A\n" + rows(24) + "extra\nmore\n", {"26:1 extra-row", "27:1 extra-row"}},

      // Each kind, and what is not a finding.
      {"clean_page", "P100 News index\n  AB\nK\n`\nP2\nrow\n", {}},
      {"crlf_line_ends", "P1 News\r\nAB\r\n`\r\nP2\r\n" + x39 + "\r\n", {}},
      {"spaces_past_39", "Q\n" + x39 + " \n", {}},
      {"separators_that_end_nothing", "`\n`\nQ\n`\n`\nR\n", {}},
      {"text_after_cr", "Q\nAB\rCD\n", {"2:3 cut-row"}},  // one byte, one finding
      {"text_after_nul", "Q\nAB" + std::string(1, '\0') + "CD\n", {"2:3 cut-row"}},
      {"only_blanks_after_cr", "Q\nAB\r  \r\n", {"2:3 lone-cr"}},
      {"tab_in_row", "Q\nA\tB\n", {"2:2 control-char"}},
      {"delete_in_row", "Q\nA\x7F\n", {"2:2 control-char"}},
      {"tab_in_title", "Q\tX more\n", {"1:2 control-char"}},
      {"high_byte_in_title", "P\xE9 news\n", {"1:2 high-byte"}},
      {"title_line_starting_with_space", " P100\nAB\n", {"1:1 empty-title"}},
      {"empty_title_line", "\nAB\n", {"1:1 empty-title"}},
      {"one_finding_of_a_kind_per_piece",
       "Q\nA\xC3\xA9\t\t\n",
       {"2:2 high-byte", "2:4 control-char"}},
      {"findings_of_a_piece_in_place_order", "Q\nA\t\xC3\n", {"2:2 control-char", "2:3 high-byte"}},
      {"extra_row_is_only_that",
       "A\n" + rows(24) + "\t\xC3" + x39 + "yz\n",
       {"26:1 extra-row", "26:42 split-line", "26:42 extra-row"}},
      {"bytes_past_39_are_not_stored",
       "Q\n" + x39 + "\xC3\x01\n",
       {"2:40 long-row", "2:42 split-line"}},

      // Line ends of CR alone: told once, at the first CR followed by neither LF nor CR.
      {"lines_that_end_in_cr_alone", "P1 Title\rRow one\rRow two\r`\rP2\rX\r", {"1:9 lone-cr"}},
      {"lone_cr_once_a_file", "Q\nA\r \nC\r \n", {"2:2 lone-cr"}},
      {"crs_that_cut_rows_are_no_lone_crs", "Q\nA\rB\nC\rD\n", {"2:2 cut-row", "3:2 cut-row"}},
      {"cr_at_the_end_of_the_file", "Q\nAB\r", {}},
      {"cr_cr_lf", "Q\nAB\r\r\n", {}},
      {"cr_ending_a_piece_of_41_bytes",
       "Q\n" + times(40, "a") + "\rb\n",
       {"2:40 long-row", "2:41 lone-cr", "2:42 split-line"}},

      // Empty titles: a reader takes the first byte of 0x80 or above among the record's first
      // 41 for the title mark.
      {"empty_title_before_a_blank_run", "\n  AB  CD\nrow1\n", {"1:1 misread-title"}},
      {"empty_title_before_a_high_character",
       "\nCaf\xC3\xA9\n",
       {"1:1 misread-title", "2:4 high-byte"}},
      {"empty_title_waits_for_its_record", "\n\tA  B\n", {"1:1 misread-title", "2:1 control-char"}},
      {"empty_title_and_no_code_in_41_bytes", "\n" + x39 + "\nxx  y\n", {"1:1 empty-title"}},
      {"empty_title_and_no_record", "\n\n`\n", {"1:1 empty-title", "3:1 empty-page"}},
      {"empty_title_settled_at_the_24th_row",
       "\nx\n" + rows(23) + rows(3, "zz"),
       {"1:1 empty-title", "26:1 extra-row", "27:1 extra-row", "28:1 extra-row"}},

      // Rows past the 24th that hold nothing lose nothing.
      {"blank_rows_past_24", "A\n" + rows(24) + "\n   \n  \r\nx\n", {"29:1 extra-row"}},
      {"cr_alone_past_24", "A\n" + rows(24) + "\r", {}},

      // Pieces that start in the middle of a line.
      {"rest_of_a_long_row",
       "Q\n" + times(41, "a") + "bc\rd\n",
       {"2:40 long-row", "2:42 split-line", "2:44 cut-row"}},
      {"long_separator_gives_a_title", "Q\n`" + times(44, "-") + "\nrow\n", {"2:42 split-line"}},
      {"rest_that_is_a_separator", "Q\n" + x39 + "  `\nR\n", {"2:42 split-line"}},

      // The end of the source.
      {"no_final_line_feed", "Q\nA\tB", {"2:2 control-char"}},
      {"last_piece_of_41_bytes", "Q\n" + times(41, "x"), {"2:40 long-row"}},
      {"title_of_41_bytes", times(41, "T") + "\nX\n", {"1:42 split-line"}},
      {"empty_source", "", {}},
  };
}

class CheckTableTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckTableTest, FindsExactlyThese) {
  const CheckCase& c = GetParam();
  EXPECT_EQ(places(check(c.source)), c.findings);
  for (std::size_t chunk : {1, 7}) EXPECT_EQ(places(check(c.source, chunk)), c.findings);
}

INSTANTIATE_TEST_SUITE_P(Sources, CheckTableTest, ::testing::ValuesIn(check_cases()),
                         case_name<::testing::TestParamInfo<CheckCase>>);

// The text says what is lost or misread, quoting it.
// The text form with each finding's line: the lines after the first finding's (of `kind`, where
// given), up to its note.
std::string source_lines(const std::string& source, bool color = false,
                         const std::string& kind = "") {
  StringSink out;
  BufferedSink sink(out, 4096);
  CheckText text(sink, "s.txt", every_kind(), CheckTextOptions{.source = source, .color = color});
  StringSource in(source);
  EXPECT_TRUE(
      check_source(in, text, {.kernel = widest_kernel(), .line_ends = line_ends_in(source)}));
  text.finish();
  sink.flush();
  std::istringstream lines(out.text);
  std::string first, shown;
  while (std::getline(lines, first) && first.find("-W" + kind) == std::string::npos) {
  }
  for (std::string line; std::getline(lines, line) && line.find("note:") == std::string::npos;) {
    shown += line + "\n";
  }
  return shown;
}

struct CaretCase {
  const char* name;
  std::string source;
  std::string shown;      // the first finding's line and caret
  std::string kind = "";  // of the finding shown, where it is not the first
};

void PrintTo(const CaretCase& c, std::ostream* out) { *out << c.name; }

class CaretTest : public ::testing::TestWithParam<CaretCase> {};

TEST_P(CaretTest, ShowsTheLineWithACaret) {
  EXPECT_EQ(source_lines(GetParam().source, false, GetParam().kind), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CaretTest,
    ::testing::ValuesIn(std::vector<CaretCase>{
        // What is dropped, under a caret and tildes; the gutter's number is the line's.
        {"long_row", "Q\n" + times(39, "x") + "yz\n",
         "    2 | " + times(39, "x") + "yz\n      | " + times(39, " ") + "^~\n"},
        // A tab is shown as the findings write it, and what it covers is under tildes.
        {"tab", "Q\n\tab\n", "    2 | \\x09ab\n      | ^~~~\n"},
        // After an escape, the caret stays under its character; a letter is shown as itself.
        {"letter_after_a_tab", "Q\n\t\xC3\xA9\n", "    2 | \\x09\xC3\xA9\n      | ^~~~\n"},
        {"letter", "Q\ncaf\xC3\xA9\n", "    2 | caf\xC3\xA9\n      |    ^\n"},
        // The 39-column limit is marked where the finding is past it.
        {"split_line", "Q\n" + times(39, "x") + "  y\n",
         "    2 | " + times(39, "x") + "  y\n      | " + times(39, " ") + "| ^\n"},
        // A CR LF line end is not shown; an invisible byte order mark is shown as its bytes.
        {"crlf", "Q\r\n\tx\r\n", "    2 | \\x09x\n      | ^~~~\n"},
        {"bom", "\xEF\xBB\xBFQ\n", "    1 | \\xef\\xbb\\xbfQ\n      | ^~~~~~~~~~~~\n"},
        // A long line is shown about its finding.
        {"long_line", "Q\n" + times(300, " ") + "\tb\n",
         "    2 | ..." + times(80, " ") + "\\x09b\n      |    " + times(80, " ") + "^~~~\n",
         "control-char"},
        {"line_number_of_six_digits", "Q\n" + times(100000, "\n") + "\t\n",
         "100002 | \\x09\n       | ^~~~\n"},
    }),
    case_name<::testing::TestParamInfo<CaretCase>>);

// In colour, the place, the severity and the caret as GCC colours them.
TEST(CaretTest, ColoursAsGccDoes) {
  EXPECT_EQ(source_lines("Q\n\tx\n", true), "    2 | \\x09x\n      | \x1b[01;32m^~~~\x1b[m\n");
}

struct TextCase {
  const char* name;
  std::string source;
  std::string text;  // of the source's first finding of the kind the case is named after, or of
                     // its first finding
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

// A line far longer than the room a line starts with, from a name of thousands of bytes (a
// deep path), comes out whole, in colour too, and the lines after it are not disturbed.
TEST(CheckTextTest, LongNameGivesWholeLines) {
  const std::string name = times(300, "long/") + "s.txt";
  const std::string source = "Q\n" + times(39, "x") + "y\n";  // one finding: the "y" is lost
  for (const bool color : {false, true}) {
    StringSink out;
    BufferedSink sink(out, 4096);
    CheckText text(sink, name, every_kind(), CheckTextOptions{.color = color});
    StringSource in(source);
    ASSERT_TRUE(check_source(in, text, {.kernel = widest_kernel(), .line_ends = LineEnds::lf}));
    text.finish();
    sink.flush();
    const std::string start = color ? "\x1b[01m" + name + ":2:40:\x1b[m " : name + ":2:40: ";
    std::istringstream lines(out.text);
    std::string warning, note, rest;
    std::getline(lines, warning);
    std::getline(lines, note);
    EXPECT_TRUE(warning.starts_with(start)) << warning.substr(0, 80);
    EXPECT_TRUE(warning.ends_with("-Wlong-row" + std::string(color ? "\x1b[m" : "") + "]"))
        << warning.substr(warning.size() - 40);
    EXPECT_TRUE(note.starts_with(start)) << note.substr(0, 80);
    EXPECT_NE(note.find("note:"), std::string::npos);
    EXPECT_FALSE(std::getline(lines, rest)) << rest.substr(0, 80);
  }
}

// A finding's line and note go straight into the output's block, a piece at a time: the text is
// the same whether its lines fall within one block, straddle two, or are longer than a block.
TEST(CheckTextTest, SameTextWhateverTheBlock) {
  std::string source = "Q\n";
  for (int page = 0; page < 300; ++page) {
    source += "`\nP" + std::to_string(page) + "\n" + times(45, "w") + "\n";
  }
  const auto text_of = [&](const std::string& name, std::size_t block) {
    StringSink out;
    BufferedSink sink(out, block);
    CheckText text(sink, name, every_kind(), CheckTextOptions{.source = source});
    StringSource in(source);
    EXPECT_TRUE(check_source(in, text, {.kernel = widest_kernel(), .line_ends = LineEnds::lf}));
    text.finish();
    EXPECT_TRUE(sink.flush());
    // Each finding: its line, the source line, the caret and the note.
    EXPECT_EQ(static_cast<std::uint64_t>(std::count(out.text.begin(), out.text.end(), '\n')),
              4 * text.count());
    return out.text;
  };
  for (const std::string& name : {std::string("s.txt"), times(1200, "long/") + "s.txt"}) {
    const std::string whole = text_of(name, 1 << 24);
    ASSERT_GT(whole.size(), 4 * BufferedSink::min_block) << "the lines must cross blocks";
    EXPECT_EQ(text_of(name, BufferedSink::min_block), whole);
  }
}

class FindingTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(FindingTextTest, SaysWhatIsLost) {
  const std::vector<Finding> findings = check(GetParam().source);
  ASSERT_FALSE(findings.empty());
  const auto named = std::find_if(findings.begin(), findings.end(), [](const Finding& f) {
    std::string name = info_of(f.kind).name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name == GetParam().name;
  });
  std::string words;
  append_finding_words(words, named != findings.end() ? *named : findings[0]);
  EXPECT_EQ(words, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FindingTextTest,
    ::testing::ValuesIn(std::vector<TextCase>{
        {"long_row", "Q\n" + times(39, "x") + "y\n", "text past column 39 is dropped: \"y\""},
        {"bom", "\xEF\xBB\xBFP100\n",
         "the file starts with a UTF-8 byte order mark (U+FEFF, bytes ef bb bf), which an editor "
         "adds when it saves \"with BOM\": readers end the first title at its first byte, and "
         "read the rest of the title line as cells"},
        {"cut_row", "Q\nAB\r\"C\\\r\n", "text after a CR is dropped: \"\\x22C\\\\\""},
        {"lone_cr", "Q\nAB\r\n`\rX\n",
         "CR without a line feed: the lines seem to end with CR alone, and tolvpack reads them "
         "as one line"},
        {"misread_title", "\n  AB\n",
         "the page has no title line: its first line is empty; readers take \"\\x02\" from the "
         "page's cells for its title, and misread the rest of the page"},
        // A title forgotten at the start of the line: its words are told, and so is what
        // readers take for the title instead.
        {"misread_title_after_a_blank", "  Headlines\nHeadlines here\n",
         "the page has no title line: its first line starts with a blank, so its title is empty "
         "and \"Headlines\" is dropped; readers take \"Headlines\\x01\" from the page's cells for "
         "its title, and misread the rest of the page"},
        {"empty_title", "\nAB\n",
         "the page has no title line: its first line is empty, and the page gets no title"},
        {"empty_title_after_a_blank", "  P100 News\nAB\n",
         "the page has no title line: its first line starts with a blank, so its title is empty "
         "and \"P100 News\" is dropped, and the page gets no title"},
        {"extra_row", "A\n" + rows(24) + "extra\n",
         "row past the 24th of the page is dropped: \"extra\""},
        {"skip_code", "Q\n\xC3\n",
         "\"\xC3\x83\" (U+00C3, byte c3, read as Latin-1) is not ASCII: readers take it for a skip "
         "code, and the cells after it move"},
        {"utf8_character",
         "Q\n8\xC2\xB0"
         "C\n",
         "\"\xC2\xB0\" (U+00B0, bytes c2 b0) is not ASCII: readers take its first byte for a skip "
         "code, and the cells after it move"},
        {"byte_that_shows_as_nothing", "Q\n\x85\n",
         "byte \"\\x85\" is not ASCII: readers take it for a skip code, and the cells after it "
         "move"},
        {"end_mark", "Q\n\xFF\n",
         "\"\xC3\xBF\" (U+00FF, byte ff, read as Latin-1) is not ASCII: readers take it for an end "
         "mark before the record's end, which makes the record faulty"},
        {"faulty_record", "Q\nA\x80\n",
         "record 1 is faulty (skip of 0 (0x80)): a reader that stops at a faulty record loses it "
         "and every page after it"},
        {"zero_skip", "Q\n\x80\n",
         "byte \"\\x80\" is not ASCII: readers take it for a skip of 0, which makes the record "
         "faulty"},
        {"high_byte_inside_title", "P\xE9X\n",
         "\"\xC3\xA9\" (U+00E9, byte e9, read as Latin-1) in the title is not ASCII: readers end "
         "the title at it"},
        {"high_byte_ending_title", "P\xE9\n",
         "\"\xC3\xA9\" (U+00E9, byte e9, read as Latin-1) in the title is not ASCII: the title "
         "mark hides its bit 7 from readers"},
        {"control_char", "Q\n\t\n", "control character \"\\x09\" is stored as one cell"},
    }),
    case_name<::testing::TestParamInfo<TextCase>>);

TEST(CheckSourceTest, ReadErrorIsReportedAfterTheFindingsBeforeIt) {
  StringSource in("Q\nA\tB\n" + times(100, "row\n"), 8, 60);
  CollectFindings findings;
  EXPECT_FALSE(check_source(in, findings, {.kernel = widest_kernel(), .line_ends = LineEnds::lf}));
  EXPECT_EQ(places(findings.all), std::vector<std::string>{"2:2 control-char"});
}

// Random sources, most of them close to clean, with every trouble mixed in now and then.
std::string random_source(std::mt19937& random) {
  const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::string cells = "ab  cd   ef";
  std::string source;
  const int pages = 1 + pick(4);
  for (int p = 0; p < pages; ++p) {
    if (chance(5)) source += "`\n";
    source += chance(3) ? "" : "P" + std::to_string(pick(1000));
    if (chance(30)) source += " words";
    source += "\n";
    const int row_count = chance(10) ? 22 + pick(6) : pick(10);
    for (int r = 0; r < row_count; ++r) {
      const int length = chance(10) ? pick(46) : pick(37);
      std::string row;
      for (int i = 0; i < length; ++i) row += cells[static_cast<std::size_t>(pick(11))];
      if (!row.empty() && chance(2)) row[static_cast<std::size_t>(pick(length))] = '\t';
      if (chance(2)) row += "\xC3\xA9";
      if (chance(3)) row += "\r";
      if (chance(2)) row += "x";
      source += row + "\n";
    }
    if (p + 1 < pages || chance(50))
      source += chance(5) ? "`" + times(pick(50), "-") + "\n" : "`\n";
  }
  return source;
}

std::string unpack(const std::string& records) {
  StringSource in(records);
  StringSink text;
  CollectFaults faults;
  EXPECT_EQ(decode_pages(in, text, faults, widest_kernel()).status, DecodeResult::Status::ok);
  EXPECT_TRUE(faults.faults.empty());
  return text.text;
}

// The page source that a source says it is when nothing of it is lost: each page's title line
// cut to its first word, its rows without CR and trailing blanks, no blank rows at its end, one
// separator line between pages.
std::string as_written(const std::string& source) {
  std::string out;
  std::string page;
  std::string blank_rows;
  bool in_page = false;
  std::size_t at = 0;
  while (at < source.size()) {
    std::size_t end = source.find('\n', at);
    if (end == std::string::npos) end = source.size();
    const std::string line = source.substr(at, end - at);
    at = end + 1;
    if (line.starts_with("`")) {
      if (in_page) out += (out.empty() ? "" : "`\n") + page;
      in_page = false;
    } else if (!in_page) {
      page = line.substr(0, line.find_first_of(std::string(" \r\0", 3))) + "\n";
      blank_rows.clear();
      in_page = true;
    } else {
      std::string row = line.substr(0, line.find_first_of(std::string("\r\0", 2)));
      row.erase(row.find_last_not_of(' ') + 1);
      if (row.empty()) {
        blank_rows += "\n";
        continue;
      }
      page += blank_rows + row + "\n";
      blank_rows.clear();
    }
  }
  if (in_page) out += (out.empty() ? "" : "`\n") + page;
  return out;
}

// `source` with each line that holds nothing but spaces and CRs given a character first, so that
// no row of it is blank.
std::string without_blank_rows(const std::string& source) {
  std::string out;
  std::size_t at = 0;
  while (at < source.size()) {
    std::size_t end = source.find('\n', at);
    end = end == std::string::npos ? source.size() : end + 1;
    std::string line = source.substr(at, end - at);
    at = end;
    // The rest of a line longer than a piece is a row of its own.
    if (line.size() > 41 && line.find_first_not_of(" \r\n", 41) == std::string::npos) {
      line.insert(41, 1, 'y');
    }
    if (line.find_first_not_of(" \r\n") != std::string::npos) {
      out += line;
      continue;
    }
    // Short enough to stay one piece.
    out += 'x';
    out.append(line, 0, std::min<std::size_t>(line.size() - (line.back() == '\n'), 30));
    if (line.back() == '\n') out += '\n';
  }
  return out;
}

// Every row tolvpack drops loses text, so each is an extra-row finding.
TEST(CheckAgreementTest, ExtraRowsAreTolvpacksDroppedRows) {
  std::mt19937 random(1);
  for (int i = 0; i < 2000; ++i) {
    const std::string source = without_blank_rows(random_source(random));
    PackCollector packed;
    pack_with(source, packed);
    const std::vector<Finding> findings = check(source);
    const auto extra_rows = std::count_if(findings.begin(), findings.end(), [](const Finding& f) {
      return f.kind == FindingKind::extra_row;
    });
    ASSERT_EQ(static_cast<std::size_t>(extra_rows), packed.dropped_rows.size()) << "source " << i;
  }
}

TEST(CheckAgreementTest, SourceWithoutFindingsPacksAndUnpacksToItsOwnRows) {
  std::mt19937 random(2);
  int clean = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string source = random_source(random);
    if (!check(source).empty()) continue;
    ++clean;
    ASSERT_EQ(unpack(pack(source)), as_written(source)) << "source " << i;
  }
  EXPECT_GT(clean, 300);
}

class CollectRecords : public PackEvents {
 public:
  void closed(const RecordClosed& record) override { all.push_back(ToldRecord::of(record)); }
  std::vector<ToldRecord> all;
};

// The checker codes no record but one that may read back otherwise than written: every page it
// tells must read back as the record that tolvpack writes for it does, and every record it codes
// must be that record.
void expect_records_as_packed(const std::string& source) {
  PackCollector packer;
  const std::string records = pack_with(source, packer).records;
  StringSource in(source, 7);
  CollectRecords checker;
  ASSERT_TRUE(
      check_source(in, checker, {.kernel = widest_kernel(), .line_ends = line_ends_in(source)}));
  ASSERT_EQ(checker.all.size(), packer.records.size());
  EXPECT_EQ(read_back_difference(records, checker.all), "");
  std::vector<ReadBackIssue> issues;
  for (const ToldRecord& told : checker.all) {
    if (told.issue) issues.push_back(*told.issue);
  }
  EXPECT_EQ(issues, packer.issues);
}

class CheckRecordsTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(CheckRecordsTest, ReadBackAsThePackedRecords) {
  expect_records_as_packed(GetParam().source);
}

INSTANTIATE_TEST_SUITE_P(Pages, CheckRecordsTest, ::testing::ValuesIn(page_cases()),
                         case_name<::testing::TestParamInfo<PageCase>>);

// Random sources, with blank rows before separators that end nothing, empty titles and bytes of
// 0x80 and above.
TEST(CheckRecordsTest, RandomSourcesReadBackAsThePackedRecords) {
  std::mt19937 random(3);
  for (int i = 0; i < 1500; ++i) {
    std::string source = random_source(random);
    if (i % 3 == 0) {
      // A page that holds nothing yet goes on past a separator, its blank rows dropped.
      source = "\n\n  \n`\n\n" + source + "\n \n`\nx\xE9\n";
    }
    SCOPED_TRACE("source " + std::to_string(i));
    expect_records_as_packed(source);
    if (::testing::Test::HasFailure()) return;
  }
}

// The command line, through the real executable.
class TolvcheckTest : public ToolTest {
 protected:
  ToolRun tolvcheck(const std::vector<std::string>& args) const {
    return run(TOLVCHECK_PATH, args);
  }
};

const char* const usage_hint = "Try 'tolvcheck --help' for more information.\n";

TEST_F(TolvcheckTest, CleanSourceIsStatus0) {
  write_file(path("good.txt"), "P100 News index\n  AB\nK\n");
  const ToolRun run = tolvcheck({"good.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

TEST_F(TolvcheckTest, FindingsAreStatus1InCompilerForm) {
  write_file(path("bad.txt"), "Q\ncaf\xC3\xA9\n\x01\n");
  const ToolRun run = tolvcheck({"bad.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "bad.txt:2:4: error: \"\xC3\xA9\" (U+00E9, bytes c3 a9) is not ASCII: readers take its "
            "first byte for a skip code, and the cells after it move [-Whigh-byte]\n"
            "bad.txt:2:4: note: tolvcheck --fix writes \"e\" for it\n"
            "bad.txt:3:1: warning: control character \"\\x01\" is stored as one cell "
            "[-Wcontrol-char]\n"
            "bad.txt:3:1: note: take it out, unless the display that shows the page reads it as a "
            "code\n");
  EXPECT_EQ(run.err, "tolvcheck: 2 findings (1 error, 1 warning)\n");
}

TEST_F(TolvcheckTest, SilencedKindsAreNeitherPrintedNorCounted) {
  write_file(path("bad.txt"), "Q\nA\tB\n");
  ToolRun run = tolvcheck({"-Wno-control-char", "bad.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  run = tolvcheck({"-Wno-control-char", "-Wcontrol-char", "bad.txt"});
  EXPECT_EQ(run.status, 1);
}

TEST_F(TolvcheckTest, StandardInputIsNamedStdin) {
  const ToolRun run = run_with_input(TOLVCHECK_PATH, {"-"}, "Q\nA\tB\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "<stdin>:2:2: warning: control character \"\\x09\" is stored as one cell "
            "[-Wcontrol-char]\n"
            "<stdin>:2:2: note: tolvcheck --fix writes 7 spaces for the tab, to the next tab stop "
            "(every 8 columns)\n");
}

TEST_F(TolvcheckTest, EveryFileIsCheckedAndTroubleWins) {
  write_file(path("a.txt"), "\nAB\n");
  write_file(path("b.txt"), "Q\nAB\0CD\n"s);
  fs::create_directory(path("dir.txt"));
  const ToolRun run = tolvcheck({"a.txt", "missing.txt", "dir.txt", "b.txt"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out,
            "a.txt:1:1: warning: the page has no title line: its first line is empty, and the page "
            "gets no title [-Wempty-title]\n"
            "a.txt:1:1: note: give the page a title: a word at the start of its first line\n"
            "b.txt:2:3: warning: text after a NUL is dropped: \"CD\" [-Wcut-row]\n"
            "b.txt:2:3: note: tolvcheck --fix writes nothing for the NUL, and the rest of the row "
            "is kept\n");
  EXPECT_EQ(run.err,
            "tolvcheck: cannot open 'missing.txt': No such file or directory\n"
            "tolvcheck: cannot open 'dir.txt': Is a directory\n"
            "tolvcheck: 2 findings (0 errors, 2 warnings)\n");
}

TEST_F(TolvcheckTest, ReadErrorIsStatus2) {
  fs::create_symlink("/proc/self/mem", path("p.txt"));
  const ToolRun run = tolvcheck({"p.txt"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "tolvcheck: p.txt: read error: Input/output error\n");
}

// Standard output is tolvcheck's product: a reader that goes away ends it quietly, as it ends
// grep, even when it was started with SIGPIPE ignored.
TEST_F(TolvcheckTest, EndsQuietlyWhenItsReaderGoesAway) {
  write_file(path("many.txt"), "Q\n" + times(200'000, "A\tB\n"));
  expect_quiet_end_when_reader_goes(TOLVCHECK_PATH, {"many.txt"});
}

struct OptionCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string out_start;
  std::string err;
};

void PrintTo(const OptionCase& c, std::ostream* out) { *out << c.name; }

class TolvcheckOptionTest : public TolvcheckTest,
                            public ::testing::WithParamInterface<OptionCase> {};

TEST_P(TolvcheckOptionTest, Answers) {
  const OptionCase& c = GetParam();
  const ToolRun run = tolvcheck(c.args);
  EXPECT_EQ(run.status, c.status);
  EXPECT_TRUE(run.out.starts_with(c.out_start)) << run.out;
  if (c.out_start.empty()) {
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(run.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Options, TolvcheckOptionTest,
    ::testing::ValuesIn(std::vector<OptionCase>{
        {"help", {"--help"}, 0, "Usage: tolvcheck [OPTION]... FILE...\n", ""},
        {"short_help", {"-h"}, 0, "Usage: tolvcheck [OPTION]... FILE...\n", ""},
        {"version", {"--version"}, 0, "tolvcheck " TOLV_PROJECT_VERSION "\n", ""},
        {"short_version", {"-V"}, 0, "tolvcheck " TOLV_PROJECT_VERSION "\n", ""},
        {"no_file", {}, 2, "", std::string("tolvcheck: no file given\n") + usage_hint},
        {"unknown_option",
         {"--frobnicate", "a.txt"},
         2,
         "",
         std::string("tolvcheck: unknown option '--frobnicate'\n") + usage_hint},
        {"unknown_kind",
         {"-Wno-such-thing", "a.txt"},
         2,
         "",
         std::string("tolvcheck: unknown kind in '-Wno-such-thing'\n") + usage_hint},
        {"kind_apart_from_its_option",
         {"-W", "a.txt"},
         2,
         "",
         std::string("tolvcheck: option '-W' takes its kind joined to it, as in -Wno-long-row: "
                     "'a.txt' is no kind\n") +
             usage_hint},
    }),
    case_name<::testing::TestParamInfo<OptionCase>>);

// tolvcheck --html: what each section of the report holds, through the real executable.
struct ReportSection {
  std::string kind;                   // "page", "unplaced"
  std::vector<std::string> findings;  // "LINE:COLUMN KIND", from the elements' attributes
  std::vector<std::string> lost;      // "ROW: TEXT" for each row beside the screen that lost text
  std::vector<std::string> dropped;   // the rows past the 24th, as shown
  bool unreadable = false;            // the record can't be read back

  bool operator==(const ReportSection&) const = default;
};

void PrintTo(const ReportSection& s, std::ostream* out) {
  *out << s.kind << (s.unreadable ? " unreadable" : "") << " findings {";
  for (const auto& f : s.findings) *out << f << "; ";
  *out << "} lost {";
  for (const auto& l : s.lost) *out << l << "; ";
  *out << "} dropped {";
  for (const auto& d : s.dropped) *out << d << "; ";
  *out << "}";
}

// The text of some HTML, its tags taken out and its escapes read.
std::string html_text(const std::string& html) {
  std::string text = without_tags(html);
  for (const auto& [escaped, plain] : std::vector<std::pair<std::string, std::string>>{
           {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}}) {
    for (std::size_t at; (at = text.find(escaped)) != std::string::npos;) {
      text.replace(at, escaped.size(), plain);
    }
  }
  return text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c != '\n') {
      line += c;
      continue;
    }
    lines.push_back(line);
    line.clear();
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::vector<ReportSection> report_sections(const std::string& html) {
  std::vector<ReportSection> sections;
  const std::string section_start = "<section class=\"";
  for (std::size_t begin = 0; (begin = html.find(section_start, begin)) != std::string::npos;
       ++begin) {
    const std::string kind = *between(html, section_start, "\"", begin);
    if (kind != "page" && kind != "unplaced") continue;
    const std::string body = html.substr(begin, html.find("</section>", begin) - begin);
    ReportSection section{kind, {}, {}, {}, false};
    for (const std::string& finding : pieces(body, "<li class=\"finding\" data-line=", ">")) {
      section.findings.push_back(*between(finding, "data-line=\"", "\"") + ":" +
                                 *between(finding, "data-column=\"", "\"") + " " +
                                 *between(finding, "data-kind=\"", "\""));
    }
    if (const std::size_t lost = body.find("<pre class=\"lost\">\n"); lost != std::string::npos) {
      const std::size_t from = lost + 19;
      const auto rows = lines_of(html_text(body.substr(from, body.find("</pre>", from) - from)));
      for (std::size_t row = 0; row < rows.size(); ++row) {
        if (!rows[row].empty()) section.lost.push_back(std::to_string(row) + ": " + rows[row]);
      }
    }
    if (const std::size_t dropped = body.find("<div class=\"dropped\">");
        dropped != std::string::npos) {
      const std::size_t from = body.find("<pre>\n", dropped) + 6;
      section.dropped = lines_of(html_text(body.substr(from, body.find("</pre>", from) - from)));
    }
    section.unreadable = body.find("class=\"unreadable\"") != std::string::npos;
    sections.push_back(section);
  }
  return sections;
}

struct ReportCase {
  const char* name;
  std::string source;
  std::vector<std::string> options;
  int status;
  std::vector<ReportSection> sections;
};

void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.name; }

ReportSection page(std::vector<std::string> findings, std::vector<std::string> lost = {},
                   std::vector<std::string> dropped = {}) {
  return {"page", std::move(findings), std::move(lost), std::move(dropped), false};
}

std::vector<ReportCase> report_cases() {
  const std::string x39 = times(39, "x");
  const std::string rest = "\xE2\x86\xB3 rest of line ";
  return {
      {"clean_pages", "P1\nAB\n`\nP2\nCD\n", {}, 0, {page({}), page({})}},
      {"long_row", "Q\n" + x39 + "y\n", {}, 1, {page({"2:40 long-row"}, {"0: y"})}},
      {"split_line",
       "Q\n" + times(41, "a") + "bcdef\n",
       {},
       1,
       {page({"2:40 long-row", "2:42 split-line"}, {"0: aa", "1: " + rest + "2"})}},
      {"cut_row", "Q\nAB\rCD\n", {}, 1, {page({"2:3 cut-row"}, {"0: CD"})}},
      {"extra_rows",
       "A\n" + rows(24) + "extra\nmore\n`\nB\n",
       {},
       1,
       {page({"26:1 extra-row", "27:1 extra-row"}, {}, {"extra", "more"}), page({})}},
      {"empty_page_goes_on",
       "\n\n`\nK\nM\n",
       {},
       1,
       {{"page", {"1:1 misread-title", "3:1 empty-page"}, {}, {}, true}}},
      {"findings_of_a_separator_go_with_the_page_it_ends",
       "Q\nA\n`" + times(44, "-") + "\nrow\n",
       {},
       1,
       {page({}), page({"3:42 split-line"})}},
      {"trailing_page_in_no_record",
       "P1\nA\n`\n\n  \rzz\n",
       {},
       1,
       {page({}), {"unplaced", {"4:1 empty-title", "5:3 cut-row"}, {}, {}, false}}},
      {"silenced_kind",
       "Q\n" + x39 + "y\nA\tB\n",
       {"-Wno-long-row"},
       1,
       {page({"3:2 control-char"}, {"0: y"})}},
      {"record_that_cant_be_read_back",
       "Q\nA\xFF"
       "B\n`\nR\nok\n",
       {},
       1,
       {{"page", {"2:2 high-byte", "2:2 faulty-record"}, {}, {}, true}, page({})}},
  };
}

class TolvcheckReportTest : public TolvcheckTest,
                            public ::testing::WithParamInterface<ReportCase> {};

TEST_P(TolvcheckReportTest, ShowsEveryFindingAtItsPage) {
  const ReportCase& c = GetParam();
  write_file(path("pages.txt"), c.source);
  std::vector<std::string> args = c.options;
  args.insert(args.begin(), "--html");
  args.push_back("pages.txt");
  const ToolRun run = tolvcheck(args);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.out.starts_with("<!DOCTYPE html>\n"));
  EXPECT_TRUE(run.out.ends_with("</body>\n</html>\n"));
  EXPECT_EQ(report_sections(run.out), c.sections);
}

INSTANTIATE_TEST_SUITE_P(Sources, TolvcheckReportTest, ::testing::ValuesIn(report_cases()),
                         case_name<::testing::TestParamInfo<ReportCase>>);

// The words of a title line that starts with a blank are shown as lost, at their page; an empty
// title line has none to show.
TEST_F(TolvcheckReportTest, ForgottenTitleWordsAreLost) {
  write_file(path("pages.txt"), "  Headlines\nHeadlines here\n`\n\nAB\n");
  const ToolRun run = tolvcheck({"--html", "pages.txt"});
  EXPECT_EQ(run.status, 1);
  const std::string lost = "its words are dropped: <del>";
  ASSERT_NE(run.out.find(lost + "Headlines</del>"), std::string::npos);
  EXPECT_EQ(run.out.find(lost), run.out.rfind(lost));
}

// The grid of each page is tolvunpack's, for the same records.
TEST_F(TolvcheckReportTest, GridsAreThePreviewsGrids) {
  std::mt19937 random(6);
  const std::string source = random_source(random) + random_source(random);
  write_file(path("pages.txt"), source);
  write_file(path("pages.bin"), pack(source));
  const ToolRun report = tolvcheck({"--html", "pages.txt"});
  const ToolRun preview = run(TOLVUNPACK_PATH, {"--html", "pages.bin"});
  ASSERT_EQ(preview.status, 0);
  const std::vector<std::string> want = pieces(preview.out, "<pre class=\"grid\">", "</pre>");
  const std::vector<std::string> got = pieces(report.out, "<pre class=\"grid\">", "</pre>");
  EXPECT_GT(want.size(), 1u);
  EXPECT_EQ(got, want);
}

// Output that can't be written, in either form, and an answer to an option: status 2, with the
// reason.
TEST_F(TolvcheckTest, FullDiskIsStatus2WithTheReason) {
  write_file(path("bad.txt"), "Q\ncaf\xC3\xA9\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"bad.txt"}, std::vector<std::string>{"--html", "bad.txt"},
        std::vector<std::string>{"--help"}, std::vector<std::string>{"-V"}}) {
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    const ToolRun run = run_with_stdout(TOLVCHECK_PATH, args, full);
    close(full);
    EXPECT_EQ(run.status, 2) << args.front();
    EXPECT_EQ(run.err, "tolvcheck: write error on standard output: No space left on device\n")
        << args.front();
  }
}

TEST_F(TolvcheckReportTest, OneFileOnly) {
  const ToolRun run = tolvcheck({"--html", "a.txt", "b.txt"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, std::string("tolvcheck: --html reports on one file\n") + usage_hint);
}

TEST_F(TolvcheckReportTest, ReadErrorIsStatus2AndTheDocumentIsClosed) {
  fs::create_symlink("/proc/self/mem", path("p.txt"));
  const ToolRun run = tolvcheck({"--html", "p.txt"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "tolvcheck: p.txt: read error: Input/output error\n");
  EXPECT_TRUE(run.out.ends_with("</body>\n</html>\n"));
}

}  // namespace
}  // namespace tolv::testing
