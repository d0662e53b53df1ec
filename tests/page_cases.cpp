// Page sources with the exact records and messages they must give, shared by every test runner.
#include "page_cases.h"

#include <cstdlib>

namespace tolv::testing {

// Builds the table of page sources with the record bytes and messages each must give. make_cases()
// writes the expected bytes with hex() and times() and the expected messages with title(), and
// page_cases() runs it once and hands out the same vector on every call. hex() skips spaces and
// line feeds, turns the other characters into bytes two at a time, and drops an odd one left at
// the end.
std::string hex(std::string_view pairs) {
  std::string bytes;
  std::string digits;
  for (char c : pairs) {
    if (c == ' ' || c == '\n') continue;
    digits += c;
    if (digits.size() == 2) {
      // The cast keeps the bits as they are, so "D4" gives the byte 0xD4 whether or not char is
      // signed.
      bytes += static_cast<char>(std::strtoul(digits.c_str(), nullptr, 16));
      digits.clear();
    }
  }
  return bytes;
}

std::string times(int count, std::string_view text) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

namespace {

// `name` must already be cut as the encoder cuts it: 45 T's in a source are expected here as 41.
std::string title(std::string_view name) { return "Tolvy Page: " + std::string(name) + ".\n"; }
// Expected once for each piece past the 24th row, so rows_past_24 needs it twice, for "extra" and
// "more".
const std::string dropped = "Too many lines, ignored.\n";

std::vector<PageCase> make_cases() {
  const std::string x39 = times(39, "x");
  // The longest title, one whole piece. With 24 full rows it makes the longest record: 2 + 41 + 24
  // * 39 + 1 = 980 bytes, written D4 03.
  const std::string t41 = times(41, "T");
  // In news_index the title stops at the space and its last byte, 30, is marked as B0; 82 skips
  // two blanks, A3 the 35 cells left of the row after "AB", and 0C 00 counts all 12 bytes. Sources
  // holding a NUL are given with a length, as a plain literal would end there.
  return {
      // Worked examples.
      {"news_index", "P100 News index\n  AB\nK\n", hex("0C 00 50 31 30 B0 82 41 42 A3 4B FF"),
       title("P100")},
      {"five_empty_rows", "P1\n\n\n\n\n\nX\n", hex("08 00 50 B1 FE C5 58 FF"), title("P1")},
      {"crlf_935_blanks", "T\r\n" + times(23, "\r\n") + times(38, " ") + "Z\r\n",
       hex("0D 00 D4 FE FE FE FE FE FE FE B5 5A FF"), title("T")},
      {"rows_past_24", "A\n" + times(24, "\n") + "extra\nmore\n`\nB\nrow\n",
       hex("04 00 C1 FF 07 00 C2 72 6F 77 FF"), title("A") + dropped + dropped + title("B")},
      {"line_of_41_bytes", "A\n" + times(41, "x") + "\n", hex("2B 00 C1") + x39 + hex("FF"),
       title("A")},
      {"empty_title", "\nAB\n`\nK\n", hex("05 00 41 42 FF 04 00 CB FF"), title("") + title("K")},
      {"empty_page_carries_on", "\n\n`\nK\nM\n", hex("06 00 4B A6 4D FF"), title("")},
      {"empty_page_keeps_its_row_count", times(24, "\n") + "`\nK\nM\n", hex("04 00 4B FF"),
       title("") + dropped},
      {"separators_before_first_page", "`\n`\nQ\n", hex("04 00 D1 FF"), title("Q")},
      {"empty_source", "", "", ""},
      {"separators_only", "`\n`more\n`", "", ""},
      {"156_blanks", "Q\n" + times(38, " ") + "\n\n\n\nZ\n", hex("07 00 D1 FE 9E 5A FF"),
       title("Q")},
      {"no_final_line_feed", "Q\nAB", hex("06 00 D1 41 42 FF"), title("Q")},
      {"tab_is_a_character", "A\nA\tB\n", hex("07 00 C1 41 09 42 FF"), title("A")},
      {"title_after_a_space_is_empty", " P1\nX\n", hex("04 00 58 FF"), title("")},
      {"title_longer_than_a_piece", times(45, "T") + "\n",
       hex("30 00") + times(40, "T") + hex("D4 54 54 54 54 FF"), title(t41)},
      {"title_of_exactly_41_bytes", t41 + "\nX\n",
       hex("2E 00") + times(40, "T") + hex("D4 A7 58 FF"), title(t41)},
      {"title_alone", "Q\n", hex("04 00 D1 FF"), title("Q")},
      {"longest_record", t41 + x39 + "\n" + times(23, x39 + "\n"),
       hex("D4 03") + times(40, "T") + hex("D4") + times(24, x39) + hex("FF"), title(t41)},
      // Blank runs and their skip codes.
      {"blank_run_126", "Q\n\n\n\n" + times(9, " ") + "Z\n", hex("06 00 D1 FE 5A FF"), title("Q")},
      {"blank_run_127", "Q\n\n\n\n" + times(10, " ") + "Z\n", hex("07 00 D1 FE 81 5A FF"),
       title("Q")},
      {"blank_run_252", "Q\n" + times(6, "\n") + times(18, " ") + "Z\n",
       hex("07 00 D1 FE FE 5A FF"), title("Q")},
      {"blank_run_253", "Q\n" + times(6, "\n") + times(19, " ") + "Z\n",
       hex("08 00 D1 FE FE 81 5A FF"), title("Q")},
      {"trailing_blanks_dropped_at_separator", "A\nB  \n`\nC\n", hex("05 00 C1 42 FF 04 00 C3 FF"),
       title("A") + title("C")},
      // Where lines are cut.
      {"row_cut_at_cr", "Q\nA\rB\n", hex("05 00 D1 41 FF"), title("Q")},
      {"row_cut_at_nul", std::string("Q\nA\0B\n", 6), hex("05 00 D1 41 FF"), title("Q")},
      {"title_cut_at_nul", std::string("P\0Q\nA\n", 6), hex("05 00 D0 41 FF"), title("P")},
      {"row_past_39_columns", "Q\n" + x39 + "y\n", hex("2B 00 D1") + x39 + hex("FF"), title("Q")},
      {"long_line_is_several_rows", "Q\n" + times(41, "a") + times(41, "b") + "\n",
       hex("52 00 D1") + times(39, "a") + times(39, "b") + hex("FF"), title("Q")},
      {"backtick_inside_a_row", "Q\nA`\n", hex("06 00 D1 41 60 FF"), title("Q")},
      {"long_separator_leaves_a_title", "Q\nA\n`" + times(45, "x") + "\nB\n",
       hex("05 00 D1 41 FF 09 00 78 78 78 78 F8 42 FF"), title("Q") + title("xxxxx")},
      // Bytes of 0x80 and above are copied unchanged.
      {"high_bytes_copied", "\xC3\xA9t\xC3\xA9\n\xC3\xA9\n", hex("0A 00 C3 A9 74 C3 A9 C3 A9 FF"),
       title("\xC3\xA9t\xC3\xA9")},
  };
}

}  // namespace

const std::vector<PageCase>& page_cases() {
  // Kept to the program's end, so references into it stay valid. The first call needs `dropped` to
  // be constructed already.
  static const std::vector<PageCase> cases = make_cases();
  return cases;
}

}  // namespace tolv::testing
