// What the checker needs to know of the bytes of a piece, found for 64 bytes at once: a
// portable form and an SSE2 form, which the tests hold side by side.
#pragma once

#include "page_source.h"

#include <cstdint>  // std::uint64_t, std::uint16_t

#if defined(__SSE2__)
#include <emmintrin.h>  // SSE2, part of every x86-64
#endif

namespace tolv::detail {

// Bit i stands for byte i.
struct PieceBits {
  std::uint64_t line_feed;  // ends a piece
  std::uint64_t line_end;  // CR, LF or NUL: ends the text of a line
  std::uint64_t cr_lf;     // CR or LF
  std::uint64_t space;
  std::uint64_t high;     // 0x80 and above
  std::uint64_t control;  // 0x01 to 0x1F but CR and LF, and 0x7F

  bool operator==(const PieceBits&) const = default;
};

constexpr bool is_high(unsigned char c) { return c >= 0x80; }
constexpr bool is_control(unsigned char c) {
  return (c != 0 && c < 0x20 && c != '\r' && c != '\n') || c == 0x7F;
}

// The bits of the 64 bytes at `bytes`, all of which are read.
inline PieceBits piece_bits_portable(const unsigned char* bytes) {
  PieceBits bits{};
  for (int i = 0; i < 64; ++i) {
    const unsigned char c = bytes[i];
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (c == '\n') bits.line_feed |= bit;
    if (ends_text(c)) bits.line_end |= bit;
    if (c == '\r' || c == '\n') bits.cr_lf |= bit;
    if (c == blank_cell) bits.space |= bit;
    if (is_high(c)) bits.high |= bit;
    if (is_control(c)) bits.control |= bit;
  }
  return bits;
}

#if defined(__SSE2__)
inline PieceBits piece_bits_sse2(const unsigned char* bytes) {
  PieceBits bits{};
  for (int i = 0; i < 64; i += 16) {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const auto mask = [i](__m128i m) {
      return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(m))} << i;
    };
    const __m128i lf = _mm_cmpeq_epi8(in, _mm_set1_epi8('\n'));
    const __m128i cr_lf = _mm_or_si128(_mm_cmpeq_epi8(in, _mm_set1_epi8('\r')), lf);
    const __m128i nul = _mm_cmpeq_epi8(in, _mm_setzero_si128());
    // Signed, bytes of 0x80 and above are below 0x20 too: the high ones are taken out below.
    const __m128i low = _mm_cmplt_epi8(in, _mm_set1_epi8(0x20));
    const __m128i del = _mm_cmpeq_epi8(in, _mm_set1_epi8(0x7F));
    bits.line_feed |= mask(lf);
    bits.line_end |= mask(_mm_or_si128(cr_lf, nul));
    bits.cr_lf |= mask(cr_lf);
    bits.space |= mask(_mm_cmpeq_epi8(in, _mm_set1_epi8(' ')));
    bits.high |= mask(in);
    bits.control |= mask(_mm_or_si128(_mm_andnot_si128(_mm_or_si128(cr_lf, nul), low), del));
  }
  bits.control &= ~bits.high;
  return bits;
}

inline PieceBits piece_bits(const unsigned char* bytes) { return piece_bits_sse2(bytes); }
#else
inline PieceBits piece_bits(const unsigned char* bytes) { return piece_bits_portable(bytes); }
#endif

}  // namespace tolv::detail
