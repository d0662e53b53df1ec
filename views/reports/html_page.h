// Pages drawn as HTML: the screens, styles and the one escaper that tolvunpack's preview and
// tolvcheck's report share.
#pragma once

#include "tolv/records.h"

#include <cstddef>  // std::size_t
#include <cstdint>
#include <string>
#include <string_view>

namespace tolv::html {

// Where text goes in a document: among elements, or where no element may stand (the <title>, an
// attribute's value).
enum class Place { markup, plain };

// Bytes as HTML text, valid UTF-8 whatever they hold: UTF-8 as it is; &, <, > and " as
// references, so that the text is safe in an attribute too; each control byte as its Control
// Picture (U+2400 + the byte, U+2421 for DEL), in markup in a cell of its own, so that a tab shows
// as the one cell it is in a font that has the pictures; and every byte that is not part of valid
// UTF-8 as \xNN, as the findings show such bytes.
void append_text(std::string& out, const unsigned char* bytes, std::size_t size,
                 Place place = Place::markup);
void append_text(std::string& out, std::string_view text, Place place = Place::markup);

// The style sheet of the documents: the screens', and with `report`, tolvcheck's report's too.
// With a `scope` (a selector, "#report"), every rule is kept to that element, and the rules of a
// document's root and body are the scope's own: for showing the documents inside another page.
std::string style_sheet(bool report, std::string_view scope = {});

// The start of a document about the file `name`, headed "`name``what`": the head, with the style
// sheet (tolvcheck's report's as well with `report`), up to the start of the sheet of pages.
std::string document_start(std::string_view name, std::string_view what, bool report);

// The heading of page `number`: its number and title.
void append_heading(std::string& out, std::uint64_t number, std::string_view title);

// A page's screen: a <pre class="grid"> of 24 lines of 39 cells.
void append_grid(std::string& out, const Page& page);

// Both, as the preview shows a page.
void append_screen(std::string& out, std::uint64_t number, const Page& page);

// Where a document shows the first pages alone: "and N more pages, not shown here: TOOL --html
// NAME shows every page", for `count` pages more, nothing for none.
void append_pages_not_shown(std::string& out, std::uint64_t count, std::string_view tool,
                            std::string_view name);

// The id of page `number` in the document, for links.
std::string page_id(std::uint64_t number);

// The table of contents, written after the sheet (CSS puts it on top): a link to each page by
// its title or its number, for the first max_entries pages, so that it takes the same memory
// whatever the number of pages; the rest are counted.
class Contents {
 public:
  static constexpr std::uint64_t max_entries = 10000;

  void add(std::uint64_t number, std::string_view title, std::string_view mark = {});
  std::string html() const;

 private:
  std::string entries_;
  std::uint64_t listed_ = 0;
  std::uint64_t more_ = 0;
};

inline constexpr std::string_view sheet_end = "</main>\n";
inline constexpr std::string_view document_end = "</body>\n</html>\n";

}  // namespace tolv::html
