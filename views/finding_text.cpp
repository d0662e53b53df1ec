// Findings in words.
#include "finding_text.h"

#include "escape.h"
#include "read_back_text.h"
#include "tolv/format.h"

namespace tolv {
namespace {

// Runs at compile time, so a table entry out of step with its enumerator stops the build instead
// of giving a finding another kind's name.
constexpr bool kinds_in_order() {
  for (std::size_t i = 0; i < std::size(finding_kinds); ++i) {
    if (static_cast<std::size_t>(finding_kinds[i].kind) != i) return false;
  }
  return true;
}
static_assert(kinds_in_order(), "finding_kinds is indexed by FindingKind");

// Text of the source in double quotes, escaped so that it stays one field of one line.
void append_quoted(std::string& out, const unsigned char* bytes, std::size_t size) {
  out += '"';
  // A double quote inside the text becomes \x22, so the closing quote is the only other one in the
  // field.
  append_escaped(out, bytes, size, "\"");
  out += '"';
}

void append_quoted(std::string& out, const QuotedBytes& text) {
  append_quoted(out, text.bytes, static_cast<std::size_t>(text.size));
}

// The address of the parameter is enough, as the byte is read before the call returns.
void append_byte(std::string& out, unsigned char byte) { append_quoted(out, &byte, 1); }

// What a reader of the record makes of a byte of 0x80 or above among the cells.
const char* cell_reading(unsigned char byte) {
  // The two special codes are tested before the general answer, since both are 0x80 or above and
  // would pass for ordinary skips. 0x80 itself is a skip of 0, while 0x85 would skip 5 cells.
  if (byte == end_mark) return "an end mark before the record's end, which makes the record faulty";
  if (byte == skip_base) return "a skip of 0, which makes the record faulty";
  return "a skip code, and the cells after it move";
}

}  // namespace

// Adds the words alone, without place or line feed. Each case returns and there is no default, so
// compilers can warn about an enumerator left out.
void append_finding_words(std::string& out, const Finding& finding) {
  switch (finding.kind) {
    case FindingKind::split_line:
      out += "line longer than 41 bytes: its rest is read as a line of its own";
      return;
    case FindingKind::long_row:
      out += "text past column 39 is dropped: ";
      append_quoted(out, finding.lost);
      return;
    case FindingKind::cut_row:
      out +=
          finding.byte == '\r' ? "text after a CR is dropped: " : "text after a NUL is dropped: ";
      append_quoted(out, finding.lost);
      return;
    case FindingKind::lone_cr:
      out +=
          "CR without a line feed: the lines seem to end with CR alone, and tolvpack reads them "
          "as one line";
      return;
    case FindingKind::extra_row:
      out += "row past the 24th of the page is dropped: ";
      append_quoted(out, finding.lost);
      return;
    case FindingKind::empty_title:
      out += "empty title: the page gets no title";
      return;
    case FindingKind::misread_title:
      append_misread_title_words(out, finding.byte, finding.record_offset);
      return;
    case FindingKind::empty_page:
      out +=
          "separator ends no page, as the page holds nothing yet: the lines after it continue "
          "that page";
      return;
    case FindingKind::high_byte:
      out += "byte ";
      append_byte(out, finding.byte);
      // Among the cells the byte's value decides the wording; in a title its position does.
      if (!finding.in_title) {
        out += " is no character: readers take it for ";
        out += cell_reading(finding.byte);
        return;
      }
      // The last title byte carries bit 7 as the title mark anyway, so 0xC1 there is read as 'A'
      // (0x41). Earlier in the title the same byte looks like the mark, and the title stops at it.
      out += finding.ends_title ? " in the title is no character: the title mark hides its bit 7 "
                                  "from readers"
                                : " in the title is no character: readers end the title at it";
      return;
    case FindingKind::control_char:
      out += "control character ";
      append_byte(out, finding.byte);
      out += finding.in_title ? " in the title" : " is stored as one cell";
      return;
    case FindingKind::faulty_record:
      append_faulty_words(out, finding.record, finding.fault);
      return;
  }
}

// Gives "LINE:COLUMN: error: WORDS [-WNAME]", or "warning" in place of "error". The file name and
// its colon come from the caller, as in CheckText::found(), which also ends the line.
void append_finding(std::string& out, const Finding& finding) {
  const FindingKindInfo& kind = info_of(finding.kind);
  out += std::to_string(finding.place.line);
  out += ':';
  out += std::to_string(finding.place.column);
  out += kind.is_error ? ": error: " : ": warning: ";
  append_finding_words(out, finding);
  out += " [-W";
  out += kind.name;
  out += ']';
}

}  // namespace tolv
