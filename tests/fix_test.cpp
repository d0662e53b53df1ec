// tolvcheck's fixes: the exact bytes each fix writes, safe and unsafe; on random sources, that a
// fixed source has nothing left that a safe fix covers, is its own fix, and keeps its pages and
// rows; and --fix, --diff and --fixits through the real executable.
#include "tolv/fix.h"
#include "check_text.h"
#include "memory_streams.h"
#include "packing.h"
#include "page_cases.h"
#include "tolv/forms.h"
#include "tolv/pack.h"
#include "tolv/records.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace tolv::testing {
namespace {

using namespace std::string_literals;

// `source` with its fixes made, as tolvcheck --fix makes them (with --unsafe-fixes for
// Fixes::all).
std::string fixed(const std::string& source, Fixes fixes = Fixes::safe) {
  // Only the text is kept here; notes() and safe_edits() make the same call for its list of edits.
  return fix_source(source, {.kernel = widest_kernel(), .fixes = fixes}).text;
}

std::string fixed_all(const std::string& source) { return fixed(source, Fixes::all); }

// An empty `unsafe` stands for "the same as safe", so a table row gives a second text only where
// the unsafe fixes go further than the safe ones.
struct FixCase {
  const char* name;
  std::string source;
  std::string safe;    // fixed with the safe fixes
  std::string unsafe;  // fixed with them all; the safe form where empty
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FixCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const FixCase& c, std::ostream* out) { *out << c.name; }

class FixTableTest : public ::testing::TestWithParam<FixCase> {};

TEST_P(FixTableTest, WritesExactlyThese) {
  const FixCase& c = GetParam();
  EXPECT_EQ(fixed(c.source), c.safe);
  EXPECT_EQ(fixed_all(c.source), c.unsafe.empty() ? c.safe : c.unsafe);
}

// The safe half starts from the expected text of the table, so it holds on its own even when
// WritesExactlyThese fails; the other half starts from what the fixes really made of the source.
TEST_P(FixTableTest, FixingAFixedSourceChangesNothing) {
  const FixCase& c = GetParam();
  EXPECT_EQ(fixed(c.safe), c.safe);
  const std::string all = fixed_all(c.source);
  EXPECT_EQ(fixed(all, Fixes::all), all);
}

// Long enough that a tab before it matters: a tab and 35 letters are 36 bytes and fit in a row,
// but 8 spaces and 35 letters are 43 columns, 4 past the last one kept. The unsafe fix therefore
// leaves 31 letters after the indent and carries 4 to the next row.
const std::string x35 = times(35, "x");

// Literals are split after some escapes, as in "8\xC2\xB0" "C", because a hex escape takes every
// hex digit that follows it; the suffix s keeps the bytes after a NUL. Tab widths count what the
// fix has already written: "Caf\xC3\xA9" is 5 bytes but becomes 4, so its tab gives 4 spaces, not
// 3. Nine times "word " and "end" are 48 columns: eight words with their blanks between make
// exactly 39, the blank at column 40 goes, and "word end" is the next row. In extra_rows_stay the
// letter is in row 25, past the 24 of a page, and even the unsafe fixes leave it.
INSTANTIATE_TEST_SUITE_P(
    Sources, FixTableTest,
    ::testing::ValuesIn(std::vector<FixCase>{
        // Tabs become spaces to the next tab stop, counted in the fixed line's bytes.
        {"tab_first", "Q\n\tA\n", "Q\n        A\n", ""},
        {"tab_after_three", "Q\nabc\tX\n", "Q\nabc     X\n", ""},
        {"tab_after_a_character_made_ascii", "Q\nCaf\xC3\xA9\tX\n", "Q\nCafe    X\n", ""},
        {"tabs_in_a_row", "Q\n\t\tZ\n", "Q\n                Z\n", ""},
        // Characters of 0x80 and above: UTF-8 where the bytes are, else Latin-1.
        {"utf8_letters", "Q\n\xC3\xA9\xC3\xBC\xC3\xA7\xC3\xA5\xC3\x9F\xC3\xA6\xC5\x93\xC3\xB8\n",
         "Q\neucassaeoeo\n", ""},
        {"utf8_typography",
         "Q\n\xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\x98s\xE2\x80\x99 a\xE2\x80\x93"
         "b\xE2\x80\x94"
         "c\xE2\x80\xA6 d\xC2\xA0"
         "e\n",
         "Q\n\"q\" 's' a-b-c... d e\n", ""},
        {"latin1", "Q\nCaf\xE9 \xDF\xE6\n", "Q\nCafe ssae\n", ""},
        // A letter without an ASCII form is kept by the safe fixes: "?" would lose it.
        {"no_ascii_form", "Q\n\xE2\x98\x83 snow\n", "Q\n\xE2\x98\x83 snow\n", "Q\n? snow\n"},
        {"non_latin_scripts",
         "Q\n\xD0\x9F\xD1\x80\xD0\xB8 \xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x98\x80\tx\n",
         "Q\n\xD0\x9F\xD1\x80\xD0\xB8 \xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x98\x80      x\n",
         "Q\n??? ?? ?        x\n"},
        {"character_in_the_title", "P\xC3\xA9 News\nx\n", "Pe News\nx\n", ""},
        {"degree_sign",
         "Q\n8\xC2\xB0"
         "C\n",
         "Q\n8oC\n", ""},
        // Line ends: CR alone everywhere, or a CR or NUL that cuts a row.
        {"lines_that_end_in_cr_alone", "P1 Title\rRow\x09one\r`\rP2\rX\r",
         "P1 Title\nRow     one\n`\nP2\nX\n", ""},
        {"nul_that_cuts_a_row", "Q\nAB\0CD\n"s, "Q\nABCD\n", ""},
        {"lone_cr_in_a_row", "Q\nAB\rCD\n", "Q\nABCD\n", ""},
        {"cr_lf_stays", "Q\r\nA\tB\r\n", "Q\r\nA       B\r\n", ""},
        {"nul_before_the_line_end_stays", "Q\nAB\0\n"s, "Q\nAB\0\n"s, ""},
        // What moves rows is an unsafe fix: a tab that would push text past column 39, a
        // character in a line past 41 bytes, a row past column 39.
        {"tab_that_would_push_text_out", "Q\n\t" + x35 + "\n", "Q\n\t" + x35 + "\n",
         "Q\n        " + times(31, "x") + "\n        " + times(4, "x") + "\n"},
        {"byte_order_mark_taken_out", "\xEF\xBB\xBFP100\nrow\n", "P100\nrow\n", ""},
        {"zero_width_no_break_space_inside_taken_out", "Q\n\xEF\xBB\xBFrow\n", "Q\nrow\n", ""},
        {"wrapped_row_keeps_its_indent", "Q\n  Schools to stay open during the holiday period\n",
         "Q\n  Schools to stay open during the holiday period\n",
         "Q\n  Schools to stay open during the\n  holiday period\n"},
        {"indent_that_leaves_no_room_is_not_kept",
         "Q\n" + times(20, " ") + times(10, "a") + " " + times(30, "b") + "\n",
         "Q\n" + times(20, " ") + times(10, "a") + " " + times(30, "b") + "\n",
         "Q\n" + times(20, " ") + times(10, "a") + "\n" + times(30, "b") + "\n"},
        {"row_past_39_with_blanks", "Q\n" + times(9, "word ") + "end\n",
         "Q\n" + times(9, "word ") + "end\n", "Q\n" + times(7, "word ") + "word\nword end\n"},
        {"row_past_39_in_a_source_of_cr_lf_lines", "Q\r\n" + times(9, "word ") + "end\r\n",
         "Q\r\n" + times(9, "word ") + "end\r\n",
         "Q\r\n" + times(7, "word ") + "word\r\nword end\r\n"},
        {"row_past_39_without_a_blank", "Q\n" + times(45, "z") + "\n",
         "Q\n" + times(45, "z") + "\n", "Q\n" + times(39, "z") + "\n" + times(6, "z") + "\n"},
        {"character_in_a_split_line", "Q\n" + times(42, "a") + "\xC3\xA9\n",
         "Q\n" + times(42, "a") + "\xC3\xA9\n", "Q\n" + times(39, "a") + "\naaae\n"},
        {"title_that_a_fix_would_cut", "P\xC2\xA0X\nrow\n", "P\xC2\xA0X\nrow\n", "P X\nrow\n"},
        // In a page that holds nothing yet, whether a row holds a character decides whether the
        // next separator ends the page: a fix that would change it is unsafe.
        {"nul_that_would_give_an_empty_page_a_character", "\n\0X\n`\nP2\nx\n"s,
         "\n\0X\n`\nP2\nx\n"s, "\nX\n`\nP2\nx\n"},
        {"tab_that_is_all_an_empty_page_holds", "\n\t\n`\nP2\nx\n", "\n\t\n`\nP2\nx\n",
         "\n        \n`\nP2\nx\n"},
        {"tab_in_a_page_that_holds_a_character", "\nA\n\t\n`\nP2\n", "\nA\n        \n`\nP2\n", ""},
        // Nothing to fix.
        {"clean", "P100 News\n  AB\n`\nP2\nx\n", "P100 News\n  AB\n`\nP2\nx\n", ""},
        {"extra_rows_stay", "A\n" + times(24, "\n") + "\xC3\xA9\n",
         "A\n" + times(24, "\n") + "\xC3\xA9\n", ""},
    }),
    case_name<::testing::TestParamInfo<FixCase>>);

// What tolvcheck says of how each finding is fixed: its note lines, and the fix-it hints of the
// safe fixes.
std::string notes(const std::string& source, Fixes fixes = Fixes::safe) {
  // The source is read twice: fix_source() works out the edits that become the fix-it lines, then
  // check_source() reports the findings with their notes into `text`. Both are given the same
  // `fixes`, so that notes and hints speak of the same run.
  StringSink out;
  BufferedSink sink(out, 4096);
  // Declared before `text`, which is handed the address of its edits: the edits have to live as
  // long as the reporter that prints them.
  const FixedSource fixits = fix_source(source, {.kernel = widest_kernel(), .fixes = fixes});
  const KindSet all = every_kind();
  CheckText text(sink, "s.txt", all, CheckTextOptions{.fixits = &fixits.edits});
  StringSource in(source);
  // EXPECT and not ASSERT, as a failed ASSERT returns without a value, which a function that
  // returns a string can't do.
  EXPECT_TRUE(check_source(
      in, text, {.kernel = widest_kernel(), .line_ends = line_ends_in(source), .noted = fixes}));
  // The order matters: finish() first, so that the reporter has written its last lines into the
  // sink, then flush(), as up to 4096 bytes may still wait in the buffer. Only after both is
  // out.text whole.
  text.finish();
  sink.flush();
  std::istringstream lines(out.text);
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    // The lines of the findings themselves are dropped, so the table holds only advice and hints.
    // The rfind() from position 0 asks whether the line starts with "fix-it:".
    if (line.find(": note: ") != std::string::npos || line.rfind("fix-it:", 0) == 0) {
      kept += line + "\n";
    }
  }
  return kept;
}

// `notes` is what notes() returns with the safe fixes: the lines kept, in the order of the output,
// each with its line feed.
struct NoteCase {
  const char* name;
  std::string source;
  std::string notes;
};

void PrintTo(const NoteCase& c, std::ostream* out) { *out << c.name; }

class NoteTableTest : public ::testing::TestWithParam<NoteCase> {};

TEST_P(NoteTableTest, SaysHowEachFindingIsFixed) {
  EXPECT_EQ(notes(GetParam().source), GetParam().notes);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, NoteTableTest,
    ::testing::ValuesIn(std::vector<NoteCase>{
        {"tab", "Q\nab\tX\n",
         "s.txt:2:3: note: tolvcheck --fix writes 6 spaces for the tab, to the next tab stop "
         "(every 8 columns)\n"
         "fix-it:\"s.txt\":{2:3-2:4}:\"      \"\n"},
        {"tab_that_would_push_text_out", "Q\n\t" + x35 + "\n",
         "s.txt:2:1: note: tolvcheck --fix --unsafe-fixes (as the fix would move text to another "
         "row or page) writes 8 spaces for the tab, to the next tab stop (every 8 columns)\n"},
        {"utf8_character",
         "Q\n8\xC2\xB0"
         "C\n",
         "s.txt:2:2: note: tolvcheck --fix writes \"o\" for it\n"
         "fix-it:\"s.txt\":{2:2-2:4}:\"o\"\n"},
        {"character_without_an_ascii_form", "Q\n\xE2\x98\x83\n",
         "s.txt:2:1: note: it has no ASCII form: write it in ASCII yourself; tolvcheck --fix "
         "--unsafe-fixes writes \"?\" for it, and the letter is lost\n"},
        {"blank_that_would_end_the_title", "P\xC2\xA0X\nrow\n",
         "s.txt:1:2: note: tolvcheck --fix --unsafe-fixes (as the title, fixed, would end "
         "elsewhere) writes 1 space for it\n"},
        {"nul_that_cuts_a_row", "Q\nAB\0CD\n"s,
         "s.txt:2:3: note: tolvcheck --fix writes nothing for the NUL, and the rest of the row is "
         "kept\n"
         "fix-it:\"s.txt\":{2:3-2:4}:\"\"\n"},
        {"lines_that_end_in_cr_alone", "P1\rRow\r",
         "s.txt:1:3: note: tolvcheck --fix writes a line feed for each CR, as the lines seem to "
         "end with CR alone\n"
         "fix-it:\"s.txt\":{1:3-1:4}:\"\\n\"\n"
         "fix-it:\"s.txt\":{1:7-1:8}:\"\\n\"\n"},
        {"control_character",
         "Q\nA\x01"
         "B\n",
         "s.txt:2:2: note: take it out, unless the display that shows the page reads it as a "
         "code\n"},
        {"row_past_39_with_blanks", "Q\n" + times(9, "word ") + "end\n",
         "s.txt:2:41: note: wrap the row at column 39, from \"word\" on; tolvcheck --fix "
         "--unsafe-fixes does\n"
         "s.txt:2:42: note: wrap the line at column 39; tolvcheck --fix --unsafe-fixes wraps "
         "rows\n"},
        {"row_past_39_with_only_leading_blanks", "Q\n " + times(39, "-") + "\n",
         "s.txt:2:40: note: the row has no blank to wrap it at: shorten it to 39 columns; "
         "tolvcheck --fix --unsafe-fixes cuts it there\n"},
        {"page_past_24_rows", "Q\n" + times(24, "r\n") + "extra\n",
         "s.txt:26:1: note: move the rows from line 26 on to a page of their own: a separator "
         "line, then a title line\n"},
        {"empty_title", "\nrow\n",
         "s.txt:1:1: note: give the page a title: a word at the start of its first line\n"},
    }),
    case_name<::testing::TestParamInfo<NoteCase>>);

// What tolvcheck finds.
std::vector<Finding> findings_of(const std::string& source) {
  // Keeps a copy of each finding in the order reported, as found() is lent a reference for the
  // length of the call. The other events are left to the base class.
  class Collect : public PackEvents {
   public:
    void found(const Finding& f) override { all.push_back(f); }
    std::vector<Finding> all;
  } collect;
  StringSource in(source);
  // The line ends are worked out from the whole source beforehand, as in notes(), so that both
  // look at a source of CR lines in the same way.
  check_source(in, collect, {.kernel = widest_kernel(), .line_ends = line_ends_in(source)});
  return collect.all;
}

// What tolvcheck finds that a safe fix covers: a finding whose fix is a safe edit.
std::vector<Finding> safely_fixable(const std::string& source) {
  std::vector<Finding> all = findings_of(source);
  // has_edit is asked first: the safety of an edit means something only where the finding has one.
  std::erase_if(all, [](const Finding& f) { return !f.has_edit || f.edit.safety != Safety::safe; });
  return all;
}

// Each page's number of row lines, as tolvpack reads the source: its pieces, lines of at most 41
// bytes; a separator that ends a page that holds a byte; the first piece of a page its title.
std::vector<int> rows_per_page(const std::string& source) {
  // A small reader of its own, so that the random test doesn't measure the fixes with the code
  // they are built on. `titled` says that the page's first piece has been read, `holds` that the
  // page has a character to show; both go back to false only when a separator ends the page.
  std::vector<int> pages;
  bool titled = false;
  bool holds = false;
  int rows = 0;
  for (std::size_t at = 0; at < source.size();) {
    const std::size_t line_end = source.find('\n', at);
    // A piece ends after its line feed or after 41 bytes, whichever comes first. A line of 45
    // letters is 46 bytes with its line feed, so it is read as pieces of 41 and 5 and counts as
    // two rows.
    const std::size_t end =
        std::min(line_end == std::string::npos ? source.size() : line_end + 1, at + 41);
    const std::string piece = source.substr(at, end - at);
    at = end;
    // The set of cutting characters is given its length of 3, or the NUL in it would end it. What
    // follows the first of them in a piece is not shown, and so can't make a page hold a
    // character.
    const std::string text = piece.substr(0, piece.find_first_of(std::string("\r\n\0", 3)));
    if (piece[0] == '`') {
      // The separator of a page that holds nothing is passed over, and the page goes on with its
      // title and row count. So "\n\0X\n`\nP2\nx\n" is one page of 3 rows; with the NUL taken out,
      // X counts, the separator ends the page, and the result is two pages of 1 row each. This is
      // why that fix is unsafe.
      if (!holds) continue;
      pages.push_back(rows);
      titled = holds = false;
      rows = 0;
    } else if (!titled) {
      titled = true;
      // A title that begins with a blank counts as empty, whatever follows the blank.
      holds = !text.empty() && text[0] != ' ';
    } else {
      ++rows;
      // Only the first 39 columns can make a page hold something: text past them is dropped.
      // Anything but a blank counts, a tab too, so turning a lone tab into spaces can empty a
      // page.
      holds = holds || text.substr(0, 39).find_first_not_of(' ') != std::string::npos;
    }
  }
  // The last page needs no separator after it, but one that holds nothing is no page.
  if (holds) pages.push_back(rows);
  return pages;
}

// Random sources with every kind of trouble a fix meets.
std::string random_source(std::mt19937& random) {
  // Gives 0 to n - 1. The sources depend on nothing but the seed and the order of the calls, so
  // the round printed by SCOPED_TRACE leads back to the same source on the next run; an added or
  // moved call changes all the sources after it.
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // Whole UTF-8 characters stand beside single high bytes, and neighbours may join: \xE9 followed
  // by \x80 twice is a valid character of three bytes. The NUL is built with a count, as the
  // literal "\0" would give an empty string. The 14 entries are the 14 of the pick() below: change
  // both together.
  const std::vector<std::string> bits = {
      "ab",           " ",    "  ",   "cd",   "\t", "\xC3\xA9",
      "\xE2\x80\x94", "\xE9", "\xDF", "\x80", "\r", std::string(1, '\0'),
      "\xE2\x98\x83", "x"};
  std::string source;
  for (int page = 0, pages = 1 + pick(4); page < pages; ++page) {
    // Some pages hold little, and have no title: whether one of their rows holds a character
    // decides where the page ends.
    const bool sparse = pick(3) == 0;
    const bool titled = sparse ? pick(2) == 0 : pick(10) != 0;
    source += titled ? "P" + std::to_string(pick(100)) + (pick(5) == 0 ? "\xC3\xA9" : "") : "";
    source += "\n";
    // Up to 26 rows, so that some pages run past the 24 that fit.
    for (int row = 0, rows = pick(27); row < rows; ++row) {
      // In a sparse page pick(5) / 4 is 1 for one value in five and 0 for the others, so most rows
      // are empty and the rest hold a single bit. Elsewhere a row has up to 11 bits of at most 3
      // bytes, 33 bytes in all: such a row passes column 39 only when its tabs are widened.
      const int n = sparse ? pick(5) / 4 : pick(12);
      for (int i = 0; i < n; ++i) source += bits[static_cast<std::size_t>(pick(14))];
      source += "\n";
    }
    source += "`\n";
  }
  return source;
}

TEST(FixRandomTest, FixedSourcesHaveNothingSafeLeftAreTheirOwnFixAndKeepTheirRows) {
  // A fixed seed, so that every run tries the same 1500 sources.
  std::mt19937 random(30);
  int changed = 0;
  for (int round = 0; round < 1500; ++round) {
    const std::string source = random_source(random);
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string once = fixed(source);
    ASSERT_TRUE(safely_fixable(once).empty());
    ASSERT_EQ(fixed(once), once);
    // Asked of the safe fixes only: the unsafe ones may wrap rows and so add some, or change where
    // a page ends.
    ASSERT_EQ(rows_per_page(once), rows_per_page(source));
    const std::string all = fixed_all(source);
    ASSERT_EQ(fixed(all, Fixes::all), all);
    changed += once != source;
    // A finding is at the first high byte of its row: where that one has no ASCII form, the
    // later ones may still be fixed.
    const std::vector<Finding> found = findings_of(source);
    const bool first_has_no_form = std::any_of(found.begin(), found.end(), [](const Finding& f) {
      return f.kind == FindingKind::high_byte && f.stand_in;
    });
    // The other direction: where the check offers no safe fix, --fix may not change a byte.
    // Without it a fix could be made that no finding tells of.
    if (safely_fixable(source).empty() && !first_has_no_form) {
      ASSERT_EQ(once, source);
    }
  }
  // Guards against a test that passes for nothing: if random_source() came to make sources with
  // little to fix, the checks above would hold without trying the fixes.
  EXPECT_GT(changed, 500);
}

// The command line.
class FixCliTest : public ToolTest {
 protected:
  // The arguments name files relative to the test's own directory, the one path() leads to, so the
  // messages expected below hold "a.txt" and no longer path.
  ToolRun tolvcheck(const std::vector<std::string>& args, const ChildSetup& setup = {}) const {
    return run(TOLVCHECK_PATH, args, setup);
  }
};

// The status tells what is left after the fixes: 0 for nothing, 1 for findings, 2 in the tests
// below where the run itself fails. The accented letter and the tab are the 2 fixes. The 45
// letters need an unsafe one: the first 41 bytes are read as a row, of which columns 40 and 41 are
// the dropped "zz", and the other 4 letters as a line of their own.
TEST_F(FixCliTest, FixWritesTheFileAndReportsWhatIsLeft) {
  write_file(path("a.txt"), "Q\nCaf\xC3\xA9\tx\n" + times(45, "z") + "\n");
  const ToolRun run = tolvcheck({"--fix", "a.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(read_file(path("a.txt")), "Q\nCafe    x\n" + times(45, "z") + "\n");
  EXPECT_EQ(run.out,
            "a.txt:3:40: warning: text past column 39 is dropped: \"zz\" [-Wlong-row]\n"
            "a.txt:3:40: note: the row has no blank to wrap it at: shorten it to 39 columns; "
            "tolvcheck --fix --unsafe-fixes cuts it there\n"
            "a.txt:3:42: warning: line longer than 41 bytes: its rest is read as a line of "
            "its own [-Wsplit-line]\n"
            "a.txt:3:42: note: wrap the line at column 39; tolvcheck --fix --unsafe-fixes "
            "wraps rows\n");
  EXPECT_EQ(run.err,
            "tolvcheck: a.txt: 2 fixes made\n"
            "tolvcheck: 2 findings (0 errors, 2 warnings) left\n");
  // Runs on the file as the first run left it. One wrap at column 39 settles both findings, so 1
  // fix is counted and the status is 0.
  const ToolRun unsafe = tolvcheck({"--fix", "--unsafe-fixes", "a.txt"});
  EXPECT_EQ(unsafe.status, 0);
  EXPECT_EQ(read_file(path("a.txt")),
            "Q\nCafe    x\n" + times(39, "z") + "\n" + times(6, "z") + "\n");
  EXPECT_EQ(unsafe.err, "tolvcheck: a.txt: 1 fix made\n");
}

TEST_F(FixCliTest, NothingToFixLeavesTheFileUntouched) {
  write_file(path("a.txt"), "P1\nrow\n");
  struct stat before {};
  stat(path("a.txt").c_str(), &before);
  const ToolRun run = tolvcheck({"--fix", "a.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "tolvcheck: a.txt: nothing to fix\n");
  struct stat after {};
  stat(path("a.txt").c_str(), &after);
  // A new file renamed over the old one would change the inode, and the same bytes written in
  // place would change the time of modification, so both are compared.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

TEST_F(FixCliTest, FixKeepsLinksAndTheModeAndLeavesNothingElse) {
  write_file(path("real.txt"), "Q\nA\tB\n");
  // A mode unlike the one a new file commonly gets, so that a fixed file made anew without copying
  // the mode would show.
  chmod(path("real.txt").c_str(), 0640);
  fs::create_symlink("real.txt", path("link.txt"));
  EXPECT_EQ(tolvcheck({"--fix", "link.txt"}).status, 0);
  // The fix is asked for through the link: it has to reach real.txt and leave the link a link,
  // where a plain rename onto link.txt would put a regular file in its place. The listing at the
  // end shows that no temporary file stays behind.
  EXPECT_TRUE(fs::is_symlink(path("link.txt")));
  EXPECT_EQ(read_file(path("real.txt")), "Q\nA       B\n");
  struct stat info {};
  stat(path("real.txt").c_str(), &info);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(listing(), (std::vector<std::string>{"link.txt", "real.txt"}));
}

// A write that fails leaves the file as it was, as tolvpack leaves its output.
TEST_F(FixCliTest, FailedWriteLeavesTheFileAsItWas) {
  // 20000 lines of 4 bytes, which grow to 10 bytes each when the tab becomes 7 spaces: about
  // 200000 bytes to write, far past the limit of 65536 set below.
  const std::string source = "Q\n" + times(20000, "A\tB\n");
  write_file(path("a.txt"), source);
  // The limit is set through the child's setup, so that it doesn't bind the test program, which
  // has files of its own to write. SIGXFSZ would end the process by default; ignored, it lets the
  // write fail with "File too large", an error that tolvcheck can report.
  const ToolRun run = tolvcheck({"--fix", "a.txt"}, [] {
    const rlimit limit{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_IGN);
  });
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "tolvcheck: a.txt: not fixed: write error: File too large; it is left as it was\n");
  EXPECT_EQ(read_file(path("a.txt")), source);
  // No half-written file is left beside the source either.
  EXPECT_EQ(listing(), (std::vector<std::string>{"a.txt"}));
}

// Standard output carries the fixed text here, so the findings go to standard error, whereas with
// a named file they go to standard output. The control character has no fix: it passes through
// unchanged and makes the status 1.
TEST_F(FixCliTest, StandardInputIsFixedToStandardOutput) {
  const ToolRun run = run_with_input(TOLVCHECK_PATH, {"--fix", "-"}, "Q\nCaf\xC3\xA9\n\x01\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Q\nCafe\n\x01\n");
  EXPECT_EQ(run.err,
            "tolvcheck: <stdin>: 1 fix made\n"
            "<stdin>:3:1: warning: control character \"\\x01\" is stored as one cell "
            "[-Wcontrol-char]\n"
            "<stdin>:3:1: note: take it out, unless the display that shows the page reads it as a "
            "code\n"
            "tolvcheck: 1 finding (0 errors, 1 warning) left\n");
}

TEST_F(FixCliTest, DiffShowsTheFixesAndWritesNothing) {
  const std::string source = "Q\n1\n2\n3\n4\nCaf\xC3\xA9\n6\n7\n8\n9\n10\n11\n12\n\t13\n";
  write_file(path("a.txt"), source);
  const ToolRun run = tolvcheck({"--diff", "a.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "--- a.txt\n+++ a.txt\n"
            "@@ -3,7 +3,7 @@\n 2\n 3\n 4\n-Caf\xC3\xA9\n+Cafe\n 6\n 7\n 8\n"
            "@@ -11,4 +11,4 @@\n 10\n 11\n 12\n-\t13\n+        13\n");
  EXPECT_EQ(read_file(path("a.txt")), source);
  write_file(path("clean.txt"), "P1\nrow");
  const ToolRun clean = tolvcheck({"--diff", "clean.txt"});
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.out, "");
}

// Two lines become three, hence -1,2 +1,3. The source ends without a line feed and the fixed text
// does too, so the marker follows the last line of both sides.
TEST_F(FixCliTest, DiffOfALineThatGrowsAndOfALastLineWithoutItsLineFeed) {
  write_file(path("a.txt"), "Q\n" + times(9, "word ") + "end");
  const ToolRun run = tolvcheck({"--diff", "--unsafe-fixes", "a.txt"});
  EXPECT_EQ(run.out, "--- a.txt\n+++ a.txt\n@@ -1,2 +1,3 @@\n Q\n-" + times(9, "word ") +
                         "end\n\\ No newline at end of file\n+" + times(7, "word ") +
                         "word\n+word end\n\\ No newline at end of file\n");
}

// The three changed lines are neighbours, so all the removed lines come first and then all the
// added ones, not in pairs. The last of them is wrapped after "noon", at 37 columns, as "until"
// would take it to 43; this makes 6 lines of 5.
TEST_F(FixCliTest, DiffWritesARunOfChangedLinesAsDiffUDoes) {
  write_file(path("a.txt"),
             "P1\nSoup\t4.50\nCaf\xC3\xA9 au lait 8\xC2\xB0"
             "C\n"
             "Today's specials are served from noon until late\n`\n");
  const ToolRun run = tolvcheck({"--diff", "--unsafe-fixes", "a.txt"});
  EXPECT_EQ(run.out,
            "--- a.txt\n+++ a.txt\n@@ -1,5 +1,6 @@\n P1\n"
            "-Soup\t4.50\n-Caf\xC3\xA9 au lait 8\xC2\xB0"
            "C\n"
            "-Today's specials are served from noon until late\n"
            "+Soup    4.50\n+Cafe au lait 8oC\n+Today's specials are served from noon\n"
            "+until late\n `\n");
}

// On random sources, patch(1) makes of the source and its --diff what --fix writes.
TEST_F(FixCliTest, DiffPatchedIntoTheSourceIsWhatFixWrites) {
  if (!fs::exists("/usr/bin/patch")) GTEST_SKIP() << "patch is not installed (Debian: patch)";
  std::mt19937 random(1930);
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string source = random_source(random);
    for (const bool unsafe : {false, true}) {
      std::vector<std::string> fix = {"--fix", "fixed.txt"};
      std::vector<std::string> diff = {"--diff", "a.txt"};
      if (unsafe) {
        // Put after the first word, so that the file name stays last.
        fix.insert(fix.begin() + 1, "--unsafe-fixes");
        diff.insert(diff.begin() + 1, "--unsafe-fixes");
      }
      write_file(path("a.txt"), source);
      // --fix gets a copy of its own, as a.txt has to keep the unfixed bytes until the diff is
      // taken from it and patched into it. Both are written anew for each mode.
      write_file(path("fixed.txt"), source);
      tolvcheck(fix);
      write_file(path("a.diff"), tolvcheck(diff).out);
      const ToolRun patched = run("/usr/bin/patch", {"-s", "a.txt", "a.diff"});
      ASSERT_EQ(patched.status, 0) << patched.out << patched.err;
      ASSERT_EQ(read_file(path("a.txt")), read_file(path("fixed.txt")));
    }
  }
}

TEST_F(FixCliTest, FixitsAreGccsParseableHints) {
  write_file(path("a.txt"), "Q\nab\tc\n\xE2\x80\x94\n" + times(41, "w") + "\n");
  const ToolRun run = tolvcheck({"--fixits", "a.txt"});
  EXPECT_NE(run.out.find("a.txt:2:3: note: tolvcheck --fix writes 6 spaces for the tab, to the "
                         "next tab stop (every 8 columns)\n"
                         "fix-it:\"a.txt\":{2:3-2:4}:\"      \"\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("fix-it:\"a.txt\":{3:1-3:4}:\"-\"\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("fix-it:\"a.txt\":{4:"), std::string::npos) << run.out;
}

// The fix-it hints of `out`, GCC's parseable form, made in `source`: each
// fix-it:"NAME":{LINE:COLUMN-LINE:COLUMN}:"TEXT", lines counted by their line feeds.
std::string with_fixits(const std::string& source, const std::string& out) {
  std::vector<std::size_t> line_starts = {0};
  for (std::size_t at = source.find('\n'); at != std::string::npos;
       at = source.find('\n', at + 1)) {
    line_starts.push_back(at + 1);
  }
  // Lines and columns count from 1, offsets from 0. at() throws on a line the source doesn't have,
  // where [] would read past the end.
  const auto offset = [&](std::size_t line, std::size_t column) {
    return line_starts.at(line - 1) + column - 1;
  };
  struct Hint {
    std::size_t start, end;
    std::string text;
  };
  std::vector<Hint> hints;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("fix-it:\"")) continue;
    std::size_t l1, c1, l2, c2;
    const std::size_t brace = line.find("\":{");
    EXPECT_EQ(std::sscanf(line.c_str() + brace, "\":{%zu:%zu-%zu:%zu}", &l1, &c1, &l2, &c2), 4);
    // What follows the opening quote of the text, its closing quote included; the loop below stops
    // one short of the end to leave that quote out.
    const std::string quoted = line.substr(line.find("}:\"") + 3);
    std::string text;
    for (std::size_t i = 0; i + 1 < quoted.size(); ++i) {
      if (quoted[i] != '\\') {
        text += quoted[i];
      } else if (quoted[i + 1] == 'n') {
        text += '\n', ++i;
      } else if (quoted[i + 1] >= '0' && quoted[i + 1] <= '7') {
        // A byte written as three octal digits: \303 is 0xC3. The digits are skipped here and the
        // backslash by the loop's own step.
        text += static_cast<char>(std::stoi(quoted.substr(i + 1, 3), nullptr, 8)), i += 3;
      } else {
        // What is left are escapes that stand for the character after the backslash, such as a
        // quote or another backslash.
        text += quoted[++i];
      }
    }
    hints.push_back({offset(l1, c1), offset(l2, c2), text});
  }
  std::string fixed = source;
  // From the last hint to the first: the offsets are those of the unfixed source, and a
  // replacement of another length moves only what comes after it. This needs the hints in the
  // order of the source, without overlaps.
  for (auto hint = hints.rbegin(); hint != hints.rend(); ++hint) {
    fixed.replace(hint->start, hint->end - hint->start, hint->text);
  }
  return fixed;
}

// The safe edits of an --html report, its findings' data-fix-start, -end and -text, as "START
// END HEX" each.
std::vector<std::string> report_fixes(const std::string& html) {
  std::vector<std::string> fixes;
  // The value of the first attribute of that name at or after `from`. The added 3 steps over the
  // blank before the name and the =\" after it, so the result starts inside the quotes.
  const auto attribute = [&](std::size_t from, const std::string& name) {
    const std::size_t at = html.find(" " + name + "=\"", from) + name.size() + 3;
    return html.substr(at, html.find('"', at) - at);
  };
  // The search finds the name itself, so attribute() starts one byte earlier, at the blank before
  // it. The safety, end and text have to follow data-fix-start in the tag, or those of a later
  // finding would be read.
  for (std::size_t at = html.find("data-fix-start="); at != std::string::npos;
       at = html.find("data-fix-start=", at + 1)) {
    if (attribute(at - 1, "data-fix-safety") != "safe") continue;
    fixes.push_back(attribute(at - 1, "data-fix-start") + " " + attribute(at - 1, "data-fix-end") +
                    " " + attribute(at - 1, "data-fix-text"));
  }
  return fixes;
}

// The safe edits that --fix makes in `source`, as report_fixes() has them.
std::vector<std::string> safe_edits(const std::string& source) {
  std::vector<std::string> edits;
  for (const SourceEdit& edit : fix_source(source, {.kernel = widest_kernel()}).edits) {
    std::string hex;
    for (const char c : edit.text) {
      char digits[3];
      // Without the cast a byte of 0x80 or above could be widened as a negative number and print
      // as ffffffc3, of which the buffer would keep only "ff".
      std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(c));
      hex += digits;
    }
    edits.push_back(std::to_string(edit.start.offset) + " " + std::to_string(edit.end.offset) +
                    " " + hex);
  }
  return edits;
}

// Applied all, the fix-it hints make what --fix writes, whatever the line ends; and each safe
// edit that the --html report offers, which the studio's Fix buttons make, is one --fix makes.
TEST_F(FixCliTest, FixitsAppliedAreWhatFixWrites) {
  std::mt19937 random(1935);
  for (int round = 0; round < 20; ++round) {
    const std::string lf = random_source(random);
    for (const char* ends : {"\n", "\r\n", "\r"}) {
      std::string source;
      // The same random text with each line end in turn. With "\r" the source holds no line feed
      // at all, and the CRs that random_source() scatters in the rows become line ends like the
      // others.
      for (const char c : lf) source += c == '\n' ? std::string(ends) : std::string(1, c);
      for (const bool unsafe : {false, true}) {
        SCOPED_TRACE("round " + std::to_string(round) + (unsafe ? ", unsafe" : ", safe"));
        std::vector<std::string> fix = {"--fix", "fixed.txt"};
        std::vector<std::string> fixits = {"--fixits", "a.txt"};
        if (unsafe) {
          fix.insert(fix.begin(), "--unsafe-fixes");
          fixits.insert(fixits.begin(), "--unsafe-fixes");
        }
        write_file(path("a.txt"), source);
        write_file(path("fixed.txt"), source);
        // Status 1 only says that findings are left, which is usual here; 2 would mean that the
        // run failed and that the comparison below says nothing.
        ASSERT_LT(tolvcheck(fix).status, 2);
        ASSERT_EQ(with_fixits(source, tolvcheck(fixits).out), read_file(path("fixed.txt")));
        if (!unsafe) {
          const ToolRun report = tolvcheck({"--html", "a.txt"});
          ASSERT_LT(report.status, 2);
          const std::vector<std::string> made = safe_edits(source);
          for (const std::string& fix : report_fixes(report.out)) {
            // One direction only: each edit offered in the report has to be among those made, but
            // --fix may make edits that the report doesn't offer.
            ASSERT_NE(std::find(made.begin(), made.end(), fix), made.end()) << fix;
          }
        }
      }
    }
  }
}

// A table of forms of one's own: each sound line read, each malformed one named with its fault.
struct FormsCase {
  const char* name;
  std::string table;
  std::uint64_t error_line;  // 0: read
  std::string error;
};

void PrintTo(const FormsCase& c, std::ostream* out) { *out << c.name; }

class FormsTableTest : public ::testing::TestWithParam<FormsCase> {};

TEST_P(FormsTableTest, ReadsOrNamesTheLine) {
  const FormsCase& c = GetParam();
  FormsError error;
  const std::optional<CharacterForms> forms = CharacterForms::parse(c.table, error);
  // Each sound table in the list gives U+00B0 the form "deg", so one lookup serves them all; a new
  // sound case has to do the same. The ASSERT comes first because `forms` can't be dereferenced
  // when the parse failed.
  if (c.error_line == 0) {
    ASSERT_TRUE(forms) << error.line << ": " << error.words;
    EXPECT_STREQ(forms->find(0xB0), "deg");
    return;
  }
  EXPECT_FALSE(forms);
  EXPECT_EQ(error.line, c.error_line);
  EXPECT_EQ(error.words, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, FormsTableTest,
    ::testing::ValuesIn(std::vector<FormsCase>{
        {"one_line", "\xC2\xB0 deg\n", 0, ""},
        {"comments_blanks_and_cr_lf", "# ours\r\n\r\n  \xC2\xB0\t deg  \r\n", 0, ""},
        {"taken_out", "\xC2\xB0 deg\n\xE2\x80\x8B\n", 0, ""},
        {"no_blank",
         "\xC2\xB0"
         "deg\n",
         1, "the character is to be followed by blanks, then its form"},
        {"ascii", "\n\na b\n", 3,
         "the character is ASCII already: only characters of U+0080 and above are fixed"},
        {"not_utf8", "\xB0 deg\n", 1, "the character is not UTF-8"},
        {"form_not_ascii", "\xC2\xB0 d\xC3\xA9g\n", 1, "the form is not printable ASCII"},
        {"form_too_long", "\xC2\xB0 degrees!!\n", 1, "the form is longer than 8 bytes"},
        {"twice", "\xC2\xB0 deg\n\xC3\xA9 e\n\xC2\xB0 o\n", 3,
         "the character is given a form already"},
    }),
    case_name<::testing::TestParamInfo<FormsCase>>);

// Every face of tolvcheck uses the table: the check's notes, --fix, --diff, --fixits and JSON;
// a character it lacks keeps Unicode's form; a table that can't be read stops the run.
TEST_F(FixCliTest, FormsOfOnesOwnAreUsedEverywhere) {
  write_file(path("forms.txt"), "# our display\n\xC2\xB0  deg\n");
  const std::string source =
      "P1\n8\xC2\xB0"
      "C caf\xC3\xA9\n";
  write_file(path("a.txt"), source);
  // One table, five ways out: each search looks for "deg" where that output shows a replacement.
  // The accented letter is not in the table and still becomes "e" in the diff and in the fixed
  // file.
  EXPECT_NE(tolvcheck({"--forms=forms.txt", "a.txt"}).out.find("writes \"deg\" for it"),
            std::string::npos);
  EXPECT_NE(tolvcheck({"--forms=forms.txt", "--fixits", "a.txt"}).out.find(":\"deg\""),
            std::string::npos);
  EXPECT_NE(tolvcheck({"--forms=forms.txt", "--diff", "a.txt"}).out.find("+8degC cafe"),
            std::string::npos);
  EXPECT_NE(tolvcheck({"--forms=forms.txt", "--format=json", "a.txt"}).out.find("\"deg\""),
            std::string::npos);
  ASSERT_LT(tolvcheck({"--forms=forms.txt", "--fix", "a.txt"}).status, 2);
  EXPECT_EQ(read_file(path("a.txt")), "P1\n8degC cafe\n");

  // The --fix above changed the file, so the source is put back for the runs that must leave it
  // alone.
  write_file(path("a.txt"), source);
  write_file(path("bad.txt"),
             "\xC2\xB0 deg\n\xC2\xB0"
             "deg\n");
  // The first line of the table is sound and the second is not: the whole run stops with status 2
  // rather than fix with half a table. A table that doesn't exist ends the same way, and the last
  // check shows that neither run touched the source.
  const ToolRun bad = tolvcheck({"--forms=bad.txt", "--fix", "a.txt"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("bad.txt:2: the character is to be followed by blanks"),
            std::string::npos);
  EXPECT_EQ(tolvcheck({"--forms=none.txt", "a.txt"}).status, 2);
  EXPECT_EQ(read_file(path("a.txt")), source);
}

// After --fix, no note promises a safe fix; after --fix --unsafe-fixes, none promises any.
TEST(FixNoteTest, NothingLeftIsPromisedAFix) {
  std::mt19937 random(1937);
  for (int round = 0; round < 500; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string source = random_source(random);
    const std::string safe_left = notes(fixed(source));
    // The two searches after the safe fixes are longer than the one at the end on purpose: an
    // unsafe offer reads "tolvcheck --fix --unsafe-fixes" and may remain at this point, so only
    // the safe wordings are sought. After all the fixes the bare "tolvcheck --fix" has to be
    // absent, which covers both.
    ASSERT_EQ(safe_left.find("tolvcheck --fix writes"), std::string::npos) << safe_left;
    ASSERT_EQ(safe_left.find("tolvcheck --fix does"), std::string::npos) << safe_left;
    const std::string all_left = notes(fixed_all(source), Fixes::all);
    ASSERT_EQ(all_left.find("tolvcheck --fix"), std::string::npos) << all_left;
  }
}

// -Wno-KIND reports no finding of KIND, and --fix and --diff leave its bytes as they are.
TEST_F(FixCliTest, KindNotReportedIsNotFixed) {
  // A tab is reported as a control character and the accented letter as another kind, so with
  // control-char off the letter is fixed and the tab stays. The status is 0 and a second run has
  // nothing to fix, as the tab left behind counts as no finding.
  const std::string source = "Q\nA\tCaf\xC3\xA9\n";
  write_file(path("a.txt"), source);
  const ToolRun diff = tolvcheck({"--diff", "-Wno-control-char", "a.txt"});
  EXPECT_EQ(diff.out, "--- a.txt\n+++ a.txt\n@@ -1,2 +1,2 @@\n Q\n-A\tCaf\xC3\xA9\n+A\tCafe\n");
  const ToolRun run = tolvcheck({"--fix", "-Wno-control-char", "a.txt"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(read_file(path("a.txt")), "Q\nA\tCafe\n");
  EXPECT_EQ(tolvcheck({"--fix", "-Wno-control-char", "a.txt"}).err,
            "tolvcheck: a.txt: nothing to fix\n");
}

// A name with a blank, a quote or a backslash: --diff writes it as diff -u does, for patch(1),
// and --fixits as a C string.
TEST_F(FixCliTest, NamesThatNeedQuotingAreQuoted) {
  const std::string name = "my \"pages\" \\ 1.txt";
  write_file(path(name), "Q\n\tz\n");
  const ToolRun diff = tolvcheck({"--diff", name});
  EXPECT_TRUE(diff.out.starts_with("--- \"my \\\"pages\\\" \\\\ 1.txt\"\n")) << diff.out;
  const ToolRun fixits = tolvcheck({"--fixits", name});
  EXPECT_NE(fixits.out.find("fix-it:\"my \\\"pages\\\" \\\\ 1.txt\":{2:1-2:2}:\"        \"\n"),
            std::string::npos)
      << fixits.out;
  if (!fs::exists("/usr/bin/patch")) GTEST_SKIP() << "patch is not installed (Debian: patch)";
  write_file(path("a.diff"), diff.out);
  // patch is given no file name, so it has to take it from the header of the diff: this works only
  // if the quoting there reads back as the real name.
  const ToolRun patched = run("/usr/bin/patch", {"-s", "-i", "a.diff"});
  EXPECT_EQ(patched.status, 0) << patched.out << patched.err;
  EXPECT_EQ(read_file(path(name)), "Q\n        z\n");
}

// "--fi" begins both names. "--fix" begins "--fixits" too, but is a full name itself and is taken
// as such, as the other tests rely on.
TEST_F(FixCliTest, AbbreviationOfTwoOptionsIsAmbiguous) {
  write_file(path("a.txt"), "Q\n");
  const ToolRun run = tolvcheck({"--fi", "a.txt"});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(
      run.err.starts_with("tolvcheck: option '--fi' is ambiguous; possibilities: '--fix' "
                          "'--fixits'\n"))
      << run.err;
}

// Two forms of output asked for at once are an error of usage, status 2, told on standard error.
TEST_F(FixCliTest, OptionsThatExcludeEachOther) {
  write_file(path("a.txt"), "Q\n");
  const ToolRun run = tolvcheck({"--fix", "--html", "a.txt"});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(run.err.starts_with("tolvcheck: --html, --fix and --diff exclude each other\n"));
}

}  // namespace
}  // namespace tolv::testing
