// Findings in words.
#include "finding_text.h"

#include "escape.h"
#include "read_back_text.h"
#include "text_line.h"
#include "tolv/format.h"

#include <cstdio>  // std::snprintf
#include <string_view>

namespace tolv {

// A literal as a string_view: appended with its size known, and no strlen.
using namespace std::string_view_literals;

namespace {

// info_of() picks a row by the kind's number alone, so row i must hold the kind whose value is i.
// The header checks the count only: two rows swapped would pass there and give each kind the
// other's name and severity.
constexpr bool kinds_in_order() {
  for (std::size_t i = 0; i < std::size(finding_kinds); ++i) {
    if (static_cast<std::size_t>(finding_kinds[i].kind) != i) return false;
  }
  return true;
}
static_assert(kinds_in_order(), "finding_kinds is indexed by FindingKind");

// Text of the source in double quotes, escaped so that it stays one field of one line.
template <class Out>
void append_quoted(Out& out, const unsigned char* bytes, std::size_t size) {
  out += '"';
  append_escaped(out, bytes, size, "\"");
  out += '"';
}

template <class Out>
void append_quoted(Out& out, const QuotedBytes& text) {
  append_quoted(out, text.bytes, static_cast<std::size_t>(text.size));
}

template <class Out>
void append_byte(Out& out, unsigned char byte) {
  append_quoted(out, &byte, 1);
}

// A page whose title line is empty, or starts with a blank: what became of its words.
template <class Out>
void append_no_title_line(Out& out, const Finding& finding) {
  // An empty `lost` stands for an empty first line. Both branches leave the sentence open, without
  // a full stop, as append_finding_words() adds a clause of its own after either.
  if (finding.lost.size == 0) {
    out += "the page has no title line: its first line is empty"sv;
    return;
  }
  out +=
      "the page has no title line: its first line starts with a blank, so its title is empty "
      "and "sv;
  append_quoted(out, finding.lost);
  out += " is dropped"sv;
}

}  // namespace

// Code points below 0xA0 are refused as a block, so plain ASCII gets false too: 0x65, "e", does,
// while 0xE9, "é", passes every test. It is meant for characters read from bytes of 0x80 and
// above. Surrogates, 0xD800 to 0xDFFF, have no valid UTF-8 form.
bool shows_as_itself(std::uint32_t code) {
  if (code < 0xA0 || code == 0xAD || (code >= 0xD800 && code <= 0xDFFF)) return false;
  if ((code >= 0x200B && code <= 0x200F) || (code >= 0x2028 && code <= 0x202E)) return false;
  if ((code >= 0x2060 && code <= 0x206F) || code == 0xFEFF) return false;
  return true;
}

namespace {

// The lead byte tells the sequence's length, and each later byte carries six bits. 0xE9 takes the
// second branch: 0xC0 | 3 is c3, and 0x80 | 0x29 is a9. Surrogates aren't refused here;
// append_character() asks shows_as_itself() first, which refuses them.
template <class Out>
void append_utf8(Out& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// "U+00E9"
template <class Out>
void append_code_point(Out& out, std::uint32_t code) {
  // "U+", the eight hex digits a 32-bit value can need and the closing NUL make 11 bytes, so the
  // text is never cut and snprintf's result is the length written.
  char text[12];
  const int size = std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
  out.append(text, static_cast<std::size_t>(size));
}

// What a finding of a byte of 0x80 or above names: the character its bytes are read as, by
// itself where it shows, its code point and its bytes: "\"é\" (U+00E9, bytes c3 a9)", or
// "\"é\" (U+00E9, byte e9, read as Latin-1)"; a byte that is no such character by itself:
// "byte \"\x80\"".
template <class Out>
void append_character(Out& out, const Finding& finding) {
  // A byte read alone as a C1 control, such as 0x80, has no character worth naming, so the byte
  // itself is shown. UTF-8 goes on even where the character doesn't show: U+200B gives "(U+200B,
  // bytes e2 80 8b)", without the quoted character.
  if (!finding.utf8 && !shows_as_itself(finding.character)) {
    out += "byte "sv;
    append_quoted(out, &finding.byte, 1);
    return;
  }
  if (shows_as_itself(finding.character)) {
    out += '"';
    append_utf8(out, finding.character);
    out += "\" ("sv;
  } else {
    out += '(';
  }
  append_code_point(out, finding.character);
  out += finding.character_size > 1 ? ", bytes " : ", byte ";
  char digits[2];
  for (int i = 0; i < finding.character_size; ++i) {
    if (i > 0) out += ' ';
    out.append(digits, put_hex(digits, finding.character_bytes[i]));
  }
  if (!finding.utf8) out += ", read as Latin-1"sv;
  out += ')';
}

// What a reader of the record makes of a byte of 0x80 or above among the cells, by the fault it
// finds in it.
const char* cell_reading(RecordFault fault) {
  // Each answer is a noun phrase that completes "readers take it for ". The default serves every
  // value but the two above, so its words don't call the record faulty.
  switch (fault) {
    case RecordFault::early_end_mark:
      return "an end mark before the record's end, which makes the record faulty";
    case RecordFault::zero_skip:
      return "a skip of 0, which makes the record faulty";
    default:
      return "a skip code, and the cells after it move";
  }
}

}  // namespace

// append_finding() puts the place, severity and tag around these words. Each case returns and
// there is no default, so a compiler that warns of unhandled enumerators points at this switch
// when a kind is added.
template <class Out>
void append_finding_words(Out& out, const Finding& finding) {
  switch (finding.kind) {
    case FindingKind::split_line:
      out += "line longer than 41 bytes: its rest is read as a line of its own"sv;
      return;
    case FindingKind::long_row:
      out += "text past column 39 is dropped: "sv;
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
          "as one line"sv;
      return;
    case FindingKind::extra_row:
      out += "row past the 24th of the page is dropped: "sv;
      append_quoted(out, finding.lost);
      return;
    case FindingKind::empty_title:
      append_no_title_line(out, finding);
      out += ", and the page gets no title"sv;
      return;
    case FindingKind::misread_title:
      append_no_title_line(out, finding);
      out += "; readers take "sv;
      append_quoted(out, finding.word);
      out += " from the page's cells for its title, and misread the rest of the page"sv;
      return;
    case FindingKind::empty_page:
      out +=
          "separator ends no page, as the page holds nothing yet: the lines after it continue "
          "that page"sv;
      return;
    case FindingKind::bom:
      out +=
          "the file starts with a UTF-8 byte order mark (U+FEFF, bytes ef bb bf), which an "
          "editor adds when it saves \"with BOM\": readers end the first title at its first "
          "byte, and read the rest of the title line as cells"sv;
      return;
    case FindingKind::high_byte: {
      append_character(out, finding);
      // Among the cells the fault picks the last words: "é" as c3 a9, with neither of the faults
      // cell_reading() names, ends in "readers take its first byte for a skip code, and the cells
      // after it move". In the title the fault isn't looked at, only whether the byte ends the
      // title.
      if (!finding.in_title) {
        out += finding.character_size > 1 ? " is not ASCII: readers take its first byte for "
                                          : " is not ASCII: readers take it for ";
        out += cell_reading(finding.fault);
        return;
      }
      out += finding.ends_title
                 ? " in the title is not ASCII: the title mark hides its bit 7 from readers"
                 : " in the title is not ASCII: readers end the title at it";
      return;
    }
    case FindingKind::control_char:
      out += "control character "sv;
      append_byte(out, finding.byte);
      out += finding.in_title ? " in the title" : " is stored as one cell";
      return;
    case FindingKind::faulty_record:
      append_faulty_words(out, finding.record, finding.fault);
      return;
  }
}

namespace {

// What --fix writes for the finding's edit: "5 spaces", "\"e\"", "a line feed", "nothing".
template <class Out>
void append_replacement(Out& out, const Edit& edit) {
  const std::string_view text = edit.replacement();
  // Empty text must be tested first: find_first_not_of() finds nothing in it either, and it would
  // come out as "0 spaces". Text with anything besides blanks is quoted whole.
  if (text.empty()) {
    out += "nothing"sv;
  } else if (text == "\n") {
    out += "a line feed"sv;
  } else if (text.find_first_not_of(' ') == std::string_view::npos) {
    out += std::to_string(text.size()) + (text.size() == 1 ? " space" : " spaces");
  } else {
    append_quoted(out, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
}

// Which run of tolvcheck makes the finding's edit, and where it is unsafe, why.
template <class Out>
void append_run(Out& out, const Finding& finding) {
  if (finding.edit.safety == Safety::safe) {
    out += "tolvcheck --fix"sv;
    return;
  }
  if (finding.stand_in) {
    out += "tolvcheck --fix --unsafe-fixes (as the letter is lost)"sv;
    return;
  }
  out += finding.in_title
             ? "tolvcheck --fix --unsafe-fixes (as the title, fixed, would end elsewhere)"
             : "tolvcheck --fix --unsafe-fixes (as the fix would move text to another row or "
               "page)";
}

// Makes one sentence of the run, what it writes and a tail by kind, as in: tolvcheck --fix writes
// "e" for it. The edit is read without a check, so has_edit must hold, as append_note_words() sees
// to.
template <class Out>
void append_edit_note(Out& out, const Finding& finding) {
  const Edit& edit = finding.edit;
  append_run(out, finding);
  if (finding.kind == FindingKind::bom) {
    out += " takes it out: the mark is no text of the page"sv;
    return;
  }
  out += " writes "sv;
  append_replacement(out, edit);
  switch (finding.kind) {
    // The tail speaks of a tab without looking at finding.byte, so it fits only edits that replace
    // a tab.
    case FindingKind::control_char:
      out += " for the tab, to the next tab stop (every 8 columns)"sv;
      return;

    case FindingKind::high_byte:
      out += finding.stand_in ? " for it, as it has no ASCII form: write it in ASCII yourself"
                              : " for it";
      return;
    case FindingKind::cut_row:
    case FindingKind::lone_cr:
      // A line feed as the replacement goes with lines that seem to end in CR alone, so the words
      // speak of each CR; other text stands for the one CR or NUL that cut the row.
      if (edit.replacement() == "\n") {
        out += " for each CR, as the lines seem to end with CR alone"sv;
      } else {
        const bool nul = finding.kind == FindingKind::cut_row && finding.byte == 0;
        out += nul ? " for the NUL, and the rest of the row is kept"
                   : " for the CR, and the rest of the row is kept";
      }
      return;
    default:
      return;
  }
}

}  // namespace

template <class Out>
void append_note_words(Out& out, const Finding& finding) {
  // A finding with an edit is told by what --fix writes, and the switch below isn't reached. Its
  // cases are thus advice for findings without one, and a kind can have words in both places, as
  // bom and high_byte do.
  if (finding.has_edit) {
    append_edit_note(out, finding);
    return;
  }
  switch (finding.kind) {
    case FindingKind::split_line:
      // The first flag that holds decides: in_title comes before `wraps`, so a title line is never
      // told to wrap, and `wraps` before past_rows.
      if (finding.in_title) {
        out +=
            "keep the title line within 41 bytes, its line end counted: the words after the "
            "title may go on a row of their own"sv;
      } else if (finding.wraps) {
        out += "wrap the line at column 39; tolvcheck --fix --unsafe-fixes wraps rows"sv;
      } else if (finding.past_rows) {
        out += "keep the line within 41 bytes, its line end counted"sv;
      } else {
        out +=
            "keep the line within 41 bytes, its line end counted: what is past column 39 "
            "holds no text to keep"sv;
      }
      return;
    case FindingKind::long_row:
      // `word` is where the wrapped row would go on. Where it is empty there is no blank to break
      // at, and only a cut at column 39 is left.
      if (finding.word.size == 0) {
        out +=
            "the row has no blank to wrap it at: shorten it to 39 columns; tolvcheck --fix "
            "--unsafe-fixes cuts it there"sv;
        return;
      }
      out += "wrap the row at column 39, from "sv;
      append_quoted(out, finding.word);
      out += " on; tolvcheck --fix --unsafe-fixes does"sv;
      return;
    case FindingKind::cut_row:
      out += "take out the CR or NUL, or the text after it"sv;
      return;
    case FindingKind::lone_cr:
      out += "end each line with a line feed"sv;
      return;
    case FindingKind::extra_row:
      out += "move the rows from line " + std::to_string(finding.place.line) +
             " on to a page of their own: a separator line, then a title line";
      return;
    case FindingKind::empty_title:
      out += "give the page a title: a word at the start of its first line"sv;
      return;
    case FindingKind::misread_title:
      out += "give the page a title: a word at the start of its first line ("sv;
      append_misread_title_words(out, finding.byte, finding.record_offset);
      out += ")"sv;
      return;
    case FindingKind::empty_page:
      out +=
          "a page ends at a separator once it holds a byte: give it a title, or take the "
          "separator out"sv;
      return;
    case FindingKind::high_byte:
      out += finding.stand_in ? "it has no ASCII form: write it in ASCII yourself; tolvcheck "
                                "--fix --unsafe-fixes writes \"?\" for it, and the letter is lost"
                              : "write it in ASCII";
      return;
    case FindingKind::control_char:
      out += finding.in_title
                 ? "take it out of the title"
                 : "take it out, unless the display that shows the page reads it as a code";
      return;
    case FindingKind::faulty_record:
      out += "write the page's bytes of 0x80 and above in ASCII: the notes on them say how"sv;
      return;
    case FindingKind::bom:
      out += "save the file as UTF-8 without a byte order mark"sv;
      return;
  }
}

void append_fixit(std::string& out, std::string_view name, const SourceEdit& edit) {
  out += "fix-it:\""sv;
  append_c_string(out, name);
  out += "\":{" + std::to_string(edit.start.line) + ':' + std::to_string(edit.start.column) + '-' +
         std::to_string(edit.end.line) + ':' + std::to_string(edit.end.column) + "}:\"";
  append_c_string(out, edit.text);
  out += '"';
}

void append_finding(std::string& out, const Finding& finding) {
  const FindingKindInfo& kind = info_of(finding.kind);
  append_number(out, finding.place.line);
  out += ':';
  append_number(out, finding.place.column);
  out += ": "sv;
  out += kind.severity();
  out += ": "sv;
  append_finding_words(out, finding);
  out += " [-W"sv;
  out += kind.name;
  out += ']';
}

// The templates' bodies are in this file, so other files can link only against the forms named
// here. Another Out type would compile against the header and fail to link until its own two lines
// are added.
template void append_finding_words(std::string&, const Finding&);
template void append_finding_words(TextLine&, const Finding&);
template void append_note_words(std::string&, const Finding&);
template void append_note_words(TextLine&, const Finding&);

}  // namespace tolv
