// Fixing a page source in memory.
#include "tolv/fix.h"

#include <algorithm>  // std::count
#include <cstring>    // std::memchr
#include <memory>

namespace tolv {
namespace {

class Edits : public PackEvents {
 public:
  void edited(const Edit& edit) override { all.push_back(edit); }
  std::vector<Edit> all;
};

// The lines of `text`: each through its line feed, and the rest, if any.
std::size_t line_count(std::string_view text) {
  const auto feeds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  return feeds + (!text.empty() && text.back() != '\n');
}

// How the source's lines are read for its fixes: where the CR line ends are not fixed, they are
// not read as lines either.
LineEnds line_ends_for(std::string_view source, const FixOptions& options) {
  const LineEnds ends = line_ends_in(source);
  const bool cr_fixed = options.kinds[static_cast<std::size_t>(FindingKind::lone_cr)];
  return ends == LineEnds::cr && !cr_fixed ? LineEnds::lf : ends;
}

// The edits of one pass over `source`, in the order of their bytes.
std::vector<Edit> edits_of(std::string_view source, const FixOptions& options) {
  MemorySource in(reinterpret_cast<const unsigned char*>(source.data()), source.size());
  Edits edits;
  check_source(in, edits,
               {.kernel = options.kernel,
                .line_ends = line_ends_for(source, options),
                .fixes = options.fixes,
                .fixed_kinds = options.kinds,
                .forms = options.forms});  // memory is read to its end
  return std::move(edits.all);
}

// `source` with `edits` made; `lines` gets, for each of its lines, how many lines of the result
// it became.
std::string apply(std::string_view source, const std::vector<Edit>& edits,
                  std::vector<std::uint32_t>& lines) {
  std::string out;
  out.reserve(source.size() + source.size() / 8);
  lines.assign(line_count(source), 1);
  std::size_t at = 0;
  std::size_t line = 0;
  std::size_t new_lines = 0;  // of the result, since the start of the source's line `line`
  const auto copy_to = [&](std::size_t end) {
    const std::string_view kept = source.substr(at, end - at);
    out += kept;
    // The line feeds of what is kept alone: a search past it would make a long line's edits cost
    // the square of its length.
    for (std::size_t feed = kept.find('\n'); feed != std::string_view::npos;
         feed = kept.find('\n', feed + 1)) {
      lines[line++] = static_cast<std::uint32_t>(new_lines + 1);
      new_lines = 0;
    }
    at = end;
  };
  for (const Edit& edit : edits) {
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

// Places of a source's bytes, found walking forward from its start.
class PlaceFinder {
 public:
  explicit PlaceFinder(std::string_view source) : source_(source) {}

  // The place of byte `offset`, at or after the last one asked for.
  SourcePlace at(std::uint64_t offset) {
    for (; at_ < offset; ++at_) {
      if (source_[static_cast<std::size_t>(at_)] == '\n') {
        ++line_;
        line_start_ = at_ + 1;
      }
    }
    return {offset, line_, offset - line_start_ + 1};
  }

 private:
  std::string_view source_;
  std::uint64_t at_ = 0;
  std::uint64_t line_ = 1;
  std::uint64_t line_start_ = 0;
};

std::vector<SourceEdit> placed(std::string_view source, const std::vector<Edit>& edits) {
  std::vector<SourceEdit> out;
  out.reserve(edits.size());
  PlaceFinder places(source);
  for (const Edit& edit : edits) {
    SourceEdit& placed_edit = out.emplace_back();
    placed_edit.start = places.at(edit.start);
    placed_edit.end = places.at(edit.end);
    placed_edit.text = edit.replacement();
  }
  return out;
}

// The edits that make `text` of `source`, a line's for each line that changed: the source's line
// i became lines[i] lines of `text`.
std::vector<SourceEdit> line_edits(std::string_view source, std::string_view text,
                                   const std::vector<std::uint32_t>& lines) {
  std::vector<SourceEdit> out;
  std::size_t old_at = 0;
  std::size_t new_at = 0;
  for (std::size_t line = 0; line < lines.size(); ++line) {
    const std::size_t feed = source.find('\n', old_at);
    const std::size_t old_end = feed == std::string_view::npos ? source.size() : feed + 1;
    std::size_t new_end = new_at;
    for (std::uint32_t n = 0; n < lines[line]; ++n) {
      const std::size_t next = text.find('\n', new_end);
      new_end = next == std::string_view::npos ? text.size() : next + 1;
    }
    const std::string_view old_line = source.substr(old_at, old_end - old_at);
    const std::string_view new_line = text.substr(new_at, new_end - new_at);
    if (old_line != new_line) {
      const std::uint64_t number = line + 1;
      // The line's bytes but its line feed, which stays where it was.
      const bool fed = !old_line.empty() && old_line.back() == '\n';
      const std::size_t kept_feed = fed && !new_line.empty() && new_line.back() == '\n';
      SourceEdit& edit = out.emplace_back();
      edit.start = {old_at, number, 1};
      edit.end = {old_end - kept_feed, number, old_line.size() - kept_feed + 1};
      edit.text = new_line.substr(0, new_line.size() - kept_feed);
    }
    old_at = old_end;
    new_at = new_end;
  }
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

FixedSource fix_source(std::string_view source, const FixOptions& options) {
  constexpr int most_passes = 16;
  FixedSource result;
  result.lines.assign(line_count(source), 1);  // the source's lines, so far
  std::string current;                         // the source as the passes so far leave it
  std::string_view input = source;             // what the next pass fixes
  std::vector<std::uint32_t> pass_lines;
  int passes = 0;
  for (; passes < most_passes; ++passes) {
    const std::vector<Edit> edits = edits_of(input, options);
    if (edits.empty()) break;
    if (passes == 0) result.edits = placed(source, edits);
    result.made += edits.size();
    std::string next = apply(input, edits, pass_lines);
    // Each line of the source was lines[i] lines of `current`; each of those is now
    // pass_lines[j] lines.
    std::size_t j = 0;
    for (std::uint32_t& group : result.lines) {
      std::uint32_t now = 0;
      for (std::uint32_t k = 0; k < group && j < pass_lines.size(); ++k) now += pass_lines[j++];
      group = now;
    }
    current = std::move(next);
    input = current;
  }
  result.text = passes == 0 ? std::string(source) : std::move(current);
  if (passes > 1) result.edits = line_edits(source, result.text, result.lines);
  return result;
}

}  // namespace tolv
