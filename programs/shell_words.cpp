// Words as a shell reads them.
#include "shell_words.h"

#include <algorithm>  // std::all_of, std::any_of
#include <cstdio>     // std::snprintf

namespace tolv {
namespace {

// Chooses among three spellings of a word by testing its bytes: bare, single-quoted or $'...'.
// Both predicates take unsigned char, since a byte above 0x7F held in a signed char would be
// negative and pass for a control character.
bool plain(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("._-+/:,@%=").find(static_cast<char>(c)) != std::string_view::npos;
}

bool control(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

std::string shell_quoted(std::string_view word) {
  const auto bytes = [&](auto test) {
    return [test](char c) { return test(static_cast<unsigned char>(c)); };
  };
  if (!word.empty() && std::all_of(word.begin(), word.end(), bytes(plain))) {
    return std::string(word);
  }
  if (!std::any_of(word.begin(), word.end(), bytes(control))) {
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds \' and opens
    // it again: it's becomes 'it'\''s'.
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  }
  std::string quoted = "$'";
  for (const char c : word) {
    const auto byte = static_cast<unsigned char>(c);
    if (control(byte) || c == '\'' || c == '\\') {
      char escaped[8];
      // Two digits, zero-padded: a tab gives \x09.
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace tolv
