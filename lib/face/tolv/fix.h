// Making the fixes that encode_pages() tells: the source written again with its edits made.
#pragma once

#include "tolv/findings.h"
#include "tolv/pack.h"
#include "tolv/streams.h"

#include <algorithm>  // std::min
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tolv {

// A second reading of a source, from its start, taken span by span as its edits come: what the
// fixes and their diff are made from.
class SourceAgain {
 public:
  explicit SourceAgain(ByteSource& source)
      : source_(source), block_(new unsigned char[block_size]) {}

  // Hands the source's next `count` bytes to use(bytes, size), a block at a time; fewer where the
  // source ends sooner.
  template <class Use>
  void take(std::uint64_t count, Use&& use) {
    while (count > 0 && !ended_ && !read_failed_) {
      const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(count, block_size));
      const std::ptrdiff_t got = source_.read(block_.get(), room);
      if (got < 0) {
        read_failed_ = true;
        return;
      }
      if (got == 0) {
        ended_ = true;
        return;
      }
      use(block_.get(), static_cast<std::size_t>(got));
      count -= static_cast<std::uint64_t>(got);
      at_ += static_cast<std::uint64_t>(got);
    }
  }

  // The source's bytes up to the edit's start, to `keep`, and those it replaces, to `replaced`.
  template <class Keep, class Replaced>
  void take_to(const Edit& edit, Keep&& keep, Replaced&& replaced) {
    take(edit.start - at_, keep);
    take(edit.end - edit.start, replaced);
  }

  // The rest of the source, to `keep`.
  template <class Keep>
  void take_rest(Keep&& keep) {
    take(~std::uint64_t{0}, keep);
  }

  bool read_failed() const { return read_failed_; }

 private:
  static constexpr std::size_t block_size = 64 * 1024;

  ByteSource& source_;
  std::unique_ptr<unsigned char[]> block_;
  std::uint64_t at_ = 0;  // the source's offset read to
  bool read_failed_ = false;
  bool ended_ = false;
};

// Told the edits of encode_pages() with fixes asked for, writes the source with them made to
// `out`: it reads the source's bytes from `again`, a second reading of the same source from its
// start, copying those that no edit replaces.
class FixWriter : public PackEvents {
 public:
  FixWriter(ByteSource& again, ByteSink& out);

  void edited(const Edit& edit) override;

  // Writes the rest of the source: false where reading `again` or writing failed.
  bool finish();

  std::uint64_t edits() const { return edits_; }
  bool read_failed() const { return again_.read_failed(); }

 private:
  SourceAgain again_;
  BufferedSink out_;
  std::uint64_t edits_ = 0;
};

// Whether the lines of `source` end with CR alone: it holds a CR and no line feed. Reads it up to
// its first line feed, as a source too large to hold is told apart before it is fixed.
bool cr_line_ends_in(ByteSource& source);

// How the lines of `source` end.
LineEnds line_ends_in(std::string_view source);

// A source fixed in memory, pass after pass, until a pass finds nothing more to fix. A safe fix
// keeps every line's place, so the safe fixes are all made in one pass; an unsafe one may not (a
// row wrapped moves the rows after it, and with them what is a row and what is not), and the
// passes go on until none is left to make, 16 at most. `lines`, where given, gets for each line of
// the source (its bytes through a line feed, or to its end) how many lines of the result it has
// become: none merge, as no fix takes a line feed. Returns the result; `made` counts the fixes.
std::string fix_until_stable(const std::string& source, Fixes fixes, Kernel kernel,
                             std::uint64_t& made, std::vector<std::uint32_t>* lines = nullptr);

}  // namespace tolv
