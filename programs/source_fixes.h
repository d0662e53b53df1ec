// tolvcheck --fix and --diff: a page source written again with its fixes made, or the diff of
// those fixes; and the text form of a source in memory.
#pragma once

#include "check_data.h"
#include "check_text.h"
#include "tolv/pack.h"
#include "tool.h"

#include <string_view>

namespace tolv {

// How tolvcheck fixes and reports: which fixes, which kinds of finding are reported (and fixed),
// and whether the fixes are shown as fix-it hints.
struct FixSettings {
  Fixes fixes = Fixes::safe;
  const KindSet* reported = nullptr;
  bool fixits = false;
  bool show_source = false;               // each finding's line, with a caret under it
  bool color = false;                     // in GCC's colours
  const CharacterForms* forms = nullptr;  // ASCII forms of one's own
};

// Checks the page source `name` read from `source`, whose lines end as `line_ends` says, and
// writes its findings to `out` as the text form does: the status it earns, or -1 where reading
// failed (the findings before it written all the same). `found` and `errors` count the findings.
int check_as_text(ByteSource& source, const char* name, LineEnds line_ends,
                  const FixSettings& settings, const Tool& tool, BufferedSink& out,
                  std::uint64_t& found, std::uint64_t& errors);

// The same for a source in memory, with its fixes as fix-it hints where the settings ask.
int check_bytes_as_text(std::string_view source, const char* name, const FixSettings& settings,
                        const Tool& tool, BufferedSink& out, std::uint64_t& found,
                        std::uint64_t& errors);

// Checks the page source that `argument` names, read whole, with its fixes as fix-it hints or its
// lines, as the settings ask.
int check_with_fixits(const char* argument, const Tool& tool, const FixSettings& settings,
                      BufferedSink& out, std::uint64_t& found, std::uint64_t& errors);

// Checks the page source that `argument` names, read whole, into `document` (JSON or SARIF),
// with the edits its fixes make.
int check_as_data(const char* argument, const Tool& tool, const FixSettings& settings,
                  CheckDocument& document, std::uint64_t& found, std::uint64_t& errors);

// How tolvcheck checks a source whose lines end as `line_ends` says: with the kernel, the kinds
// reported (and fixed), the fixes its notes tell and the forms of `tool` and `settings`.
CheckOptions check_options(const Tool& tool, const FixSettings& settings, LineEnds line_ends);

// Whether the lines of the regular file open at `fd` end with CR alone: it holds a CR and no
// line feed. Reads it by position up to its first line feed; false for what is no regular file.
bool cr_line_ends_of(int fd);

// Writes the page source that `argument` names again with its fixes made. It is read once, and
// replaced whole by a rename, where it has not changed since it was read, or not at all: never
// written in place, and not written where nothing is to be fixed. For "-", and for what is no
// regular file, the source fixed goes to standard output. Then checks what it wrote, printing the
// findings left as the text form does (on standard error where the source went to standard
// output), and says on standard error how many fixes it made. Returns the status: 0 where nothing
// is left, 1 where a finding is, 2 on trouble. `found` counts the findings left, `errors` those
// that are errors.
int fix_file(const char* argument, const Tool& tool, const FixSettings& settings, BufferedSink& out,
             std::uint64_t& found, std::uint64_t& errors);

// Prints the fixes of the page source that `argument` names as a unified diff, and writes
// nothing: 0 where nothing is to be fixed, 1 where something is, 2 on trouble.
int diff_file(const char* argument, const Tool& tool, const FixSettings& settings,
              BufferedSink& out);

}  // namespace tolv
