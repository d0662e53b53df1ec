// tolvcheck's text form, made from the checker's events: a line per finding in the form compilers
// use, FILE:LINE:COLUMN: SEVERITY: WORDS [-WKIND], bounded per page, and notes where more is to
// be said.
#pragma once

#include "finding_text.h"
#include "text_line.h"
#include "tolv/fix.h"
#include "tolv/pack.h"
#include "tolv/streams.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolv {

// What the text form says besides each finding's line and its note on how it is fixed: where
// given, the source's fixes (fix_source()'s edits) as GCC's parseable fix-it hints, each after the
// first finding of its line, or before the next finding of a later line, or at the end: made
// all, they are what tolvcheck --fix writes.
//
// Where `source` holds the source's bytes, each finding is followed by its line, as GCC and clang
// show one: a gutter with the line's number, the line with bytes escaped as the findings escape
// them, and a caret under the finding's first byte, `~` under the rest of what it covers, and `|`
// where a row's text passes column 39. With `color`, in GCC's colours.
struct CheckTextOptions {
  const std::vector<SourceEdit>* fixits = nullptr;
  std::string_view source = {};  // shown under each finding where not empty
  bool color = false;
};

// The line of `finding` in `source`, with its caret, as CheckText shows it: two lines, each with
// its line feed.
void append_source_lines(std::string& out, std::string_view source, const Finding& finding,
                         bool color);

// Writes the findings of kinds in `reported` of the page source `name` to `out` as they are told,
// each followed by its note. Of each kind, a page lists its first max_per_page, and a note counts
// the rest. At the end (finish()), a note says how many pages a reader that stops at the first
// faulty record loses.
class CheckText : public PackEvents {
 public:
  static constexpr std::uint64_t max_per_page = 1000;

  CheckText(BufferedSink& out, std::string_view name, const KindSet& reported,
            CheckTextOptions options = {});

  void closed(const RecordClosed& record) override;
  void found(const Finding& finding) override;

  // Once the source is read: the notes still owed.
  void finish();

  // Findings told, of the kinds reported, whether listed or counted; and of them, errors.
  std::uint64_t count() const { return count_; }
  std::uint64_t errors() const { return errors_; }

 private:
  // The findings of one kind on the page being listed that are not: how many, and the first's
  // place.
  struct Unlisted {
    std::uint64_t listed = 0;
    std::uint64_t more = 0;
    SourcePlace first;
  };

  void start_page(std::uint64_t record);
  void write_unlisted();
  std::string_view place_text(const SourcePlace& place);
  // A line's severity, which picks its words among severity_tails_.
  enum class Severity { error, warning, note };
  void write_line(std::string_view place, Severity severity);
  void write_fixits_before(std::uint64_t line) {
    if (options_.fixits != nullptr) write_fixits(line);
  }
  void write_fixits(std::uint64_t line);

  std::string name_;
  std::array<std::string, finding_kind_count> kind_tags_;  // " [-WKIND]" and a line feed
  std::array<std::string, 3> severity_tails_;  // " SEVERITY: " of error, warning and note
  std::string place_;          // the name, then the numbers of the place last written
  std::size_t name_size_ = 0;  // of place_'s name, with its colour
  KindSet reported_;           // a copy: a set is small, and may be made for the call
  CheckTextOptions options_;
  std::uint64_t count_ = 0;
  std::uint64_t errors_ = 0;
  std::uint64_t page_ = no_record;  // of the findings being listed
  std::array<Unlisted, finding_kind_count> unlisted_{};
  bool any_unlisted_ = false;  // a kind of the page has findings not listed
  std::uint64_t records_ = 0;
  std::uint64_t first_faulty_ = no_record;
  SourcePlace faulty_place_;
  std::size_t fixits_written_ = 0;  // of options_.fixits
  TextLine line_;                   // into the output
  std::string words_;  // of the rarer words, made as a std::string before they join line_
};

}  // namespace tolv
