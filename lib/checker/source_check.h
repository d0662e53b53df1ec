// check_source: finds where a page source loses or misreads text when it is packed.
#pragma once

#include "byte_stream.h"
#include "simd/kernel.h"

#include <cstdint>
#include <string>

namespace tolv {

// What a finding is about.
enum class FindingKind {
  split_line,    // a line of more than 41 bytes: its rest is read as a line of its own
  long_row,      // a row with text past column 39, which is dropped
  cut_row,       // a row whose text ends at a CR or NUL with more text after it, dropped
  extra_row,     // a row past the 24th of its page, dropped
  empty_title,   // a title line whose title is empty
  empty_page,    // a separator that ends no page, as the page holds nothing yet
  high_byte,     // a byte of 0x80 or above, which readers take for a code
  control_char,  // a control character, stored as one cell
};

// Each kind's name, for -Wno-NAME, and whether it is an error (text a reader gets wrong) or a
// warning (text that is lost), in the order of FindingKind.
struct FindingKindInfo {
  FindingKind kind;
  const char* name;
  bool is_error;
};
inline constexpr FindingKindInfo finding_kinds[] = {
    {FindingKind::split_line, "split-line", false},
    {FindingKind::long_row, "long-row", false},
    {FindingKind::cut_row, "cut-row", false},
    {FindingKind::extra_row, "extra-row", false},
    {FindingKind::empty_title, "empty-title", false},
    {FindingKind::empty_page, "empty-page", false},
    {FindingKind::high_byte, "high-byte", true},
    {FindingKind::control_char, "control-char", false},
};

constexpr const FindingKindInfo& info_of(FindingKind kind) {
  return finding_kinds[static_cast<int>(kind)];
}

// One finding. Its place is the byte it points at: its offset in the source, its line (1 plus
// the line feeds before it) and its column (1 plus its offset from the start of its line).
struct Finding {
  FindingKind kind;
  std::uint64_t offset;
  std::uint64_t line;
  std::uint64_t column;
  std::string text;  // what is lost or misread, with short text quoted and escaped
};

// The finding in tolvcheck's words, after the file's name and a colon:
// "LINE:COLUMN: SEVERITY: TEXT [-WKIND]".
void append_finding(std::string& out, const Finding& finding);

// Where findings go, in the order of their places (ties in the order they were found).
class FindingSink {
 public:
  virtual ~FindingSink() = default;
  virtual void found(const Finding& finding) = 0;
};

// Reads the page source to its end, applying tolvpack's rules for pieces, lines and pages, and
// reports every finding. Memory is constant whatever the size of the source. Returns false if
// reading failed; the findings before the failure have been reported. Runs `kernel`, or the
// widest narrower one that can run here.
bool check_source(ByteSource& source, FindingSink& findings, Kernel kernel = widest_kernel());

}  // namespace tolv
