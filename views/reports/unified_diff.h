// The fixes of a page source as a unified diff (diff -u's form), for tolvcheck --diff.
#pragma once

#include "tolv/findings.h"
#include "tolv/streams.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace tolv {

// A unified diff written line by line: each line of the source, and the lines it became (the same
// where it is unchanged), in the source's order; hunks with 3 lines of context, each written once
// it is closed.
class LineDiff {
 public:
  LineDiff(BufferedSink& out, std::string_view name) : out_(out), name_(name) {}

  // The source's next line (with its line feed, unless it is its last and has none), and what it
  // became: one or more lines.
  void compare(std::string_view old_line, std::string_view new_lines);

  // Closes the last hunk.
  void finish() { close_hunk(); }

 private:
  static constexpr std::size_t context = 3;

  void unchanged(std::string_view line);
  void changed(std::string_view old_line, std::string_view new_lines);
  void end_change();
  void close_hunk();
  void append_line(std::string& into, char mark, std::string_view line);

  BufferedSink& out_;
  std::string name_;
  std::uint64_t old_line_ = 1;  // the number of the next line of the source
  std::uint64_t new_line_ = 1;  // and of what it becomes
  bool headed_ = false;
  bool in_hunk_ = false;
  std::deque<std::string> before_;  // unchanged lines before the next hunk, at most `context`
  std::deque<std::string> tail_;    // unchanged lines after the hunk's last change
  std::string hunk_;
  std::string removed_;  // the lines of the change going on, as diff -u writes a change: all that
  std::string added_;    // it removes, then all that it adds
  std::uint64_t old_start_ = 0, old_count_ = 0, new_start_ = 0, new_count_ = 0;
};

// The diff between `source` and `fixed`, of which each line of `source` has become lines[i]
// lines (fix_source() tells them), to `out`. A name that holds a blank, a quote, a backslash or a
// control character is quoted as diff -u quotes it, and patch(1) reads it.
void write_unified_diff(std::string_view source, std::string_view fixed,
                        const std::vector<std::uint32_t>& lines, ByteSink& out,
                        std::string_view name);

}  // namespace tolv
