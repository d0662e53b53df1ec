// write_source_report: a page source's pages as they will be loaded, with what was lost beside
// them and every finding at its page.
#include "checker/source_report.h"

#include "buffered_sink.h"
#include "checker/piece_checker.h"
#include "decoder/html_page.h"
#include "decoder/page_reader.h"
#include "encoder/page_writer.h"
#include "encoder/row_coding.h"
#include "simd/dispatch.h"
#include "source/source_reader.h"

#include <array>
#include <cstring>  // std::memcpy
#include <deque>
#include <string>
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
li.finding[data-kind="high-byte"] { color: #ff7b72; }
section.unplaced { background: #000; padding: .5rem .7rem .7rem; border-radius: 6px; box-shadow: 0 0 0 1px #6e3630; }
section.unplaced h2 { margin: 0 0 .4rem; font: 600 14px/1.4 var(--mono); color: #ff7b72; }
section.unplaced p { margin: 0; font-family: var(--mono); }
)";

// What the report knows of a page while it is read, until its record is written.
struct PageReport {
  std::string source_title;  // the title as the source has it
  std::vector<Finding> findings;
  std::array<std::string, grid_rows> lost;  // the HTML beside each row of the screen
  std::vector<std::string> dropped_rows;    // the HTML of the rows past the 24th
};

// Bytes of the source as HTML: UTF-8 as it is, control bytes as pictures, others as \xNN.
void append_source_text(std::string& out, const unsigned char* bytes, std::size_t size) {
  html::append_name(out, {reinterpret_cast<const char*>(bytes), size});
}

class Report : public FindingSink {
 public:
  Report(ByteSink& html, std::string_view name, const KindSet& reported, Kernel kernel)
      : out_(html, output_block), reported_(reported), kernel_(kernel) {
    out_.append(html::document_start(name, " (tolvcheck)", report_styles));
  }

  // Where the piece belongs, and what it loses. Called before the checker takes the piece, so that
  // its findings go to its page.
  void take(const SourcePiece& piece) {
    switch (piece.kind) {
      case LineKind::title:
        pages_.emplace_back();
        current_ = &pages_.back();
        current_->source_title.assign(reinterpret_cast<const char*>(piece.bytes),
                                      static_cast<std::size_t>(piece.kept));
        return;
      case LineKind::separator:  // it belongs to the page it ends, or that goes on past it
        if (!piece.page_open) current_ = &unplaced_;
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
    if (!reported_[static_cast<std::size_t>(finding.kind)]) return;
    ++findings_;
    (current_ != nullptr ? current_ : &unplaced_)->findings.push_back(finding);
  }

  // The next record tolvpack wrote: the one of the oldest page taken.
  void record(const unsigned char* bytes, std::size_t size) {
    PageReport& page = pages_.front();
    write_page(page, bytes, size);
    if (current_ == &page) current_ = nullptr;
    pages_.pop_front();
  }

  // Closes the document: a page left without a record goes with the unplaced findings.
  ReportResult finish(bool read) {
    for (PageReport& page : pages_) {
      for (Finding& finding : page.findings) unplaced_.findings.push_back(std::move(finding));
    }
    pages_.clear();
    std::string end;
    if (!unplaced_.findings.empty()) write_unplaced(end);
    end += html::sheet_end;
    if (!read) end += "<p class=\"fault\">Stopped: the file could not be read to its end.</p>\n";
    if (read && records_ == 0) end += "<p class=\"empty\">The source gives no page record.</p>\n";
    write_summary(end);
    end += html::contents(contents_);
    end += html::document_end;
    out_.append(end);
    return {read, out_.flush(), findings_};
  }

 private:
  PageReport& page() { return current_ != nullptr ? *current_ : unplaced_; }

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

  void take_extra_row(const SourcePiece& piece) {
    std::string text;
    if (piece.rest_of_line()) {
      append_rest_mark(text, piece);
      text += ' ';
    }
    text += "<del>";
    append_source_text(text, piece.bytes, static_cast<std::size_t>(piece.text_size));
    text += "</del>";
    page().dropped_rows.push_back(std::move(text));
  }

  // A row that is the rest of a line longer than a piece says which.
  static void append_rest_mark(std::string& out, const SourcePiece& piece) {
    out +=
        "<span class=\"rest\">\xE2\x86\xB3 rest of line " + std::to_string(piece.line) + "</span>";
  }

  void write_page(const PageReport& report, const unsigned char* bytes, std::size_t size) {
    const std::uint64_t number = ++records_;
    std::size_t record_size = 0;
    const RecordFault fault = read_record(bytes, size, loaded_, record_size, kernel_);
    std::string text = "<section class=\"page\" id=\"" + html::page_id(number) + "\">";
    if (fault == RecordFault::none) {
      html::append_heading(text, number, title_of(loaded_));
      text += "<div class=\"screen\">";
      html::append_grid(text, loaded_);
      text += "<pre class=\"lost\">\n";  // a line feed right after <pre> is not its text
      for (int row = 0; row < grid_rows; ++row) {
        if (row > 0) text += '\n';
        text += report.lost[static_cast<std::size_t>(row)];
      }
      text += "</pre></div>";
    } else {
      html::append_heading(text, number, report.source_title);
      text += "<p class=\"unreadable\">A loader can't read this record back: ";
      html::append_text(text, describe(fault));
      text += ". Bytes of 0x80 and above in the source read as skip codes or the end mark.</p>";
    }
    write_dropped_rows(text, report);
    write_findings(text, report.findings, number);
    text += "</section>\n";
    out_.append(text);
    const std::string mark = report.findings.empty()
                                 ? std::string()
                                 : "<span class=\"mark\" title=\"findings\">\xE2\x97\x8F" +
                                       std::to_string(report.findings.size()) + "</span>";
    if (fault == RecordFault::none) {
      html::append_contents_entry(contents_, number, loaded_, mark);
    } else {
      Page titled{};
      titled.title_size = std::min(report.source_title.size(), sizeof titled.title);
      std::memcpy(titled.title, report.source_title.data(), titled.title_size);
      html::append_contents_entry(contents_, number, titled, mark);
    }
  }

  static void write_dropped_rows(std::string& text, const PageReport& report) {
    if (report.dropped_rows.empty()) return;
    text += "<div class=\"dropped\"><p>Rows past the 24th, dropped:</p><pre>\n";
    for (const std::string& row : report.dropped_rows) text += row + "\n";
    text += "</pre></div>";
  }

  // The findings, in tolvcheck's words; `number` is the page's, or 0 for none.
  void write_findings(std::string& text, const std::vector<Finding>& findings,
                      std::uint64_t number) {
    if (findings.empty()) return;
    text += "<ul class=\"findings\">";
    for (const Finding& finding : findings) {
      const char* kind = info_of(finding.kind).name;
      text += "<li class=\"finding\" data-line=\"" + std::to_string(finding.line) +
              "\" data-column=\"" + std::to_string(finding.column) + "\" data-kind=\"" + kind +
              "\">";
      std::string words;
      append_finding(words, finding);
      html::append_text(text, words);
      text += "</li>";
      auto& pages = pages_by_kind_[static_cast<std::size_t>(finding.kind)];
      ++counts_[static_cast<std::size_t>(finding.kind)];
      if (number != 0 && (pages.empty() || pages.back() != number)) pages.push_back(number);
    }
    text += "</ul>";
  }

  void write_unplaced(std::string& text) {
    text +=
        "<section class=\"unplaced\" id=\"unplaced\"><h2>In no record</h2><p>These lines end "
        "up in no record: their page has an empty title and no character, so tolvpack "
        "writes nothing for it.</p>";
    write_dropped_rows(text, unplaced_);
    write_findings(text, unplaced_.findings, 0);
    text += "</section>\n";
  }

  void write_summary(std::string& text) const {
    text += "<section class=\"summary\"><h2>Summary</h2><p>" + std::to_string(records_) +
            (records_ == 1 ? " page, " : " pages, ") + std::to_string(findings_) +
            (findings_ == 1 ? " finding" : " findings") +
            (unplaced_.findings.empty() ? std::string()
                                        : ", " + std::to_string(unplaced_.findings.size()) +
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
      for (const std::uint64_t number : pages_by_kind_[k]) {
        text += "<a href=\"#" + html::page_id(number) + "\">" + std::to_string(number) + "</a> ";
      }
      text += "</td></tr>";
    }
    text += "</table></section>\n";
  }

  BufferedSink out_;
  const KindSet& reported_;
  Kernel kernel_;

  std::deque<PageReport> pages_;   // taken, their records not yet written; the last one is open
  PageReport* current_ = nullptr;  // the page that the piece being taken belongs to
  PageReport unplaced_;            // what belongs to no record
  Page loaded_;                    // a record read back, kept for its room
  std::uint64_t records_ = 0;
  std::uint64_t findings_ = 0;
  std::array<std::uint64_t, std::size(finding_kinds)> counts_{};
  std::array<std::vector<std::uint64_t>, std::size(finding_kinds)> pages_by_kind_;
  std::string contents_;
};

// The page writer's records, handed to the report one at a time by their length fields.
class RecordSplitter : public ByteSink {
 public:
  explicit RecordSplitter(Report& report) : report_(report) {}

  bool write(const unsigned char* data, std::size_t size) override {
    pending_.append(reinterpret_cast<const char*>(data), size);
    std::size_t at = 0;
    while (pending_.size() - at >= length_field_size) {
      const auto* record = reinterpret_cast<const unsigned char*>(pending_.data()) + at;
      const std::size_t length = length_field(record);
      if (pending_.size() - at < length) break;
      report_.record(record, length);
      at += length;
    }
    pending_.erase(0, at);
    return true;
  }

 private:
  Report& report_;
  std::string pending_;
};

class NoMessages : public ByteSink {
 public:
  bool write(const unsigned char*, std::size_t) override { return true; }
};

// The report's loop, on a kernel's block index and row coder: each piece goes to the report, the
// checker and the page writer, in that order.
struct ReportLoop {
  template <Kernel kernel>
  static ReportResult run(ByteSource& source, Report& report) {
    using Reader = SourceReader<detail::ScanFor<kernel>, detail::Classes::all>;
    using Writer = detail::PageWriter<detail::RowCoderFor<kernel>>;
    static_assert(Writer::reads_from_piece <= Reader::piece_view);
    Reader reader(source);
    PieceChecker checker(report);
    RecordSplitter records(report);
    NoMessages messages;
    Writer pages(records, messages);
    for (;;) {
      if (!reader.refill()) {
        pages.flush();
        return report.finish(false);
      }
      if (reader.at_end()) break;
      reader.for_each_piece([&](const SourcePiece& piece) {
        report.take(piece);
        checker.take_piece(piece);
        pages.take_piece(piece);
      });
    }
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
