// The fixes of a page source as a unified diff.
#include "unified_diff.h"

#include "escape.h"

#include <algorithm>  // std::all_of, std::min

namespace tolv {
namespace {

constexpr std::size_t block = 64 * 1024;

// A hunk's range, as diff -u writes it: "START,COUNT", or "START" for one line; an empty range
// starts at the line before it.
std::string range(std::uint64_t start, std::uint64_t count) {
  if (count == 1) return std::to_string(start);
  return std::to_string(count == 0 ? start - 1 : start) + ',' + std::to_string(count);
}

// A file's name as diff -u writes it: as it is, or in double quotes as C writes a string where it
// holds a blank, a quote, a backslash or a control character.
std::string diff_name(std::string_view name) {
  const auto plain = [](unsigned char c) { return c > ' ' && c != '"' && c != '\\' && c != 0x7f; };
  if (std::all_of(name.begin(), name.end(), plain)) return std::string(name);
  std::string quoted = "\"";
  append_c_string(quoted, name);
  return quoted + '"';
}

}  // namespace

void LineDiff::compare(std::string_view old_line, std::string_view new_lines) {
  if (old_line == new_lines) {
    unchanged(old_line);
  } else {
    changed(old_line, new_lines);
  }
  ++old_line_;
  new_line_ += static_cast<std::uint64_t>(std::count(new_lines.begin(), new_lines.end(), '\n'));
  if (!new_lines.empty() && new_lines.back() != '\n') ++new_line_;
}

void LineDiff::unchanged(std::string_view line) {
  if (!in_hunk_) {
    before_.emplace_back(line);
    if (before_.size() > context) before_.pop_front();
    return;
  }
  tail_.emplace_back(line);
  // Far enough from the last change that the next one makes a hunk of its own.
  if (tail_.size() > 2 * context) close_hunk();
}

void LineDiff::changed(std::string_view old_line, std::string_view new_lines) {
  if (!in_hunk_) {
    in_hunk_ = true;
    old_start_ = old_line_ - before_.size();
    new_start_ = new_line_ - before_.size();
    old_count_ = new_count_ = 0;
    hunk_.clear();
    for (const std::string& line : before_) append_line(hunk_, ' ', line);
    before_.clear();
  }
  if (!tail_.empty()) {
    end_change();
    for (const std::string& line : tail_) append_line(hunk_, ' ', line);
    tail_.clear();
  }
  append_line(removed_, '-', old_line);
  for (std::size_t at = 0; at < new_lines.size();) {
    const std::size_t end = std::min(new_lines.find('\n', at), new_lines.size() - 1) + 1;
    append_line(added_, '+', new_lines.substr(at, end - at));
    at = end;
  }
}

// The lines that a run of changed lines removes, then those it adds.
void LineDiff::end_change() {
  hunk_ += removed_;
  hunk_ += added_;
  removed_.clear();
  added_.clear();
}

// Writes the hunk, with at most `context` lines after its last change; the rest of them may begin
// the next hunk.
void LineDiff::close_hunk() {
  if (!in_hunk_) return;
  end_change();
  std::size_t kept = std::min(tail_.size(), context);
  for (std::size_t i = 0; i < kept; ++i) append_line(hunk_, ' ', tail_[i]);
  for (std::size_t i = kept; i < tail_.size(); ++i) {
    before_.push_back(tail_[i]);
    if (before_.size() > context) before_.pop_front();
  }
  tail_.clear();
  in_hunk_ = false;
  if (!headed_) {
    out_.append("--- " + name_ + "\n+++ " + name_ + "\n");
    headed_ = true;
  }
  out_.append("@@ -" + range(old_start_, old_count_) + " +" + range(new_start_, new_count_) +
              " @@\n");
  out_.append(hunk_);
  hunk_.clear();
}

// A line of the hunk, counted; one without its line feed says so, as diff -u does.
void LineDiff::append_line(std::string& into, char mark, std::string_view line) {
  if (mark != '+') ++old_count_;
  if (mark != '-') ++new_count_;
  into += mark;
  into += line;
  if (line.empty() || line.back() != '\n') into += "\n\\ No newline at end of file\n";
}

void write_unified_diff(std::string_view source, std::string_view fixed,
                        const std::vector<std::uint32_t>& lines, ByteSink& out,
                        std::string_view name) {
  BufferedSink sink(out, block);
  LineDiff diff(sink, diff_name(name));
  std::size_t old_at = 0;
  std::size_t new_at = 0;
  for (const std::uint32_t count : lines) {
    const std::size_t old_end = std::min(source.find('\n', old_at), source.size() - 1) + 1;
    std::size_t new_end = new_at;
    for (std::uint32_t i = 0; i < count && new_end < fixed.size(); ++i) {
      new_end = std::min(fixed.find('\n', new_end), fixed.size() - 1) + 1;
    }
    diff.compare(source.substr(old_at, old_end - old_at), fixed.substr(new_at, new_end - new_at));
    old_at = old_end;
    new_at = new_end;
  }
  diff.finish();
  sink.flush();
}

}  // namespace tolv
