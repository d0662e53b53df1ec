// Pages drawn as HTML: the screens, styles and escapes that tolvunpack's preview and tolvcheck's
// report share.
#pragma once

#include "decoder/page_reader.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tolv::html {

// Text as HTML: the markup characters escaped, and each control byte as its Control Picture
// (U+2400 + the byte, U+2421 for DEL) in a cell of its own, so that a tab shows as the one cell
// it is, in a font that has the pictures.
void append_text(std::string& out, const unsigned char* bytes, std::size_t size);
void append_text(std::string& out, std::string_view text);

// A file name as HTML: its UTF-8 as it is, every byte that is not part of UTF-8 as \xNN.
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

// An entry of the table of contents that links to page `number`, by its title or its number.
void append_contents_entry(std::string& out, std::uint64_t number, const Page& page,
                           std::string_view mark = {});

// The table of contents, after the sheet: CSS puts it on top.
std::string contents(std::string_view entries);

inline constexpr std::string_view sheet_end = "</main>\n";
inline constexpr std::string_view document_end = "</body>\n</html>\n";

}  // namespace tolv::html
