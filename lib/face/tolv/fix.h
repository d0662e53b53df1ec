// Making the fixes that encode_pages() tells: the source written again with its edits made.
#pragma once

#include "tolv/findings.h"
#include "tolv/pack.h"
#include "tolv/streams.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tolv {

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
  bool read_failed() const { return read_failed_; }

 private:
  // Copies the source's next `count` bytes to the output, or, where `keep` is false, passes them.
  void take(std::uint64_t count, bool keep);

  ByteSource& again_;
  BufferedSink out_;
  std::unique_ptr<unsigned char[]> block_;
  std::uint64_t at_ = 0;  // the source's offset read to
  std::uint64_t edits_ = 0;
  bool read_failed_ = false;
  bool ended_ = false;
};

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
