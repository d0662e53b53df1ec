// Finding things in the HTML the tools write, by plain search: what lies between two strings, the
// pieces that run from one to the other, an attribute's value, the text without its tags.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolv {

// What lies between the first `open` at or after `from` and the first `close` after it.
inline std::optional<std::string> between(std::string_view text, std::string_view open,
                                          std::string_view close, std::size_t from = 0) {
  const std::size_t start = text.find(open, from);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t inside = start + open.size();
  const std::size_t end = text.find(close, inside);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(inside, end - inside));
}

// Each piece of `text` that starts with `open` and runs through the first `close` after it.
inline std::vector<std::string> pieces(std::string_view text, std::string_view open,
                                       std::string_view close) {
  std::vector<std::string> found;
  for (std::size_t at = 0; (at = text.find(open, at)) != std::string_view::npos;) {
    const std::size_t end = text.find(close, at + open.size());
    if (end == std::string_view::npos) break;
    found.emplace_back(text.substr(at, end + close.size() - at));
    at = end + close.size();
  }
  return found;
}

// `html` with every tag (from "<" to the next ">") taken out.
inline std::string without_tags(std::string_view html) {
  std::string text;
  for (std::size_t at = 0; at < html.size();) {
    const std::size_t tag = html.find('<', at);
    text += html.substr(at, tag - at);
    if (tag == std::string_view::npos) break;
    const std::size_t end = html.find('>', tag);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return text;
}

}  // namespace tolv
