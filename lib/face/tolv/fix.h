// Fixing a page source: every fix made in memory, by one function that every face uses, so that
// --fix, --diff, --fixits, the report and the studio make the same edits of the same bytes.
#pragma once

#include "tolv/findings.h"
#include "tolv/kernel.h"
#include "tolv/pack.h"
#include "tolv/required.h"
#include "tolv/streams.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>  // std::is_default_constructible_v
#include <vector>

namespace tolv {

// The largest source that is fixed: it is held in memory with what it becomes.
inline constexpr std::uint64_t max_fixed_source = std::uint64_t{256} << 20;

// Which fixes are made: the safe ones or all, of which kinds of finding, by which kernel.
struct FixOptions {
  Required<Kernel> kernel;  // the caller's choice: tolvcheck's is TOLV_SIMD's
  Fixes fixes = Fixes::safe;
  KindSet kinds = every_kind();
  const CharacterForms* forms = nullptr;  // of one's own, used before Unicode's
};
static_assert(!std::is_default_constructible_v<FixOptions>, "the kernel is set");

// A change of the source: its bytes from `start` up to `end` (not included) replaced by `text`.
struct SourceEdit {
  SourcePlace start;
  SourcePlace end;
  std::string text;
};

struct FixedSource {
  std::string text;                  // the source with its fixes made
  std::uint64_t made = 0;            // how many fixes were made
  std::vector<SourceEdit> edits;     // of the source, in its order, none overlapping another:
                                     // made all, they give `text`
  std::vector<std::uint32_t> lines;  // for each line of the source (its bytes through a line
                                     // feed, or to its end), how many lines of `text` it became:
                                     // none merge, as no fix takes a line feed
};

// `source` with its fixes made, pass after pass, until a pass finds nothing more to fix. A safe
// fix keeps every line's place, so the safe fixes are all made in one pass; an unsafe one may not
// (a row wrapped moves the rows after it, and with them what is a row and what is not), and the
// passes go on until none is left to make, 16 at most. How the lines end is read from the source
// itself. `edits` are those of the one pass where one was enough, else a line's for each line
// that changed.
FixedSource fix_source(std::string_view source, const FixOptions& options);

// Whether the lines of `source` end with CR alone: it holds a CR and no line feed. Reads it up to
// its first line feed, as a source too large to hold is told apart before it is checked.
bool cr_line_ends_in(ByteSource& source);

// How the lines of `source` end.
LineEnds line_ends_in(std::string_view source);

}  // namespace tolv
