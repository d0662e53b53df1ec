// Reading bytes as characters: UTF-8 where they are, the one rule for the tools' HTML and for the
// fixes that write a character in ASCII.
#pragma once

#include <cstddef>  // std::size_t
#include <cstdint>  // std::uint32_t

namespace tolv {

// The character that the UTF-8 sequence at the start of the `size` bytes at `bytes` (at least 1)
// encodes, and the sequence's length; a length of 0 where they start no valid sequence: a stray
// continuation byte, a lead byte without its continuations, an overlong form or a surrogate.
struct Utf8Sequence {
  std::uint32_t code = 0;
  std::size_t length = 0;
};

constexpr Utf8Sequence utf8_sequence(const unsigned char* bytes, std::size_t size) {
  const unsigned char lead = bytes[0];
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  std::uint32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {};
  }
  if (size < length || bytes[1] < low || bytes[1] > high) return {};
  for (std::size_t i = 1; i < length; ++i) {
    if (i > 1 && (bytes[i] < 0x80 || bytes[i] > 0xBF)) return {};
    code = code << 6 | (bytes[i] & 0x3F);
  }
  return {code, length};
}

}  // namespace tolv
