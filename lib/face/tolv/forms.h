// A table of one's own of the ASCII forms that the fixes write for characters: a display's own
// glyphs, or a house style ("deg" for a degree sign), used before the forms that Unicode's data
// gives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolv {

// Why a table can't be read: the line, from 1, and what is wrong with it.
struct FormsError {
  std::uint64_t line = 0;
  std::string words;
};

class CharacterForms {
 public:
  // The longest form: a fix's replacement is held in 8 bytes.
  static constexpr std::size_t max_form = 8;

  // The table that `text` holds: a line each, a character of U+0080 or above in UTF-8, blanks,
  // and its form, printable ASCII up to the line's end but its trailing blanks (none: the
  // character is taken out). A line that is blank, or whose first byte other than a blank is '#',
  // holds nothing. Where a line is malformed, nothing, and `error` says which and why.
  static std::optional<CharacterForms> parse(std::string_view text, FormsError& error);

  // The form of `code`, or null where the table has none.
  const char* find(std::uint32_t code) const;

  bool empty() const { return forms_.empty(); }

 private:
  std::vector<std::pair<std::uint32_t, std::string>> forms_;  // by code
};

}  // namespace tolv
