// write_source_report: a page source's pages as they will be loaded, with what was lost beside
// them and every finding at its page.
#include "source_report.h"

#include "buffered_sink.h"
#include "checker/piece_checker.h"
#include "decoder/page_reader.h"
#include "encoder/page_writer.h"
#include "html_page.h"
#include "read_back_text.h"
#include "simd/dispatch.h"

#include <array>
#include <optional>
#include <string>
#include <utility>  // std::move
#include <vector>

namespace tolv {
namespace {

constexpr std::size_t output_block = 64 * 1024;

// Beside the sheet of screens: the summary on top, what was lost beside each screen, the
// findings below it.
constexpr std::string_view report_styles =
    R"(section.summary { order: -2; font-family: var(--mono); }
section.summary h2 { display: none; }
section.summary p { margin: 0 0 .4rem; }
section.summary table { border-collapse: collapse; }
section.summary td, section.summary th { padding: .1rem .8rem .1rem 0; text-align: left; vertical-align: top; }
section.summary th { color: #7d8590; font-weight: 400; }
section.summary a, ul.findings a { color: #8fc1ff; }
nav.contents .mark { color: #ffa657; margin-left: .3em; }
div.screen { display: flex; gap: .6rem; align-items: flex-start; }
pre.lost { margin: 0; padding: 3px 0; font: 16px/1.25 var(--mono); white-space: pre; color: #ffa657; min-width: 10ch; }
pre.lost del, div.dropped del { color: #ff7b72; text-decoration: line-through; }
pre.lost .rest { color: #d2a8ff; }
div.dropped { margin-top: .5rem; font-family: var(--mono); color: #ffa657; }
div.dropped p { margin: 0; }
div.dropped pre { margin: 0; font: 16px/1.25 var(--mono); }
p.unreadable { margin: 0; width: 39ch; color: #ff7b72; font: 16px/1.25 var(--mono); }
ul.findings { margin: .5rem 0 0; padding: 0; list-style: none; max-width: 70ch; font: 13px/1.4 var(--mono); }
li.finding { padding: .1rem 0; color: #e3b341; }
li.finding[data-kind="high-byte"], li.finding[data-kind="misread-title"] { color: #ff7b72; }
li.more, div.dropped p.more { color: #7d8590; }
section.unplaced { background: #000; padding: .5rem .7rem .7rem; border-radius: 6px; box-shadow: 0 0 0 1px #6e3630; }
section.unplaced h2 { margin: 0 0 .4rem; font: 600 14px/1.4 var(--mono); color: #ff7b72; }
section.unplaced p { margin: 0; font-family: var(--mono); }
)";

// A list that keeps its first max_listed items and counts the rest, so that what the report
// keeps of a page is bounded whatever the page holds.
template <class T>
class Listed {
 public:
  void add(T item) {
    if (items_.size() < max_listed) {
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
  std::vector<T> items_;
  std::uint64_t more_ = 0;
};

// What the report knows of a page while it is read, until its record is written.
struct PageReport {
  std::string source_title;  // the title as the source has it
  Listed<Finding> findings;
  std::array<bool, finding_kind_count> kinds{};  // of its findings
  std::array<std::string, grid_rows> lost;       // the HTML beside each row of the screen
  Listed<std::string> dropped_rows;              // the HTML of the rows past the 24th
  std::optional<ReadBackIssue> read_back;        // why its record will not read back
};

// Bytes of the source as HTML: UTF-8 as it is, control bytes as pictures, others escaped.
void append_source_text(std::string& out, const unsigned char* bytes, std::size_t size) {
  html::append_name(out, {reinterpret_cast<const char*>(bytes), size});
}

class Report : public FindingSink, public ReadBackSink {
 public:
  Report(ByteSink& html, std::string_view name, const KindSet& reported, Kernel kernel)
      : out_(html, output_block), name_(name), reported_(reported), kernel_(kernel) {
    out_.append(html::document_start(name, " (tolvcheck)", report_styles));
  }

  // Where the piece belongs, and what it loses. Called before the checker takes the piece, so that
  // its findings go to its page.
  void take(const SourcePiece& piece) {
    switch (piece.kind) {
      case LineKind::title:
        page_ = PageReport{};
        page_.source_title.assign(reinterpret_cast<const char*>(piece.bytes),
                                  static_cast<std::size_t>(piece.kept));
        current_ = &page_;
        return;
      case LineKind::separator:  // it belongs to the page it ends, or that goes on past it
        return;
      case LineKind::row:
        take_row(piece);
        return;
      case LineKind::extra_row:
        take_extra_row(piece);
        return;
    }
  }

  void found(const Finding& finding) override {
    const auto kind = static_cast<std::size_t>(finding.kind);
    if (!reported_[kind]) return;
    ++findings_;
    ++counts_[kind];
    current_->kinds[kind] = true;
    current_->findings.add(finding);
  }

  // Told by the page writer just before it hands over the record concerned.
  void found(const ReadBackIssue& issue) override { page_.read_back = issue; }

  // The record the page writer has just closed: the one of the open page.
  void record(const unsigned char* bytes, std::size_t size) {
    write_page(page_, bytes, size);
    current_ = &unplaced_;
  }

  // Closes the document: a page left without a record goes with the unplaced findings.
  ReportResult finish(bool read) {
    if (current_ == &page_) move_to_unplaced(page_);
    std::string end;
    if (!unplaced_.findings.empty() || !unplaced_.dropped_rows.empty()) write_unplaced(end);
    end += html::sheet_end;
    if (!read) end += "<p class=\"fault\">Stopped: the file could not be read to its end.</p>\n";
    if (read && records_ == 0) end += "<p class=\"empty\">The source gives no page record.</p>\n";
    write_summary(end);
    end += contents_.html();
    end += html::document_end;
    out_.append(end);
    return {read, out_.flush(), findings_};
  }

 private:
  PageReport& page() { return *current_; }

  // Beside its row of the screen, what a row loses, struck through; and whether it is the rest of
  // a line longer than a piece.
  void take_row(const SourcePiece& piece) {
    std::string& lost = page().lost[static_cast<std::size_t>(piece.row)];
    if (piece.rest_of_line()) append_rest_mark(lost, piece);
    for (const PieceSpan span : {dropped_past_columns(piece), dropped_after_cut(piece)}) {
      if (span.empty()) continue;
      if (!lost.empty()) lost += ' ';
      lost += "<del>";
      append_source_text(lost, piece.bytes + span.at, static_cast<std::size_t>(span.size));
      lost += "</del>";
    }
  }

  // A row past the 24th that holds text: dropped, it loses that text.
  void take_extra_row(const SourcePiece& piece) {
    if (is_blank_row(piece)) return;
    std::string text;
    if (piece.rest_of_line()) {
      append_rest_mark(text, piece);
      text += ' ';
    }
    text += "<del>";
    append_source_text(text, piece.bytes, static_cast<std::size_t>(piece.text_size));
    text += "</del>";
    page().dropped_rows.add(std::move(text));
  }

  // A row that is the rest of a line longer than a piece says which.
  static void append_rest_mark(std::string& out, const SourcePiece& piece) {
    out +=
        "<span class=\"rest\">\xE2\x86\xB3 rest of line " + std::to_string(piece.line) + "</span>";
  }

  void move_to_unplaced(PageReport& page) {
    unplaced_.findings.take_all(std::move(page.findings));
    unplaced_.dropped_rows.take_all(std::move(page.dropped_rows));
    page = PageReport{};
    current_ = &unplaced_;
  }

  void write_page(const PageReport& report, const unsigned char* bytes, std::size_t size) {
    const std::uint64_t number = ++records_;
    std::size_t record_size = 0;
    const RecordFault fault = read_record(bytes, size, &loaded_, record_size, kernel_);
    const bool readable = fault == RecordFault::none;
    std::string text = "<section class=\"page\" id=\"" + html::page_id(number) + "\">";
    html::append_heading(text, number, readable ? title_of(loaded_) : report.source_title);
    if (!readable) {
      text += "<p class=\"unreadable\">A loader can't read this record back: ";
      html::append_text(text, describe(fault));
      text += ". Bytes of 0x80 and above in the source read as skip codes or the end mark.</p>";
    } else if (report.read_back) {
      text += "<p class=\"unreadable\">A loader misreads this record: ";
      std::string words;
      append_read_back_words(words, *report.read_back);
      html::append_text(text, words);
      text += ". It reads it as:</p>";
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
    contents_.add(number, readable ? title_of(loaded_) : report.source_title, mark);
  }

  // The screen as a loader reads the record, and beside each row what it lost.
  void write_screen(std::string& text, const PageReport& report) const {
    text += "<div class=\"screen\">";
    html::append_grid(text, loaded_);
    text += "<pre class=\"lost\">\n";  // a line feed right after <pre> is not its text
    for (int row = 0; row < grid_rows; ++row) {
      if (row > 0) text += '\n';
      text += report.lost[static_cast<std::size_t>(row)];
    }
    text += "</pre></div>";
  }

  static void write_dropped_rows(std::string& text, const Listed<std::string>& rows) {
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
  void write_findings(std::string& text, const Listed<Finding>& findings) const {
    if (findings.empty()) return;
    text += "<ul class=\"findings\">";
    std::string words;
    for (const Finding& finding : findings.items()) {
      text += "<li class=\"finding\" data-line=\"" + std::to_string(finding.line) +
              "\" data-column=\"" + std::to_string(finding.column) + "\" data-kind=\"" +
              info_of(finding.kind).name + "\">";
      words.clear();
      append_finding(words, finding);
      html::append_text(text, words);
      text += "</li>";
    }
    if (findings.more() > 0) {
      text += "<li class=\"more\">and " + std::to_string(findings.more()) +
              " more findings here, which the text form lists: tolvcheck ";
      html::append_name(text, name_);
      text += "</li>";
    }
    text += "</ul>";
  }

  void write_unplaced(std::string& text) const {
    text +=
        "<section class=\"unplaced\" id=\"unplaced\"><h2>In no record</h2><p>These lines end "
        "up in no record: their page has an empty title and no character, so tolvpack "
        "writes nothing for it.</p>";
    write_dropped_rows(text, unplaced_.dropped_rows);
    write_findings(text, unplaced_.findings);
    text += "</section>\n";
  }

  void write_summary(std::string& text) const {
    const std::uint64_t unplaced = unplaced_.findings.size();
    text += "<section class=\"summary\"><h2>Summary</h2><p>" + std::to_string(records_) +
            (records_ == 1 ? " page, " : " pages, ") + std::to_string(findings_) +
            (findings_ == 1 ? " finding" : " findings") +
            (unplaced == 0 ? std::string()
                           : ", " + std::to_string(unplaced) +
                                 " of them in <a href=\"#unplaced\">no record</a>") +
            ".</p>";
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

  BufferedSink out_;
  std::string name_;
  const KindSet& reported_;
  Kernel kernel_;

  PageReport page_;                   // the page being read, until its record is written
  PageReport unplaced_;               // what belongs to no record
  PageReport* current_ = &unplaced_;  // where the piece being taken belongs
  Page loaded_;                       // a record read back, kept for its room
  std::uint64_t records_ = 0;
  std::uint64_t findings_ = 0;
  std::array<std::uint64_t, finding_kind_count> counts_{};
  std::array<Listed<std::uint64_t>, finding_kind_count> pages_by_kind_;
  html::Contents contents_;
};

// The page writer hands each record to the report as it closes it.
struct ToReport {
  Report* report;
  void operator()(const unsigned char* bytes, std::size_t size) const {
    report->record(bytes, size);
  }
};

class NoBytes : public ByteSink {
 public:
  bool write(const unsigned char*, std::size_t) override { return true; }
};

// The report's loop, on a kernel's block index and row coder: each piece goes to the report, the
// checker and the page writer, in that order.
struct ReportLoop {
  static constexpr bool flatten = false;

  template <Kernel kernel>
  static ReportResult run(ByteSource& source, Report& report) {
    detail::PageReaderFor<kernel, detail::Classes::all> reader(source);
    PieceChecker checker(report);
    NoBytes records;
    NoBytes messages;
    detail::PageWriter<detail::RowCoderFor<kernel>, ToReport> pages(records, messages, report,
                                                                    ToReport{&report});
    const auto before = [&](const SourcePiece& piece) {
      report.take(piece);
      checker.take_piece(piece);
    };
    for (;;) {
      if (!reader.refill()) {
        checker.stop();
        return report.finish(false);
      }
      if (reader.at_end()) break;
      pages.take_pieces(reader, before);
    }
    checker.finish();
    pages.finish(reader.page_holds_byte());
    return report.finish(true);
  }
};

}  // namespace

ReportResult write_source_report(ByteSource& source, ByteSink& html, std::string_view name,
                                 const KindSet& reported, Kernel kernel) {
  Report report(html, name, reported, kernel);
  return dispatch<ReportLoop>(kernel, source, report);
}

}  // namespace tolv
