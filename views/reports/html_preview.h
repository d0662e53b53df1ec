// The pages of a record file as one self-contained HTML document.
#pragma once

#include "html_page.h"
#include "tolv/records.h"
#include "tolv/streams.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tolv {

// Writes an HTML5 document to `out` as read_pages() tells the pages, UTF-8 with its styles inline
// and nothing fetched from elsewhere, that shows every page as a 24 x 39 screen: a
// <section class="page"> each, holding its title in an element of class "title" and its cells in
// a <pre class="grid"> of 24 lines of 39 characters. A cell that holds a control byte shows its
// Control Pictures symbol. A faulty record gets a <section class="page faulty"> that says why, and
// a fault after which nothing can be read, a paragraph at the end of the sheet. A table of
// contents links to each page by its title. `name` is the file's name, for the heading. Each page
// goes out as soon as it is told; what is kept is the table of contents, whose size is bounded.
// Each fault goes to `faults` as well. It shows the first `max_pages` pages, and counts the rest.
class HtmlPreview : public PageEvents {
 public:
  HtmlPreview(ByteSink& out, std::string_view name, RecordEvents& faults,
              std::uint64_t max_pages = UINT64_MAX);

  bool page(const RecordPlace& place, const Page& page) override;
  void faulty(const RecordPlace& place, RecordFault fault) override;

  // Closes the document, saying where reading stopped, if it did, and writes it out: false where
  // writing failed, now or before.
  bool finish(const DecodeResult& result);

 private:
  void end_faulty_section(bool pages_follow);

  BufferedSink out_;
  RecordEvents& faults_;
  std::string text_;  // a page's HTML, kept for its room
  html::Contents contents_;
  std::uint64_t max_pages_;
  std::uint64_t pages_ = 0;      // good pages read
  std::uint64_t shown_ = 0;      // sections written, a page's or a faulty record's
  std::uint64_t not_shown_ = 0;  // past max_pages_
  std::string name_;
  std::string stopped_;       // why nothing could be read past a record, in HTML
  bool faulty_open_ = false;  // a faulty record's section waits for what follows it
};

}  // namespace tolv
