// SourceReport: a page source's pages as they will be loaded, with what was lost beside them and
// every finding at its page, as one HTML document (tolvcheck --html), made from the packer's
// events.
#pragma once

#include "finding_text.h"
#include "html_page.h"
#include "tolv/pack.h"
#include "tolv/records.h"
#include "tolv/streams.h"

#include <array>
#include <cassert>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>  // std::move
#include <vector>

namespace tolv {

struct ReportResult {
  bool read = true;            // the source was read to its end
  bool written = true;         // the document was written whole
  std::uint64_t findings = 0;  // reported, of the kinds asked for
};

// How much a report shows: the sections of its first `pages` pages, each listing its first
// `per_page` findings and dropped rows, and in the summary, links to the first `per_page` pages
// of each kind; the rest are counted. tolvcheck --html shows every page; the studio, which shows
// the report as the author types, fewer.
struct ReportLimits {
  std::uint64_t pages = UINT64_MAX;
  std::uint64_t per_page = 1000;
};

// A list that keeps its first `limit` items and counts the rest, so that what the report keeps of
// a page is bounded whatever the page holds.
template <class T>
class Listed {
 public:
  explicit Listed(std::uint64_t limit = ReportLimits{}.per_page) : limit_(limit) {}

  void add(T item) {
    if (items_.size() < limit_) {
      items_.push_back(std::move(item));
    } else {
      ++more_;
    }
  }
  // Takes every item of `other`, after its own.
  void take_all(Listed&& other) {
    for (T& item : other.items_) add(std::move(item));
    more_ += other.more_;
  }
  const std::vector<T>& items() const { return items_; }
  std::uint64_t more() const { return more_; }
  std::uint64_t size() const { return items_.size() + more_; }
  bool empty() const { return items_.empty(); }

 private:
  std::uint64_t limit_;
  std::vector<T> items_;
  std::uint64_t more_ = 0;
};

// Told the events of check_source(), writes an HTML5
// document, UTF-8 with its styles inline and nothing fetched, about the file called `name`:
// - one <section class="page"> for each record that tolvpack writes from the source, in order,
//   with its title and its screen as tolvunpack --html shows the record (or, where the record
//   can't be read back, why: p.unreadable), and beside the screen, the text that each row lost;
//   below it, the rows dropped past the 24th that held text;
// - every finding of a kind in `reported` as an element of class "finding" with the attributes
//   data-line, data-column and data-kind and the words of tolvcheck's text form, in the section
//   of the record that the finding names; a finding in lines that end up in no record goes into
//   one <section class="unplaced">;
// - a summary of the pages and the findings by kind, and a table of contents with a mark on
//   each page that has a finding.
// Each page is written once the events have gone on to a later record, so that memory stays
// bounded whatever the source; what it shows is bounded by `limits`, and the contents list their
// first html::Contents::max_entries pages.
class SourceReport : public PackEvents {
 public:
  SourceReport(ByteSink& html, std::string_view name, const KindSet& reported,
               ReportLimits limits = {});

  void titled(const PageTitled& title) override;
  void closed(const RecordClosed& record) override;
  void found(const Finding& finding) override;

  // Closes the document, once the events are told (`read`: the whole source was read), and writes
  // it out.
  ReportResult finish(bool read);

 private:
  // What the report knows of a page until it is written.
  struct PageReport {
    explicit PageReport(std::uint64_t per_page = ReportLimits{}.per_page)
        : findings(per_page), dropped_rows(per_page) {}

    std::uint64_t record = no_record;
    std::string source_title;  // the title as the source has it
    Listed<Finding> findings;
    std::array<bool, finding_kind_count> kinds{};  // of its findings
    std::array<std::string, grid_rows> lost;       // the HTML beside each row of the screen
    std::string title_lost;            // the HTML of the words of a title line that gave no title
    Listed<std::string> dropped_rows;  // the HTML of the rows past the 24th
    struct {
      int row = -1;
      std::uint64_t line = 0;
    } extra_rest;  // the row past the 24th that is the rest of a longer line
    bool closed = false;
    Page loaded{};                           // its record as a loader reads it back, once closed
    RecordFault fault = RecordFault::none;   // what a careful reader finds wrong with it
    std::optional<ReadBackIssue> read_back;  // why its record will not read back
  };

  PageReport& page_for(std::uint64_t record);
  void take_lost(PageReport& page, const Finding& finding);
  void write_pending();
  void write_page(const PageReport& report);
  void write_screen(std::string& text, const PageReport& report) const;
  static void write_dropped_rows(std::string& text, const Listed<std::string>& rows);
  void write_findings(std::string& text, const Listed<Finding>& findings) const;
  void write_unplaced(std::string& text) const;
  void write_summary(std::string& text) const;

  BufferedSink out_;
  std::string name_;
  KindSet reported_;  // a copy: a set is small, and may be made for the call
  ReportLimits limits_;

  PageReport pending_;   // the page being gathered
  PageReport unplaced_;  // what belongs to no record
  std::uint64_t records_ = 0;
  std::uint64_t pages_not_shown_ = 0;
  std::uint64_t first_faulty_ = no_record;  // the first record that can't be read back
  std::uint64_t findings_ = 0;
  std::array<std::uint64_t, finding_kind_count> counts_{};
  std::array<Listed<std::uint64_t>, finding_kind_count> pages_by_kind_;
  html::Contents contents_;
};

}  // namespace tolv
