// Pages drawn as HTML: the screens, styles and the one escaper that the preview and the report
// share.
#include "html_page.h"

#include "escape.h"
#include "tolv/text.h"

#include <span>

namespace tolv::html {
namespace {

// A rule of a style sheet.
struct Rule {
  std::string_view selector;  // one or more, separated by ", "
  // Without braces, which append_rules() writes around it.
  std::string_view declarations;
};

// The screens: a monospace font stack, then fonts that have the Control Pictures, which the
// monospace ones mostly lack (DejaVu Sans Mono does): GNU Unifont, Symbola.
constexpr Rule screen_rules[] = {
    {R"(:root)",
     R"(color-scheme: dark; --mono: "DejaVu Sans Mono", "Noto Sans Mono", "Liberation Mono", Menlo, Consolas, Unifont, Symbola, monospace;)"},
    {R"(body)",
     R"(margin: 0; padding: 1.5rem; background: #15171c; color: #d8dce4; font: 15px/1.4 system-ui, sans-serif; display: flex; flex-direction: column; gap: 1.25rem;)"},
    {R"(h1)",
     R"(order: -3; margin: 0; font-size: 1.1rem; font-weight: 600; font-family: var(--mono);)"},
    {R"(nav.contents)", R"(order: -1;)"},
    {R"(nav.contents h2)", R"(display: none;)"},
    {R"(nav.contents ol)",
     R"(display: flex; flex-wrap: wrap; gap: .2rem 1rem; margin: 0; padding: 0; list-style: none;)"},
    {R"(nav.contents a)", R"(color: #8fc1ff; font-family: var(--mono); text-decoration: none;)"},
    {R"(nav.contents a:hover)", R"(text-decoration: underline;)"},
    {R"(nav.contents .mark)", R"(color: #ffa657; margin-left: .3em;)"},
    {R"(nav.contents p.more)", R"(margin: .3rem 0 0; color: #7d8590; font-family: var(--mono);)"},
    {R"(main.sheet)", R"(display: flex; flex-wrap: wrap; gap: 1.25rem; align-items: flex-start;)"},
    {R"(section.page)",
     R"(background: #000; padding: .5rem .7rem .7rem; border-radius: 6px; box-shadow: 0 0 0 1px #2c313a;)"},
    {R"(section.page h2)", R"(margin: 0 0 .4rem; font: 600 14px/1.4 var(--mono); color: #ffd75e;)"},
    {R"(section.page h2 .number)", R"(color: #7d8590; font-weight: 400; margin-right: .6em;)"},
    {R"(pre.grid)",
     R"(margin: 0; padding: 3px 4px; font: 16px/1.25 var(--mono); white-space: pre; overflow: hidden; width: 39ch; height: 30em; color: #f2f2f2; background-color: #000; background-image: linear-gradient(to right, #ffffff12 1px, transparent 1px), linear-gradient(to bottom, #ffffff12 1px, transparent 1px); background-size: 1ch 1.25em; background-origin: content-box; background-clip: content-box; outline: 1px solid #4a5160;)"},
    {R"(span.control)",
     R"(display: inline-block; width: 1ch; overflow: hidden; vertical-align: top; color: #79c0ff;)"},
    {R"(p.fault, p.empty)", R"(margin: 0; color: #ff7b72; font-family: var(--mono);)"},
};

// tolvcheck's report, beside the sheet of screens: the summary on top, what was lost beside each
// screen, the findings below it.
constexpr Rule report_rules[] = {
    {R"(section.summary)", R"(order: -2; font-family: var(--mono);)"},
    {R"(section.summary h2)", R"(display: none;)"},
    {R"(section.summary p)", R"(margin: 0 0 .4rem;)"},
    {R"(section.summary table)", R"(border-collapse: collapse;)"},
    {R"(section.summary td, section.summary th)",
     R"(padding: .1rem .8rem .1rem 0; text-align: left; vertical-align: top;)"},
    {R"(section.summary th)", R"(color: #7d8590; font-weight: 400;)"},
    {R"(section.summary a, ul.findings a)", R"(color: #8fc1ff;)"},
    {R"(div.screen)", R"(display: flex; gap: .6rem; align-items: flex-start;)"},
    {R"(pre.lost)",
     R"(margin: 0; padding: 3px 0; font: 16px/1.25 var(--mono); white-space: pre; color: #ffa657; min-width: 10ch;)"},
    {R"(pre.lost del, div.dropped del)", R"(color: #ff7b72; text-decoration: line-through;)"},
    {R"(pre.lost .rest)", R"(color: #d2a8ff;)"},
    {R"(div.dropped)", R"(margin-top: .5rem; font-family: var(--mono); color: #ffa657;)"},
    {R"(div.dropped p)", R"(margin: 0;)"},
    {R"(div.dropped pre)", R"(margin: 0; font: 16px/1.25 var(--mono);)"},
    {R"(section.page p.lost)", R"(margin: 0 0 .4rem; color: #ff7b72; font-family: var(--mono);)"},
    {R"(p.unreadable)", R"(margin: 0; width: 39ch; color: #ff7b72; font: 16px/1.25 var(--mono);)"},
    {R"(ul.findings)",
     R"(margin: .5rem 0 0; padding: 0; list-style: none; max-width: 70ch; font: 13px/1.4 var(--mono);)"},
    {R"(li.finding)", R"(padding: .1rem 0; color: #e3b341;)"},
    {R"(li.finding[data-kind="high-byte"], li.finding[data-kind="misread-title"])",
     R"(color: #ff7b72;)"},
    {R"(li.note)", R"(padding: 0 0 .2rem 1.5rem; color: #9aa4b2;)"},
    {R"(li.more, div.dropped p.more)", R"(color: #7d8590;)"},
    {R"(section.unplaced)",
     R"(background: #000; padding: .5rem .7rem .7rem; border-radius: 6px; box-shadow: 0 0 0 1px #6e3630;)"},
    {R"(section.unplaced h2)",
     R"(margin: 0 0 .4rem; font: 600 14px/1.4 var(--mono); color: #ff7b72;)"},
    {R"(section.unplaced p)", R"(margin: 0; font-family: var(--mono);)"},
};

// The selectors that stand for the document itself, which a scope takes the place of.
bool is_document(std::string_view selector) { return selector == ":root" || selector == "body"; }

// An empty scope leaves the selectors as they are. Otherwise each selector of a list gets the
// scope in front: with the scope ".p", "p.fault, p.empty" becomes ".p p.fault, .p p.empty".
// Prefixing the list once would leave its later selectors matching the whole document. Lists are
// split at a comma and a blank, so the rules must be written that way.
void append_rules(std::string& out, std::span<const Rule> rules, std::string_view scope) {
  for (const Rule& rule : rules) {
    if (scope.empty()) {
      out += rule.selector;
    } else {
      std::string_view selectors = rule.selector;
      for (bool first = true; !selectors.empty(); first = false) {
        const std::size_t comma = selectors.find(", ");
        const std::string_view selector = selectors.substr(0, comma);
        // The last selector has no comma after it. npos + 2 would wrap round to 1, and the loop
        // would take up the same selector again from its second character.
        selectors =
            comma == std::string_view::npos ? std::string_view() : selectors.substr(comma + 2);
        if (!first) out += ", ";
        out += scope;
        // The scope alone stands for the document, so the element it selects gets the colours, the
        // layout and --mono, which the elements inside it inherit.
        if (is_document(selector)) continue;
        out += ' ';
        out += selector;
      }
    }
    out += " { ";
    out += rule.declarations;
    out += " }\n";
  }
}

// Takes bytes below 0x80 only. The double quote is escaped as well but the single quote isn't, so
// in an attribute the text would need double quotes around it.
void append_ascii(std::string& out, unsigned char c, Place place) {
  switch (c) {
    case '&':
      out += "&amp;";
      return;
    case '<':
      out += "&lt;";
      return;
    case '>':
      out += "&gt;";
      return;
    case '"':
      out += "&quot;";
      return;
  }
  if (c >= 0x20 && c != 0x7F) {
    out += static_cast<char>(c);
    return;
  }
  // Plain places, such as the title element, hold text alone: a tag there would be shown as
  // characters.
  if (place == Place::markup) out += "<span class=\"control\">";
  out += "\xE2\x90";
  // Completes the UTF-8 of a Control Picture, U+2400 plus the code: a tab, 0x09, gives e2 90 89,
  // U+2409. DEL has its picture apart, at U+2421, hence its own last byte, a1.
  out += static_cast<char>(c == 0x7F ? 0xA1 : 0x80 + c);
  if (place == Place::markup) out += "</span>";
}

}  // namespace

// Goes through the text one UTF-8 sequence at a time. A length of 0 marks a byte that starts no
// valid sequence: it alone is escaped and reading resumes at the next byte, so the loop always
// moves on. Longer sequences are copied as they are, since HTML's special characters are all
// ASCII.
void append_text(std::string& out, const unsigned char* bytes, std::size_t size, Place place) {
  for (std::size_t i = 0; i < size;) {
    const std::size_t length = utf8_sequence(bytes + i, size - i).length;
    if (length == 0) {
      append_escaped(out, bytes + i, 1);
      ++i;
    } else if (length == 1) {
      append_ascii(out, bytes[i], place);
      ++i;
    } else {
      out.append(reinterpret_cast<const char*>(bytes + i), length);
      i += length;
    }
  }
}

void append_text(std::string& out, std::string_view text, Place place) {
  append_text(out, reinterpret_cast<const unsigned char*>(text.data()), text.size(), place);
}

// The report's rules come after the screens', so where two of equal weight set the same property,
// the report's wins.
std::string style_sheet(bool report, std::string_view scope) {
  std::string out;
  append_rules(out, screen_rules, scope);
  if (report) append_rules(out, report_rules, scope);
  return out;
}

// `name` is escaped, but `what` is written as it stands, so it must be HTML already. The body and
// main elements are left open for the caller to fill and close.
std::string document_start(std::string_view name, std::string_view what, bool report) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  append_text(out, name, Place::plain);
  out += what;
  out += "</title>\n<style>\n";
  out += style_sheet(report);
  out += "</style>\n</head>\n<body>\n<h1>";
  append_text(out, name);
  out += what;
  out += "</h1>\n<main class=\"sheet\">\n";
  return out;
}

// Contents::add() links to this id, so a page's element must carry the same one for the link to
// work.
std::string page_id(std::uint64_t number) { return "page-" + std::to_string(number); }

// Only `name` is escaped; `tool` goes in as it stands. A count of 0 writes nothing, so callers
// needn't test it.
void append_pages_not_shown(std::string& out, std::uint64_t count, std::string_view tool,
                            std::string_view name) {
  if (count == 0) return;
  out += "<p class=\"more\">and " + std::to_string(count) + " more pages, not shown here: ";
  out += tool;
  out += " --html ";
  append_text(out, name);
  out += " shows every page</p>\n";
}

void append_heading(std::string& out, std::uint64_t number, std::string_view title) {
  out += "<h2><span class=\"number\">" + std::to_string(number) + "</span><span class=\"title\">";
  append_text(out, title);
  out += "</span></h2>";
}

void append_grid(std::string& out, const Page& page) {
  out += "<pre class=\"grid\">";
  // Cells lie row after row, so row 2 starts at 2 * grid_columns. A line feed among the cells
  // becomes a picture, which leaves the breaks written here as the only ones. The style sheet
  // fixes the box at 39ch by 30em, 24 rows of 1.25em, and hides what overflows: a change to the
  // grid's size needs that rule changed too.
  for (int row = 0; row < grid_rows; ++row) {
    if (row > 0) out += '\n';
    append_text(out, page.cells + row * grid_columns, grid_columns);
  }
  out += "</pre>";
}

void append_screen(std::string& out, std::uint64_t number, const Page& page) {
  append_heading(out, number, title_of(page));
  append_grid(out, page);
}

// Pages past max_entries are only counted, for html() to tell. An untitled page is listed by its
// number, as "page 7", since an empty link couldn't be seen. The title is escaped, but `mark` goes
// in as it stands and must be HTML already.
void Contents::add(std::uint64_t number, std::string_view title, std::string_view mark) {
  if (listed_ == max_entries) {
    ++more_;
    return;
  }
  ++listed_;
  entries_ += "<li><a href=\"#" + page_id(number) + "\">";
  if (title.empty()) {
    entries_ += "page " + std::to_string(number);
  } else {
    append_text(entries_, title);
  }
  entries_ += "</a>";
  entries_ += mark;
  entries_ += "</li>\n";
}

std::string Contents::html() const {
  std::string out = "<nav class=\"contents\"><h2>Pages</h2><ol>\n";
  out += entries_;
  out += "</ol>";
  // The paragraph follows the closed list, as an ol may hold only list items, not a paragraph.
  if (more_ > 0) {
    out += "<p class=\"more\">and " + std::to_string(more_) + " more pages, on the sheet below</p>";
  }
  out += "</nav>\n";
  return out;
}

}  // namespace tolv::html
