// The HTML the tools write: valid UTF-8 whatever the source and the file name hold, escaped one
// way, with a style sheet that can be kept to the element that shows it.
#include "html_page.h"
#include "html_scan.h"
#include "page_cases.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tolv::testing {
namespace {

// True where `text` is valid UTF-8: no stray continuation byte, no overlong form, no surrogate,
// nothing past U+10FFFF, no sequence cut short.
bool is_utf8(const std::string& text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = bytes[i];
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
      code = code << 6 | (bytes[i + k] & 0x3F);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

TEST(Utf8CheckTest, TellsValidFromInvalid) {
  EXPECT_TRUE(is_utf8("caf\xC3\xA9 \xE2\x90\x89 \xF0\x9F\x98\x80"));
  for (const char* bad : {"\xE9", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80"}) {
    EXPECT_FALSE(is_utf8(bad)) << bad;
  }
}

// Every byte value, in each place of a page source that a report shows.
std::string every_byte() {
  std::string bytes;
  for (int b = 1; b < 256; ++b) {
    if (b != '\n' && b != '\r') bytes += static_cast<char>(b);
  }
  return bytes;
}

struct SourceCase {
  const char* name;
  std::string source;
};

void PrintTo(const SourceCase& c, std::ostream* out) { *out << c.name; }

std::vector<SourceCase> source_cases() {
  std::vector<SourceCase> cases;
  const std::string bytes = every_byte();
  std::string titles;  // each byte ending a title of its own, and in a row
  std::string rows;    // each byte past column 39, after a NUL, and in an extra row
  for (const char b : bytes) {
    titles += std::string("P") + b + "x\nrow " + b + "\n`\n";
    rows += "Q\n" + times(39, "x") + b + "\nab" + std::string(1, '\0') + b + "\n" +
            times(23, "\n") + b + "dropped\n`\n";
  }
  cases.push_back({"in_titles_and_rows", titles});
  cases.push_back({"in_lost_text", rows});
  cases.push_back({"untitled_and_unplaced", "\n\n`\n" + bytes + "\n"});
  cases.push_back({"cut_utf8", "P\xC3\nrow \xE2\x82\nmore \xF0\x9F\x98\n"});
  return cases;
}

class HtmlUtf8Test : public ToolTest, public ::testing::WithParamInterface<SourceCase> {};

// tolvcheck's report of the source and tolvunpack's preview of its records are valid UTF-8, and
// their <title> holds no markup.
TEST_P(HtmlUtf8Test, EveryDocumentIsValidUtf8) {
  write_file(path("pages.txt"), GetParam().source);
  ASSERT_EQ(run(TOLVPACK_PATH, {"pages.txt"}).status, 0);
  const ToolRun report = run(TOLVCHECK_PATH, {"--html", "pages.txt"});
  const ToolRun preview = run(TOLVUNPACK_PATH, {"--html", "pages.bin"});
  for (const ToolRun* document : {&report, &preview}) {
    ASSERT_TRUE(document->out.ends_with("</html>\n"));
    EXPECT_TRUE(is_utf8(document->out));
    const std::optional<std::string> title = between(document->out, "<title>", "</title>");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->find('<'), std::string::npos) << *title;
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, HtmlUtf8Test, ::testing::ValuesIn(source_cases()),
                         case_name<::testing::TestParamInfo<SourceCase>>);

class HtmlNameTest : public ToolTest, public ::testing::WithParamInterface<const char*> {};

// A file's name shows in the heading and the <title>: valid UTF-8 and no markup in the <title>,
// whatever bytes it holds.
TEST_P(HtmlNameTest, AnyFileNameGivesValidUtf8) {
  const std::string name = GetParam();
  write_file(path(name), "P1\nrow\n");
  const ToolRun report = run(TOLVCHECK_PATH, {"--html", name});
  ASSERT_EQ(report.status, 0);
  EXPECT_TRUE(is_utf8(report.out));
  const std::optional<std::string> title = between(report.out, "<title>", "</title>");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->find('<'), std::string::npos) << *title;
}

INSTANTIATE_TEST_SUITE_P(Names, HtmlNameTest,
                         ::testing::Values("caf\xE9.txt", "line\nfeed.txt", "tab\t.txt",
                                           "a<b>&\"c\".txt", "\xC3\xA9t\xC3\xA9.txt"));

struct EscapeCase {
  const char* name;
  std::string bytes;
  html::Place place;
  std::string html;
};

void PrintTo(const EscapeCase& c, std::ostream* out) { *out << c.name; }

class EscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTest, WritesTheBytesAsHtml) {
  std::string out;
  html::append_text(out, GetParam().bytes, GetParam().place);
  EXPECT_EQ(out, GetParam().html);
}

using html::Place;
INSTANTIATE_TEST_SUITE_P(
    Bytes, EscapeTest,
    ::testing::ValuesIn(std::vector<EscapeCase>{
        {"plain", "A b\\", Place::markup, "A b\\"},
        {"markup_characters", "<a href=\"x\">&</a>", Place::markup,
         "&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;"},
        {"control_in_markup", "\t\x7F", Place::markup,
         "<span class=\"control\">\xE2\x90\x89</span><span class=\"control\">\xE2\x90\xA1</span>"},
        {"control_where_no_element_may_be", "a\nb", Place::plain,
         "a\xE2\x90\x8A"
         "b"},
        {"utf8_as_it_is", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", Place::markup,
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"stray_bytes_as_findings_show_them", "\xE9\xC3(\xFF", Place::markup, "\\xe9\\xc3(\\xff"},
        {"sequence_cut_short", "\xE2\x82", Place::plain, "\\xe2\\x82"},
        {"overlong_and_surrogate", "\xC0\xAF\xED\xA0\x80", Place::plain,
         "\\xc0\\xaf\\xed\\xa0\\x80"},
    }),
    case_name<::testing::TestParamInfo<EscapeCase>>);

// Kept to an element, every rule of the style sheet applies within it, the document's own rules
// on the element itself.
TEST(StyleSheetTest, ScopedSheetKeepsEveryRuleToTheScope) {
  const std::string plain = html::style_sheet(true);
  const std::string scoped = html::style_sheet(true, "#report");
  EXPECT_NE(plain.find(":root { "), std::string::npos);
  EXPECT_NE(plain.find("\nbody { "), std::string::npos);
  int rules = 0;
  for (std::size_t at = 0; at < scoped.size(); ++rules) {
    const std::size_t end = scoped.find('\n', at);
    const std::string rule = scoped.substr(at, end - at);
    at = end + 1;
    const std::string selectors = rule.substr(0, rule.find(" { "));
    std::size_t from = 0;
    for (std::size_t comma; from != std::string::npos; from = comma) {
      comma = selectors.find(", ", from);
      const std::string selector = selectors.substr(from, comma - from);
      EXPECT_TRUE(selector == "#report" || selector.starts_with("#report ")) << rule;
      if (comma != std::string::npos) comma += 2;
    }
  }
  EXPECT_EQ(rules, std::count(plain.begin(), plain.end(), '\n'));
  EXPECT_NE(scoped.find("#report { color-scheme: dark;"), std::string::npos);
  EXPECT_NE(scoped.find("#report section.summary td, #report section.summary th { "),
            std::string::npos);
}

}  // namespace
}  // namespace tolv::testing
