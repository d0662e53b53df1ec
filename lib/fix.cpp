// Making the fixes that encode_pages() tells.
#include "tolv/fix.h"

#include <algorithm>  // std::count
#include <cstring>    // std::memchr
#include <memory>
#include <string_view>

namespace tolv {
namespace {

constexpr std::size_t block = 64 * 1024;

}  // namespace

FixWriter::FixWriter(ByteSource& again, ByteSink& out) : again_(again), out_(out, block) {}

void FixWriter::edited(const Edit& edit) {
  const auto keep = [this](const unsigned char* bytes, std::size_t size) {
    out_.append(bytes, size);
  };
  again_.take_to(edit, keep, [](const unsigned char*, std::size_t) {});
  out_.append(edit.text, static_cast<std::size_t>(edit.size));
  ++edits_;
}

bool FixWriter::finish() {
  again_.take_rest([this](const unsigned char* bytes, std::size_t size) {
    out_.append(bytes, size);
  });
  return out_.flush() && !again_.read_failed();
}

namespace {

class Edits : public PackEvents {
 public:
  void edited(const Edit& edit) override { all.push_back(edit); }
  std::vector<Edit> all;
};

// The lines of `text`: each through its line feed, and the rest, if any.
std::size_t line_count(const std::string& text) {
  const auto feeds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  return feeds + (!text.empty() && text.back() != '\n');
}

// One pass: `source` with its fixes made; `lines` gets, for each of its lines, how many lines of
// the result it became. Where nothing is to fix, nothing is built: the last pass finds that.
std::string fix_pass(const std::string& source, Fixes fixes, Kernel kernel, std::uint64_t& made,
                     std::vector<std::uint32_t>& lines) {
  MemorySource in(source);
  Edits edits;
  EncodeOptions options;
  options.kernel = kernel;
  options.fixes = fixes;
  options.line_ends = line_ends_in(source);
  check_source(in, edits, options);  // memory is read to its end
  made = edits.all.size();
  if (made == 0) return {};
  std::string out;
  out.reserve(source.size() + source.size() / 8);
  lines.assign(line_count(source), 1);
  std::size_t at = 0;
  std::size_t line = 0;
  std::size_t new_lines = 0;  // of the result, since the start of the source's line `line`
  const auto copy_to = [&](std::size_t end) {
    out.append(source, at, end - at);
    for (std::size_t feed = source.find('\n', at); feed < end; feed = source.find('\n', feed + 1)) {
      lines[line++] = static_cast<std::uint32_t>(new_lines + 1);
      new_lines = 0;
    }
    at = end;
  };
  for (const Edit& edit : edits.all) {
    copy_to(static_cast<std::size_t>(edit.start));
    const std::string_view text = edit.replacement();
    out += text;
    new_lines += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    at = static_cast<std::size_t>(edit.end);
  }
  copy_to(source.size());
  if (line < lines.size()) lines[line] = static_cast<std::uint32_t>(new_lines + 1);
  return out;
}

}  // namespace

bool cr_line_ends_in(ByteSource& source) {
  constexpr std::size_t block_size = 64 * 1024;
  const std::unique_ptr<unsigned char[]> block(new unsigned char[block_size]);
  bool carriage_return = false;
  for (std::ptrdiff_t got; (got = source.read(block.get(), block_size)) > 0;) {
    const auto size = static_cast<std::size_t>(got);
    if (std::memchr(block.get(), '\n', size) != nullptr) return false;
    carriage_return = carriage_return || std::memchr(block.get(), '\r', size) != nullptr;
  }
  return carriage_return;
}

LineEnds line_ends_in(std::string_view source) {
  const std::size_t first = source.find('\n');
  if (first == std::string_view::npos) {
    return source.find('\r') != std::string_view::npos ? LineEnds::cr : LineEnds::lf;
  }
  for (std::size_t at = first; at != std::string_view::npos; at = source.find('\n', at + 1)) {
    if (at == 0 || source[at - 1] != '\r') return LineEnds::lf;
  }
  return LineEnds::cr_lf;
}

std::string fix_until_stable(const std::string& source, Fixes fixes, Kernel kernel,
                             std::uint64_t& made, std::vector<std::uint32_t>* lines) {
  constexpr int most_passes = 16;
  std::string current;                 // the source as the passes so far leave it
  const std::string* input = &source;  // what the next pass fixes: the source, then `current`
  made = 0;
  std::vector<std::uint32_t> groups(line_count(source), 1);  // the source's lines, so far
  std::vector<std::uint32_t> pass_lines;
  for (int pass = 0; pass < most_passes; ++pass) {
    std::uint64_t edits = 0;
    std::string next = fix_pass(*input, fixes, kernel, edits, pass_lines);
    if (edits == 0) break;
    made += edits;
    // Each line of the source was groups[i] lines of `current`; each of those is now
    // pass_lines[j] lines.
    std::size_t j = 0;
    for (std::uint32_t& group : groups) {
      std::uint32_t now = 0;
      for (std::uint32_t k = 0; k < group && j < pass_lines.size(); ++k) now += pass_lines[j++];
      group = now;
    }
    current = std::move(next);
    input = &current;
  }
  if (lines != nullptr) *lines = std::move(groups);
  if (input == &source) return source;
  return current;
}

}  // namespace tolv
