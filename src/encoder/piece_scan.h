// Finding line feeds, line ends and spaces in a window of the page source, many bytes at once.
#pragma once

#include <cstdint>  // std::uint64_t

#if defined(__SSE2__)
#include <emmintrin.h>  // SSE2, part of every x86-64
#endif

namespace tolv::detail {

// The source is read in pieces: the bytes up to and including the next line feed, never more
// than 41 of them. A scan looks at 48 bytes from a piece's start, enough for any piece; bit i of
// each mask stands for byte i. Bits past the bytes actually in the source mean nothing.
inline constexpr int piece_max = 41;
inline constexpr int scan_window = 48;

struct PieceScan {
  std::uint64_t line_feed = 0;  // LF: ends a piece
  std::uint64_t line_end = 0;   // CR, LF or NUL: ends the text of a line
  std::uint64_t space = 0;      // ends a title; a blank cell in a row
};

inline PieceScan scan_portable(const unsigned char* window) {
  PieceScan scan;
  for (int i = 0; i < scan_window; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    const unsigned char c = window[i];
    if (c == '\n') scan.line_feed |= bit;
    if (c == '\n' || c == '\r' || c == '\0') scan.line_end |= bit;
    if (c == ' ') scan.space |= bit;
  }
  return scan;
}

#if defined(__SSE2__)
inline constexpr bool have_sse2 = true;

inline PieceScan scan_sse2(const unsigned char* window) {
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i nul = _mm_setzero_si128();
  const __m128i space = _mm_set1_epi8(' ');
  PieceScan scan;
  for (int i = 0; i < scan_window; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + i));
    const __m128i is_lf = _mm_cmpeq_epi8(bytes, lf);
    const __m128i is_end =
        _mm_or_si128(is_lf, _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, nul)));
    const auto bits = [&](__m128i m) {
      return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(m))} << i;
    };
    scan.line_feed |= bits(is_lf);
    scan.line_end |= bits(is_end);
    scan.space |= bits(_mm_cmpeq_epi8(bytes, space));
  }
  return scan;
}
#else
inline constexpr bool have_sse2 = false;
#endif

}  // namespace tolv::detail
