// Pages drawn as HTML: the screens, styles and escapes that tolvunpack's preview and tolvcheck's
// report share.
#pragma once

#include "decoder/page_reader.h"

#include <cstddef>  // std::size_t
#include <cstdint>
#include <string>
#include <string_view>

namespace tolv::html {

// Text as HTML: the markup characters escaped, and each control byte as its Control Picture
// (U+2400 + the byte, U+2421 for DEL) in a cell of its own, so that a tab shows as the one cell
// it is, in a font that has the pictures.
void append_text(std::string& out, const unsigned char* bytes, std::size_t size);
void append_text(std::string& out, std::string_view text);

// A file name as HTML: its UTF-8 as it is, every byte that is not part of UTF-8 escaped as
// escape.h escapes it.
void append_name(std::string& out, std::string_view name);

// The start of a document about the file `name`, headed "`name`" and `what`: the head, with the
// styles of the screens and `more_styles`, up to the start of the sheet of pages.
std::string document_start(std::string_view name, std::string_view what,
                           std::string_view more_styles = {});

// The heading of page `number`: its number and title.
void append_heading(std::string& out, std::uint64_t number, std::string_view title);

// A page's screen: a <pre class="grid"> of 24 lines of 39 cells.
void append_grid(std::string& out, const Page& page);

// Both, as the preview shows a page.
void append_screen(std::string& out, std::uint64_t number, const Page& page);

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
