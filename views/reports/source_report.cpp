// SourceReport: a page source's pages as they will be loaded, with what was lost beside them and
// every finding at its page.
#include "source_report.h"

#include "escape.h"
#include "finding_text.h"
#include "html_page.h"
#include "read_back_text.h"

#include <string>
#include <utility>  // std::move

namespace tolv {
namespace {

// A row that is the rest of a line longer than a piece says which.
std::string rest_mark(std::uint64_t line) {
  return "<span class=\"rest\">\xE2\x86\xB3 rest of line " + std::to_string(line) + "</span>";
}

// The pages of each kind, for the summary's links.
std::array<Listed<std::uint64_t>, finding_kind_count> pages_by_kind(std::uint64_t limit) {
  std::array<Listed<std::uint64_t>, finding_kind_count> lists;
  lists.fill(Listed<std::uint64_t>(limit));
  return lists;
}

// A finding's edit, for a page that makes it: data-fix-start and data-fix-end, the source's bytes
// it replaces; data-fix-text, the bytes it writes, in hex; data-fix-safety.
void append_fix_data(std::string& out, const Edit& edit) {
  out += " data-fix-start=\"" + std::to_string(edit.start) + "\" data-fix-end=\"" +
         std::to_string(edit.end) + "\" data-fix-text=\"";
  for (const char c : edit.replacement()) {
    char digits[2];
    out.append(digits, put_hex(digits, static_cast<unsigned char>(c)));
  }
  out +=
      edit.safety == Safety::safe ? "\" data-fix-safety=\"safe\"" : "\" data-fix-safety=\"unsafe\"";
}

// Text of the source that a finding quotes, struck through.
void append_lost(std::string& out, const QuotedBytes& lost) {
  out += "<del>";
  html::append_text(out, lost.bytes, static_cast<std::size_t>(lost.size));
  out += "</del>";
}

}  // namespace

SourceReport::SourceReport(ByteSink& html, std::string_view name, const KindSet& reported,
                           ReportLimits limits)
    : out_(html, BufferedSink::text_block),
      name_(name),
      reported_(reported),
      limits_(limits),
      pending_(limits.per_page),
      unplaced_(limits.per_page),
      pages_by_kind_(pages_by_kind(limits.per_page)) {
  out_.append(html::document_start(name, " (tolvcheck)", true));
}

void SourceReport::titled(const PageTitled& title) {
  page_for(title.record).source_title.assign(title.title);
}

void SourceReport::closed(const RecordClosed& record) {
  PageReport& page = page_for(record.number);
  page.fault = record.read_back(page.loaded);
  page.closed = true;
  if (record.issue != nullptr) page.read_back = *record.issue;
}

void SourceReport::found(const Finding& finding) {
  PageReport& page = page_for(finding.record);
  take_lost(page, finding);
  const auto kind = static_cast<std::size_t>(finding.kind);
  if (!reported_[kind]) return;
  ++findings_;
  ++counts_[kind];
  page.kinds[kind] = true;
  page.findings.add(finding);
}

ReportResult SourceReport::finish(bool read) {
  write_pending();
  std::string end;
  if (!unplaced_.findings.empty() || !unplaced_.dropped_rows.empty()) write_unplaced(end);
  html::append_pages_not_shown(end, pages_not_shown_, "tolvcheck", name_);
  end += html::sheet_end;
  if (!read) end += "<p class=\"fault\">Stopped: the file could not be read to its end.</p>\n";
  if (read && records_ == 0) end += "<p class=\"empty\">The source gives no page record.</p>\n";
  write_summary(end);
  end += contents_.html();
  end += html::document_end;
  out_.append(end);
  return {read, out_.flush(), findings_};
}

// The page of record `record`: the one being gathered, or, for a later record, a new one, once
// the one being gathered is written. Every event names its record, so that what it tells lands on
// its page whatever the order of the events about one record.
SourceReport::PageReport& SourceReport::page_for(std::uint64_t record) {
  if (record == no_record) return unplaced_;
  if (record == pending_.record) return pending_;
  assert(record > pending_.record && "the events about a record come before the next record's");
  if (record < pending_.record) return unplaced_;
  write_pending();
  pending_ = PageReport(limits_.per_page);
  pending_.record = record;
  return pending_;
}

// What a finding tells of the text lost beside its row: a row's text past column 39 and after a
// CR or NUL, struck through; a row past the 24th, whole; and a row that is the rest of a longer
// line, which.
void SourceReport::take_lost(PageReport& page, const Finding& finding) {
  const bool untitled =
      finding.kind == FindingKind::empty_title || finding.kind == FindingKind::misread_title;
  if (untitled && finding.lost.size > 0) {
    page.title_lost.clear();
    append_lost(page.title_lost, finding.lost);
  }
  if (finding.row < 0) return;
  const bool extra = finding.row >= grid_rows;
  switch (finding.kind) {
    case FindingKind::split_line:
      if (extra) {
        page.extra_rest = {finding.row, finding.place.line};
      } else {
        page.lost[static_cast<std::size_t>(finding.row)] += rest_mark(finding.place.line);
      }
      return;
    case FindingKind::long_row:
    case FindingKind::cut_row: {
      std::string& lost = page.lost[static_cast<std::size_t>(finding.row)];
      if (!lost.empty()) lost += ' ';
      append_lost(lost, finding.lost);
      return;
    }
    case FindingKind::extra_row: {
      std::string text;
      if (page.extra_rest.row == finding.row) text = rest_mark(page.extra_rest.line) + ' ';
      append_lost(text, finding.lost);
      page.dropped_rows.add(std::move(text));
      return;
    }
    default:
      return;
  }
}

// Writes the page being gathered, once its record is known; a page left without a record goes
// with the unplaced findings.
void SourceReport::write_pending() {
  if (pending_.record == no_record) return;
  if (pending_.closed) {
    write_page(pending_);
  } else {
    unplaced_.findings.take_all(std::move(pending_.findings));
    unplaced_.dropped_rows.take_all(std::move(pending_.dropped_rows));
  }
  pending_ = PageReport(limits_.per_page);
}

void SourceReport::write_page(const PageReport& report) {
  const std::uint64_t number = report.record;
  ++records_;
  const bool faulty = report.read_back && report.read_back->kind == ReadBackKind::faulty;
  if (faulty && first_faulty_ == no_record) first_faulty_ = number;
  if (records_ > limits_.pages) {
    ++pages_not_shown_;
    return;
  }
  const bool readable = report.fault == RecordFault::none;
  const std::string_view title = readable ? title_of(report.loaded) : report.source_title;
  std::string text = "<section class=\"page\" id=\"" + html::page_id(number) + "\">";
  html::append_heading(text, number, title);
  if (!readable) {
    text += "<p class=\"unreadable\">A loader can't read this record back: ";
    html::append_text(text, describe(report.fault));
    text +=
        ". Bytes of 0x80 and above in the source read as skip codes or the end mark. A loader that "
        "stops at a faulty record loses every page after it as well.</p>";
  } else if (report.read_back) {
    text += "<p class=\"unreadable\">A loader misreads this record: ";
    std::string words;
    append_read_back_words(words, *report.read_back);
    html::append_text(text, words);
    text += ". It reads it as:</p>";
  }
  if (!report.title_lost.empty()) {
    text +=
        "<p class=\"lost\">The page has no title line: its first line starts with a blank, "
        "and its words are dropped: " +
        report.title_lost + "</p>";
  }
  if (first_faulty_ != no_record && first_faulty_ < number) {
    text +=
        "<p class=\"lost\">Lost to a loader that stops at the first faulty record, <a href=\"#" +
        html::page_id(first_faulty_) + "\">record " + std::to_string(first_faulty_) + "</a>.</p>";
  }
  if (readable) write_screen(text, report);
  write_dropped_rows(text, report.dropped_rows);
  write_findings(text, report.findings);
  text += "</section>\n";
  out_.append(text);
  for (std::size_t kind = 0; kind < finding_kind_count; ++kind) {
    if (report.kinds[kind]) pages_by_kind_[kind].add(number);
  }
  const std::string mark = report.findings.empty()
                               ? std::string()
                               : "<span class=\"mark\" title=\"findings\">\xE2\x97\x8F" +
                                     std::to_string(report.findings.size()) + "</span>";
  contents_.add(number, title, mark);
}

// The screen as a loader reads the record, and beside each row what it lost.
void SourceReport::write_screen(std::string& text, const PageReport& report) const {
  text += "<div class=\"screen\">";
  html::append_grid(text, report.loaded);
  text += "<pre class=\"lost\">\n";  // a line feed right after <pre> is not its text
  for (int row = 0; row < grid_rows; ++row) {
    if (row > 0) text += '\n';
    text += report.lost[static_cast<std::size_t>(row)];
  }
  text += "</pre></div>";
}

void SourceReport::write_dropped_rows(std::string& text, const Listed<std::string>& rows) {
  if (rows.empty()) return;
  text += "<div class=\"dropped\"><p>Rows past the 24th, dropped:</p><pre>\n";
  for (const std::string& row : rows.items()) text += row + "\n";
  text += "</pre>";
  if (rows.more() > 0) {
    text += "<p class=\"more\">and " + std::to_string(rows.more()) + " more</p>";
  }
  text += "</div>";
}

// The findings, in tolvcheck's words.
void SourceReport::write_findings(std::string& text, const Listed<Finding>& findings) const {
  if (findings.empty()) return;
  text += "<ul class=\"findings\">";
  std::string words;
  for (const Finding& finding : findings.items()) {
    text += "<li class=\"finding\" data-line=\"" + std::to_string(finding.place.line) +
            "\" data-column=\"" + std::to_string(finding.place.column) + "\" data-kind=\"" +
            info_of(finding.kind).name + "\"";
    if (finding.has_edit) append_fix_data(text, finding.edit);
    text += ">";
    words.clear();
    append_finding(words, finding);
    html::append_text(text, words);
    text += "</li><li class=\"note\">";
    words.clear();
    append_note_words(words, finding);
    html::append_text(text, words);
    text += "</li>";
  }
  if (findings.more() > 0) {
    text += "<li class=\"more\">and " + std::to_string(findings.more()) +
            " more findings here, which the text form lists: tolvcheck ";
    html::append_text(text, name_);
    text += "</li>";
  }
  text += "</ul>";
}

void SourceReport::write_unplaced(std::string& text) const {
  text +=
      "<section class=\"unplaced\" id=\"unplaced\"><h2>In no record</h2><p>These lines end "
      "up in no record: their page has an empty title and no character, so tolvpack "
      "writes nothing for it.</p>";
  write_dropped_rows(text, unplaced_.dropped_rows);
  write_findings(text, unplaced_.findings);
  text += "</section>\n";
}

void SourceReport::write_summary(std::string& text) const {
  const std::uint64_t unplaced = unplaced_.findings.size();
  text += "<section class=\"summary\"><h2>Summary</h2><p>" + std::to_string(records_) +
          (records_ == 1 ? " page, " : " pages, ") + std::to_string(findings_) +
          (findings_ == 1 ? " finding" : " findings") +
          (unplaced == 0 ? std::string()
                         : ", " + std::to_string(unplaced) +
                               " of them in <a href=\"#unplaced\">no record</a>") +
          ".</p>";
  if (first_faulty_ != no_record) {
    text += "<p class=\"lost\">";
    std::string words;
    append_pages_lost_words(words, first_faulty_, records_);
    html::append_text(text, words);
    text += ".</p>";
  }
  if (findings_ == 0) {
    text += "</section>\n";
    return;
  }
  text += "<table><tr><th>kind</th><th>findings</th><th>pages</th></tr>";
  for (const FindingKindInfo& kind : finding_kinds) {
    const auto k = static_cast<std::size_t>(kind.kind);
    if (counts_[k] == 0) continue;
    text += "<tr data-kind=\"" + std::string(kind.name) + "\"><td>-W" + kind.name +
            (kind.is_error ? " (error)" : "") + "</td><td>" + std::to_string(counts_[k]) +
            "</td><td>";
    for (const std::uint64_t number : pages_by_kind_[k].items()) {
      text += "<a href=\"#" + html::page_id(number) + "\">" + std::to_string(number) + "</a> ";
    }
    if (pages_by_kind_[k].more() > 0) {
      text += "and " + std::to_string(pages_by_kind_[k].more()) + " more";
    }
    text += "</td></tr>";
  }
  text += "</table></section>\n";
}

}  // namespace tolv
