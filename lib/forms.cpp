// A table of one's own of ASCII forms.
#include "tolv/forms.h"

#include "tolv/text.h"

#include <algorithm>  // std::stable_sort, std::lower_bound, std::adjacent_find
#include <iterator>   // std::next

namespace tolv {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The line's bytes with the blanks at both ends taken off, and a CR that ends it.
std::string_view trimmed(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
  return line;
}

// Reads one line of a table into `code` and `form`: empty words where it is sound, else what is
// wrong with it.
std::string read_line(std::string_view line, std::uint32_t& code, std::string& form) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
  const Utf8Sequence character = utf8_sequence(bytes, line.size());
  if (character.length == 0) return "the character is not UTF-8";
  if (character.code < 0x80) return "the character is ASCII already: only characters of U+0080 and above are fixed";
  std::string_view rest = line.substr(character.length);
  if (!rest.empty() && !is_blank(rest.front())) {
    return "the character is to be followed by blanks, then its form";
  }
  rest = trimmed(rest);
  if (rest.size() > CharacterForms::max_form) {
    return "the form is longer than " + std::to_string(CharacterForms::max_form) + " bytes";
  }
  for (const char c : rest) {
    if (c < 0x20 || c > 0x7E) return "the form is not printable ASCII";
  }
  code = character.code;
  form = std::string(rest);
  return {};
}

}  // namespace

std::optional<CharacterForms> CharacterForms::parse(std::string_view text, FormsError& error) {
  struct Entry {
    std::uint32_t code;
    std::string form;
    std::uint64_t line;
  };
  std::vector<Entry> entries;
  std::uint64_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    if (line.empty() || line.front() == '#') continue;
    Entry entry{0, {}, number};
    if (std::string words = read_line(line, entry.code, entry.form); !words.empty()) {
      error = {number, std::move(words)};
      return std::nullopt;
    }
    entries.push_back(std::move(entry));
  }
  // By code, each line after the lines before it; where a character is given twice, the line
  // that gives it again is at fault.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.code < b.code; });
  const auto twice = std::adjacent_find(entries.begin(), entries.end(),
                                        [](const Entry& a, const Entry& b) { return a.code == b.code; });
  if (twice != entries.end()) {
    error = {std::next(twice)->line, "the character is given a form already"};
    return std::nullopt;
  }
  CharacterForms table;
  for (Entry& entry : entries) table.forms_.emplace_back(entry.code, std::move(entry.form));
  return table;
}

const char* CharacterForms::find(std::uint32_t code) const {
  const auto found =
      std::lower_bound(forms_.begin(), forms_.end(), code,
                       [](const auto& entry, std::uint32_t c) { return entry.first < c; });
  return found != forms_.end() && found->first == code ? found->second.c_str() : nullptr;
}

}  // namespace tolv
