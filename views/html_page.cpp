// Pages drawn as HTML: the screens, styles and escapes that the preview and the report share.
#include "html_page.h"

#include "escape.h"

namespace tolv::html {
namespace {

// A monospace font stack, then fonts that have the Control Pictures, which the monospace ones
// mostly lack (DejaVu Sans Mono does): GNU Unifont, Symbola.
constexpr std::string_view styles = R"(<style>
:root { color-scheme: dark; --mono: "DejaVu Sans Mono", "Noto Sans Mono", "Liberation Mono", Menlo, Consolas, Unifont, Symbola, monospace; }
body { margin: 0; padding: 1.5rem; background: #15171c; color: #d8dce4; font: 15px/1.4 system-ui, sans-serif; display: flex; flex-direction: column; gap: 1.25rem; }
h1 { order: -3; margin: 0; font-size: 1.1rem; font-weight: 600; font-family: var(--mono); }
nav.contents { order: -1; }
nav.contents h2 { display: none; }
nav.contents ol { display: flex; flex-wrap: wrap; gap: .2rem 1rem; margin: 0; padding: 0; list-style: none; }
nav.contents a { color: #8fc1ff; font-family: var(--mono); text-decoration: none; }
nav.contents a:hover { text-decoration: underline; }
nav.contents p.more { margin: .3rem 0 0; color: #7d8590; font-family: var(--mono); }
main.sheet { display: flex; flex-wrap: wrap; gap: 1.25rem; align-items: flex-start; }
section.page { background: #000; padding: .5rem .7rem .7rem; border-radius: 6px; box-shadow: 0 0 0 1px #2c313a; }
section.page h2 { margin: 0 0 .4rem; font: 600 14px/1.4 var(--mono); color: #ffd75e; }
section.page h2 .number { color: #7d8590; font-weight: 400; margin-right: .6em; }
pre.grid { margin: 0; padding: 3px 4px; font: 16px/1.25 var(--mono); white-space: pre; overflow: hidden; width: 39ch; height: 30em; color: #f2f2f2; background-color: #000; background-image: linear-gradient(to right, #ffffff12 1px, transparent 1px), linear-gradient(to bottom, #ffffff12 1px, transparent 1px); background-size: 1ch 1.25em; background-origin: content-box; background-clip: content-box; outline: 1px solid #4a5160; }
span.control { display: inline-block; width: 1ch; overflow: hidden; vertical-align: top; color: #79c0ff; }
p.fault, p.empty { margin: 0; color: #ff7b72; font-family: var(--mono); }
)";

// The length of the UTF-8 sequence at the start of the `size` bytes at `bytes`, or 0 where they
// start none. Overlong forms and surrogates are none.
std::size_t utf8_length(const unsigned char* bytes, std::size_t size) {
  // Reads the first byte unchecked, so `size` has to be at least 1; append_name() calls it only
  // while bytes are left.
  const unsigned char lead = bytes[0];
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // The bounds for the second byte, which some lead bytes narrow; the bytes after it may take the
  // full range 0x80 to 0xBF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // 0xC0 and 0xC1 are left out, as they could only start overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // Below 0xA0 the sequence would be an overlong form; after 0xED, anything above 0x9F would be
    // a surrogate.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // The same for four bytes: 0x90 keeps out overlong forms, and 0x8F after 0xF4 ends the range
    // at U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The size is tested first, so a sequence cut off by the end of the name is not read past it.
  if (size < length || bytes[1] < low || bytes[1] > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (bytes[i] < 0x80 || bytes[i] > 0xBF) return 0;
  }
  return length;
}

}  // namespace

// Quotes are left as they are, so the result belongs between tags and not in an attribute value.
void append_text(std::string& out, const unsigned char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = bytes[i];
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c < 0x20 || c == 0x7F) {
      out += "<span class=\"control\">\xE2\x90";
      // The last byte of the picture's UTF-8: a tab, 0x09, gives E2 90 89, which is U+2409, and
      // DEL gives E2 90 A1, U+2421.
      out += static_cast<char>(c == 0x7F ? 0xA1 : 0x80 + c);
      out += "</span>";
    } else {
      out += static_cast<char>(c);
    }
  }
}

void append_text(std::string& out, std::string_view text) {
  append_text(out, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

void append_name(std::string& out, std::string_view name) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t length = utf8_length(bytes + i, name.size() - i);
    if (length == 0) {
      // Only one byte is given up, and decoding starts again at the next, so a stray 0xE9 before
      // ".bin" leaves the rest readable.
      append_escaped(out, bytes + i, 1);
      ++i;
    } else if (length == 1) {
      append_text(out, bytes + i, 1);
      ++i;
    } else {
      // Copied without escaping, as the bytes of a multi-byte sequence are all 0x80 or above and
      // can't be markup.
      out.append(name.data() + i, length);
      i += length;
    }
  }
}

// `what` and `more_styles` go in unescaped, so they have to be valid as HTML and CSS already. The
// document is left open inside <main>, for sheet_end and then document_end to close.
std::string document_start(std::string_view name, std::string_view what,
                           std::string_view more_styles) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  append_name(out, name);
  out += what;
  out += "</title>\n";
  out += styles;
  // `styles` opens the <style> element without closing it, so that these rules join it.
  out += more_styles;
  out += "</style>\n</head>\n<body>\n<h1>";
  append_name(out, name);
  out += what;
  out += "</h1>\n<main class=\"sheet\">\n";
  return out;
}

// Both the section's id and the link in Contents::add() come from here, so they can't drift apart.
std::string page_id(std::uint64_t number) { return "page-" + std::to_string(number); }

void append_heading(std::string& out, std::uint64_t number, std::string_view title) {
  out += "<h2><span class=\"number\">" + std::to_string(number) + "</span><span class=\"title\">";
  append_text(out, title);
  out += "</span></h2>";
}

void append_grid(std::string& out, const Page& page) {
  out += "<pre class=\"grid\">";
  for (int row = 0; row < grid_rows; ++row) {
    // The line feed goes between rows, so 24 rows have 23. A line feed held in a cell is drawn as
    // a picture and adds no row.
    if (row > 0) out += '\n';
    // Cells are stored row after row: row 2 starts at cell 78.
    append_text(out, page.cells + row * grid_columns, grid_columns);
  }
  out += "</pre>";
}

void append_screen(std::string& out, std::uint64_t number, const Page& page) {
  append_heading(out, number, title_of(page));
  append_grid(out, page);
}

void Contents::add(std::uint64_t number, std::string_view title, std::string_view mark) {
  // Beyond the limit a page is only counted: with 10,003 pages, `more_` ends at 3.
  if (listed_ == max_entries) {
    ++more_;
    return;
  }
  ++listed_;
  entries_ += "<li><a href=\"#" + page_id(number) + "\">";
  // A link without text could not be seen or clicked, so an untitled page 7 is listed as "page 7".
  if (title.empty()) {
    entries_ += "page " + std::to_string(number);
  } else {
    append_text(entries_, title);
  }
  entries_ += "</a>";
  // The mark is added as HTML, unescaped, behind the link and not inside it.
  entries_ += mark;
  entries_ += "</li>\n";
}

// Changes nothing, so it can be called at any point; before the first add() it gives an empty
// list.
std::string Contents::html() const {
  std::string out = "<nav class=\"contents\"><h2>Pages</h2><ol>\n";
  out += entries_;
  out += "</ol>";
  if (more_ > 0) {
    out += "<p class=\"more\">and " + std::to_string(more_) + " more pages, on the sheet below</p>";
  }
  out += "</nav>\n";
  return out;
}

}  // namespace tolv::html
