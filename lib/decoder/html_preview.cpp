// write_html_preview: the pages of a record file as one self-contained HTML document.
#include "decoder/html_preview.h"

#include "buffered_sink.h"
#include "decoder/page_reader.h"

#include <string>

namespace tolv {
namespace {

using Status = DecodeResult::Status;

constexpr std::size_t output_block = 64 * 1024;

// A monospace font stack whose fonts hold the Control Pictures (DejaVu Sans Mono has them).
constexpr std::string_view document_start = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>)";

constexpr std::string_view styles = R"(</title>
<style>
:root { color-scheme: dark; --mono: "DejaVu Sans Mono", "Noto Sans Mono", "Liberation Mono", Menlo, Consolas, monospace; }
body { margin: 0; padding: 1.5rem; background: #15171c; color: #d8dce4; font: 15px/1.4 system-ui, sans-serif; display: flex; flex-direction: column; gap: 1.25rem; }
h1 { order: -2; margin: 0; font-size: 1.1rem; font-weight: 600; font-family: var(--mono); }
nav.contents { order: -1; }
nav.contents h2 { display: none; }
nav.contents ol { display: flex; flex-wrap: wrap; gap: .2rem 1rem; margin: 0; padding: 0; list-style: none; }
nav.contents a { color: #8fc1ff; font-family: var(--mono); text-decoration: none; }
nav.contents a:hover { text-decoration: underline; }
main.sheet { display: flex; flex-wrap: wrap; gap: 1.25rem; align-items: flex-start; }
section.page { background: #000; padding: .5rem .7rem .7rem; border-radius: 6px; box-shadow: 0 0 0 1px #2c313a; }
section.page h2 { margin: 0 0 .4rem; font: 600 14px/1.4 var(--mono); color: #ffd75e; }
section.page h2 .number { color: #7d8590; font-weight: 400; margin-right: .6em; }
pre.grid { margin: 0; padding: 3px 4px; font: 16px/1.25 var(--mono); white-space: pre; overflow: hidden; width: 39ch; height: 30em; color: #f2f2f2; background-color: #000; background-image: linear-gradient(to right, #ffffff12 1px, transparent 1px), linear-gradient(to bottom, #ffffff12 1px, transparent 1px); background-size: 1ch 1.25em; background-origin: content-box; background-clip: content-box; outline: 1px solid #4a5160; }
p.fault { margin: 0; color: #ff7b72; font-family: var(--mono); }
</style>
</head>
<body>
<h1>)";

constexpr std::string_view sheet_start = R"(</h1>
<main class="sheet">
)";

// Text as HTML: the markup characters escaped, control bytes as their Control Pictures
// (U+2400 + the byte, U+2421 for DEL), so that a tab shows as the one cell it is.
void append_html(std::string& out, const unsigned char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = bytes[i];
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c < 0x20) {
      out += "\xE2\x90";
      out += static_cast<char>(0x80 + c);
    } else if (c == 0x7F) {
      out += "\xE2\x90\xA1";
    } else {
      out += static_cast<char>(c);
    }
  }
}

void append_html(std::string& out, std::string_view text) {
  append_html(out, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

class HtmlWriter {
 public:
  HtmlWriter(ByteSink& html, Kernel kernel) : out_(html, output_block), kernel_(kernel) {}

  void start(std::string_view name) {
    std::string head(document_start);
    append_html(head, name);
    head += styles;
    append_html(head, name);
    head += sheet_start;
    out_.append(head);
  }

  DecodeResult page(const Record& record) {
    if (const RecordFault fault = read_page(record, page_, kernel_); fault != RecordFault::none) {
      return fault_at(record, fault);
    }
    const Page& page = page_;
    const std::string_view title = title_of(page);
    const std::string id = "page-" + std::to_string(record.number);

    text_.clear();
    text_ += "<section class=\"page\" id=\"" + id + "\"><h2><span class=\"number\">" +
             std::to_string(record.number) + "</span><span class=\"title\">";
    append_html(text_, title);
    text_ += "</span></h2><pre class=\"grid\">";
    for (int row = 0; row < grid_rows; ++row) {
      if (row > 0) text_ += '\n';
      append_html(text_, page.cells + row * grid_columns, grid_columns);
    }
    text_ += "</pre></section>\n";
    out_.append(text_);

    contents_ += "<li><a href=\"#" + id + "\">";
    if (title.empty()) {
      contents_ += "page " + std::to_string(record.number);
    } else {
      append_html(contents_, title);
    }
    contents_ += "</a></li>\n";
    return out_.failed() ? DecodeResult{Status::write_failed} : DecodeResult{};
  }

  // Closes the document, saying where it stopped if it did, and writes it out: what the run ends
  // with.
  DecodeResult finish(const DecodeResult& result) {
    std::string end = "</main>\n";
    if (result.status == Status::fault) {
      end += "<p class=\"fault\">Stopped at the record at offset " + std::to_string(result.offset) +
             ": ";
      append_html(end, describe(result.fault));
      end += ".</p>\n";
    } else if (result.status == Status::read_failed) {
      end += "<p class=\"fault\">Stopped: the file could not be read to its end.</p>\n";
    }
    end += "<nav class=\"contents\"><h2>Pages</h2><ol>\n" + contents_ + "</ol></nav>\n";
    end += "</body>\n</html>\n";
    out_.append(end);
    return written(out_, result);
  }

 private:
  BufferedSink out_;
  Kernel kernel_;
  Page page_;             // the page being written, kept for its room
  std::string text_;      // its HTML
  std::string contents_;  // the table of contents so far, written at the end
};

}  // namespace

DecodeResult write_html_preview(ByteSource& records, ByteSink& html, std::string_view name,
                                Kernel kernel) {
  HtmlWriter writer(html, runnable_kernel(kernel));
  writer.start(name);
  const DecodeResult result =
      for_each_record(records, [&writer](const Record& record) { return writer.page(record); });
  return writer.finish(result);
}

}  // namespace tolv
