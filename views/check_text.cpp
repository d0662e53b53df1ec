// tolvcheck's text form.
#include "check_text.h"

#include "escape.h"
#include "read_back_text.h"

namespace tolv {

// closed() and found() are called as the check goes on, and finish() once after the last of them,
// to write what is still held back.
CheckText::CheckText(BufferedSink& out, std::string_view name, const KindSet& reported,
                     CheckTextOptions options)
    : out_(out), name_(name), reported_(reported), options_(options) {}

void CheckText::closed(const RecordClosed& record) {
  // Counted before the early returns, so good records are in the total that finish() reports too.
  ++records_;
  if (record.issue == nullptr || record.issue->kind != ReadBackKind::faulty) return;
  // Only the first faulty record is kept; later ones just add to the count.
  if (first_faulty_ != no_record) return;
  first_faulty_ = record.number;
  faulty_place_ = record.issue->place;
}

void CheckText::found(const Finding& finding) {
  const auto kind = static_cast<std::size_t>(finding.kind);
  // A kind that is not reported leaves here, before it can be counted or start a page.
  if (!reported_[kind]) return;
  ++count_;
  errors_ += info_of(finding.kind).is_error;
  // Findings have to arrive grouped by record: going back to an earlier one would start its limits
  // afresh.
  if (finding.record != page_) start_page(finding.record);
  Unlisted& unlisted = unlisted_[kind];
  if (unlisted.listed == max_per_page) {
    // The old value of `more` is tested, so only the first finding over the limit sets the place
    // for the summary.
    if (unlisted.more++ == 0) unlisted.first = finding.place;
    return;
  }
  ++unlisted.listed;
  write_fixits_before(finding.place.line);
  line_.assign(name_);
  line_ += ':';
  append_finding(line_, finding);
  line_ += '\n';
  write_line(finding.place, "note");
  append_note_words(line_, finding);
  line_ += '\n';
  out_.append(line_);
  write_fixits_before(finding.place.line + 1);
}

void CheckText::finish() {
  // The largest line number there is, so the hints still waiting are written.
  write_fixits_before(~std::uint64_t{0});
  // No start_page() follows the last page, so its summary is written here.
  write_unlisted();
  if (first_faulty_ == no_record) return;
  line_.clear();
  write_line(faulty_place_, "note");
  append_pages_lost_words(line_, first_faulty_, records_);
  line_ += '\n';
  out_.append(line_);
}

void CheckText::start_page(std::uint64_t record) {
  // Has to come before the counters are cleared, as it reads them.
  write_unlisted();
  page_ = record;
  unlisted_ = {};
}

// "and 12 more findings of -Wsplit-line on this page", at the first of them.
void CheckText::write_unlisted() {
  for (const FindingKindInfo& kind : finding_kinds) {
    const Unlisted& unlisted = unlisted_[static_cast<std::size_t>(kind.kind)];
    if (unlisted.more == 0) continue;
    line_.clear();
    write_line(unlisted.first, "note");
    line_ += "and " + std::to_string(unlisted.more) + " more findings of -W" + kind.name +
             " on this page, not listed\n";
    out_.append(line_);
  }
}

// The fix-it hints of the edits that begin before line `line`, not yet written.
void CheckText::write_fixits_before(std::uint64_t line) {
  if (options_.fixits == nullptr) return;
  const std::vector<SourceEdit>& edits = *options_.fixits;
  // The position is kept between calls, so each hint is written once. The loop stops at the first
  // edit not before `line`, which relies on edits sorted by line.
  for (; fixits_written_ < edits.size() && edits[fixits_written_].start.line < line;
       ++fixits_written_) {
    line_.clear();
    append_fixit(line_, name_, edits[fixits_written_]);
    line_ += '\n';
    out_.append(line_);
  }
}

// Starts a line of `severity` at `place`, after what line_ holds: "NAME:LINE:COLUMN: SEVERITY: ".
void CheckText::write_line(const SourcePlace& place, std::string_view severity) {
  // Appends without clearing, as found() puts the note behind the finding in the same buffer.
  line_ += name_;
  line_ += ':';
  append_number(line_, place.line);
  line_ += ':';
  append_number(line_, place.column);
  line_ += ": ";
  line_ += severity;
  line_ += ": ";
}

}  // namespace tolv
