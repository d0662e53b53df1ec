// Findings in words: their kinds' names and severities, and what tolvcheck says of each.
#pragma once

#include "tolv/findings.h"
#include "tolv/fix.h"

#include <array>
#include <iterator>  // std::size
#include <string>
#include <string_view>

namespace tolv {

// Each kind's name, for -Wno-NAME and data-kind, and whether it is an error (text a reader gets
// wrong) or a warning (text that is lost), in the order of FindingKind.
struct FindingKindInfo {
  FindingKind kind;
  const char* name;
  bool is_error;

  // As compilers name it.
  constexpr const char* severity() const { return is_error ? "error" : "warning"; }
};
inline constexpr FindingKindInfo finding_kinds[] = {
    {FindingKind::split_line, "split-line", false},
    {FindingKind::long_row, "long-row", false},
    {FindingKind::cut_row, "cut-row", false},
    {FindingKind::lone_cr, "lone-cr", false},
    {FindingKind::extra_row, "extra-row", false},
    {FindingKind::empty_title, "empty-title", false},
    {FindingKind::misread_title, "misread-title", true},
    {FindingKind::empty_page, "empty-page", false},
    {FindingKind::high_byte, "high-byte", true},
    {FindingKind::control_char, "control-char", false},
    {FindingKind::faulty_record, "faulty-record", true},
    {FindingKind::bom, "bom", true},
};
static_assert(std::size(finding_kinds) == finding_kind_count);

constexpr const FindingKindInfo& info_of(FindingKind kind) {
  return finding_kinds[static_cast<int>(kind)];
}

// A character that a terminal shows as itself: none of the C1 controls, and no character that only
// shapes the text around it (a soft hyphen, zero widths, marks of direction, line separators).
bool shows_as_itself(std::uint32_t code);

// What the finding says: "text past column 39 is dropped: \"yz\"".
template <class Out>  // a std::string or a TextLine
void append_finding_words(Out& out, const Finding& finding);

// The finding in tolvcheck's words, after the file's name and a colon:
// "LINE:COLUMN: SEVERITY: WORDS [-WKIND]".
void append_finding(std::string& out, const Finding& finding);

// How the finding is fixed, in words: what --fix writes, where its fix is an edit (and that it
// takes --unsafe-fixes, where the edit moves rows), else what the author is to do.
template <class Out>  // a std::string or a TextLine
void append_note_words(Out& out, const Finding& finding);

// An edit as GCC's parseable fix-it hint, for the file `name`:
// fix-it:"NAME":{LINE:COLUMN-LINE:COLUMN}:"TEXT", the range's end not in it, the name and the text
// as C strings.
void append_fixit(std::string& out, std::string_view name, const SourceEdit& edit);

}  // namespace tolv
