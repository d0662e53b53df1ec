// write_html_preview: the pages of a record file as one self-contained HTML document.
#include "decoder/html_preview.h"

#include "buffered_sink.h"
#include "decoder/html_page.h"
#include "decoder/page_reader.h"

#include <string>

namespace tolv {
namespace {

using Status = DecodeResult::Status;

constexpr std::size_t output_block = 64 * 1024;

class HtmlWriter {
 public:
  HtmlWriter(ByteSink& html, Kernel kernel) : out_(html, output_block), kernel_(kernel) {}

  void start(std::string_view name) { out_.append(html::document_start(name, "")); }

  DecodeResult page(const Record& record) {
    if (const RecordFault fault = read_page(record, page_, kernel_); fault != RecordFault::none) {
      return fault_at(record, fault);
    }
    text_ = "<section class=\"page\" id=\"" + html::page_id(record.number) + "\">";
    html::append_screen(text_, record.number, page_);
    text_ += "</section>\n";
    out_.append(text_);
    html::append_contents_entry(contents_, record.number, page_);
    ++pages_;
    return out_.failed() ? DecodeResult{Status::write_failed} : DecodeResult{};
  }

  // Closes the document, saying where it stopped if it did, and writes it out: what the run ends
  // with.
  DecodeResult finish(const DecodeResult& result) {
    std::string end(html::sheet_end);
    if (result.status == Status::fault) {
      end += "<p class=\"fault\">Stopped at the record at offset " + std::to_string(result.offset) +
             ": ";
      html::append_text(end, describe(result.fault));
      end += ".</p>\n";
    } else if (result.status == Status::read_failed) {
      end += "<p class=\"fault\">Stopped: the file could not be read to its end.</p>\n";
    } else if (pages_ == 0) {
      end += "<p class=\"empty\">The file holds no page record.</p>\n";
    }
    end += html::contents(contents_);
    end += html::document_end;
    out_.append(end);
    return written(out_, result);
  }

 private:
  BufferedSink out_;
  Kernel kernel_;
  Page page_;             // the page being written, kept for its room
  std::string text_;      // its HTML
  std::string contents_;  // the table of contents so far, written at the end
  std::uint64_t pages_ = 0;
};

}  // namespace

DecodeResult write_html_preview(ByteSource& records, ByteSink& html, std::string_view name,
                                Kernel kernel) {
  HtmlWriter writer(html, kernel);
  writer.start(name);
  const DecodeResult result =
      for_each_record(records, [&writer](const Record& record) { return writer.page(record); });
  return writer.finish(result);
}

}  // namespace tolv
