// The pages of a record file as one self-contained HTML document.
#include "html_preview.h"

namespace tolv {

HtmlPreview::HtmlPreview(ByteSink& out, std::string_view name, RecordEvents& faults,
                         std::uint64_t max_pages)
    : out_(out, BufferedSink::text_block), faults_(faults), max_pages_(max_pages), name_(name) {
  // The document starts here, before any record is told, so a file without records still gives a
  // whole page once finish() has closed it.
  out_.append(html::document_start(name, "", false));
}

// Ends the section of a faulty record, now that it is known whether pages follow it.
void HtmlPreview::end_faulty_section(bool pages_follow) {
  // Each event calls this before it writes a section of its own, or that section would land inside
  // the open one.
  if (!faulty_open_) return;
  faulty_open_ = false;
  out_.append(pages_follow ? " A reader that stops at it loses the pages after it; these go on "
                             "after it.</p></section>\n"
                           : " No page follows it.</p></section>\n");
}

bool HtmlPreview::page(const RecordPlace& place, const Page& page) {
  end_faulty_section(true);
  ++pages_;
  // Faulty records' sections use up the limit too: with a limit of 2, a good page, a faulty record
  // and a good page give two sections, and the last page is only counted.
  if (shown_ == max_pages_) {
    ++not_shown_;
    return true;
  }
  ++shown_;
  text_ = "<section class=\"page\" id=\"" + html::page_id(place.number) + "\">";
  html::append_screen(text_, place.number, page);
  text_ += "</section>\n";
  out_.append(text_);
  contents_.add(place.number, title_of(page));
  return !out_.failed();
}

void HtmlPreview::faulty(const RecordPlace& place, RecordFault fault) {
  faults_.faulty(place, fault);
  end_faulty_section(framing_holds(fault));
  const std::string offset = std::to_string(place.offset);
  if (!framing_holds(fault)) {
    // Kept for finish(), which puts it after the sheet; this record gets no section, no contents
    // entry and no place in either count.
    stopped_ = "<p class=\"fault\">Stopped at the record at offset " + offset + ": ";
    html::append_text(stopped_, describe(fault));
    stopped_ += ".</p>\n";
    return;
  }
  if (shown_ == max_pages_) {
    ++not_shown_;
    return;
  }
  ++shown_;
  text_ = "<section class=\"page faulty\" id=\"" + html::page_id(place.number) +
          "\"><h2><span class=\"number\">" + std::to_string(place.number) +
          "</span></h2><p class=\"fault\">The record at offset " + offset + " is faulty: ";
  html::append_text(text_, describe(fault));
  text_ += ".";
  // Goes out with its paragraph and section still open: the closing sentence depends on the next
  // event.
  out_.append(text_);
  faulty_open_ = true;
  contents_.add(place.number, {}, "<span class=\"mark\" title=\"faulty\">!</span>");
}

bool HtmlPreview::finish(const DecodeResult& result) {
  // Must come before the sheet's end, so that an open section closes inside it.
  end_faulty_section(false);
  std::string end;
  html::append_pages_not_shown(end, not_shown_, "tolvunpack", name_);
  end += html::sheet_end;
  end += stopped_;
  if (result.status == DecodeResult::Status::read_failed) {
    end += "<p class=\"fault\">Stopped: the file could not be read to its end.</p>\n";
  } else if (pages_ == 0 && result.faulty == 0) {
    end += "<p class=\"empty\">The file holds no page record.</p>\n";
  }
  end += contents_.html();
  end += html::document_end;
  out_.append(end);
  return out_.flush();
}

}  // namespace tolv
