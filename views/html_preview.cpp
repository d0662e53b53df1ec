// write_html_preview: the pages of a record file as one self-contained HTML document.
#include "html_preview.h"

#include "buffered_sink.h"
#include "decoder/page_reader.h"
#include "html_page.h"

#include <string>

namespace tolv {
namespace {

using Status = DecodeResult::Status;

constexpr std::size_t output_block = 64 * 1024;

// Each page goes out as soon as it is read; what is kept is one page and the table of contents,
// whose size is bounded.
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
    contents_.add(record.number, title_of(page_));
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
    end += contents_.html();
    end += html::document_end;
    out_.append(end);
    return written(out_, result);
  }

 private:
  BufferedSink out_;
  Kernel kernel_;
  Page page_;         // the page being written, kept for its room
  std::string text_;  // its HTML
  html::Contents contents_;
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
