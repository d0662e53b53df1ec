// TextLine: text put together a piece at a time, as a finding's line and note are, written
// straight into a BufferedSink's block. A piece whose size is known where it is appended, as a
// literal's is, is copied in place: no call for each piece, as std::string makes one, and no copy
// of the whole line afterwards.
#pragma once

#include "tolv/streams.h"

#include <cstddef>  // std::size_t
#include <string_view>

namespace tolv {

class TextLine {
 public:
  explicit TextLine(BufferedSink& out) : out_(out) {}

  [[gnu::always_inline]] TextLine& operator+=(std::string_view text) {
    append(text.data(), text.size());
    return *this;
  }
  [[gnu::always_inline]] TextLine& operator+=(char c) {
    out_.put(&c, 1);
    return *this;
  }
  [[gnu::always_inline]] void append(const char* text, std::size_t size) { out_.put(text, size); }
  void append(const char* begin, const char* end) {
    append(begin, static_cast<std::size_t>(end - begin));
  }

 private:
  BufferedSink& out_;
};

}  // namespace tolv
