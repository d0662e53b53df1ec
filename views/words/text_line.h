// TextLine: a line of text put together a piece at a time, as a finding's line and note are. A
// piece whose size is known where it is appended, as a literal's is, is copied in place: no call
// for each piece, as std::string makes one.
#pragma once

#include <cstddef>  // std::size_t
#include <cstring>  // std::memcpy
#include <memory>   // std::unique_ptr
#include <string_view>
#include <utility>  // std::move

namespace tolv {

class TextLine {
 public:
  TextLine() : bytes_(new char[initial_room]), room_(initial_room) {}

  [[gnu::always_inline]] TextLine& operator+=(std::string_view text) {
    append(text.data(), text.size());
    return *this;
  }
  [[gnu::always_inline]] TextLine& operator+=(char c) {
    if (size_ == room_) [[unlikely]] grow(1);
    bytes_[size_++] = c;
    return *this;
  }
  // Inline wherever it is called, so that a size known there makes the copy a few moves.
  [[gnu::always_inline]] void append(const char* text, std::size_t size) {
    if (room_ - size_ < size) [[unlikely]] grow(size);
    std::memcpy(bytes_.get() + size_, text, size);
    size_ += size;
  }
  void append(const char* begin, const char* end) {
    append(begin, static_cast<std::size_t>(end - begin));
  }

  void clear() { size_ = 0; }
  std::string_view view() const { return {bytes_.get(), size_}; }

 private:
  static constexpr std::size_t initial_room = 1024;

  // Room for `more` bytes past the line so far, at least twice what it had.
  [[gnu::noinline]] void grow(std::size_t more) {
    std::size_t room = 2 * room_;
    while (room - size_ < more) room *= 2;
    std::unique_ptr<char[]> bytes(new char[room]);
    std::memcpy(bytes.get(), bytes_.get(), size_);
    bytes_ = std::move(bytes);
    room_ = room;
  }

  std::unique_ptr<char[]> bytes_;
  std::size_t room_;
  std::size_t size_ = 0;
};

}  // namespace tolv
