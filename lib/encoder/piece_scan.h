// Indexing a block of the page source, 64 bytes at a time: a portable form and an SSE2 form.
#pragma once

#include "page_format.h"

#include <bit>      // std::endian
#include <cstddef>  // std::size_t
#include <cstdint>  // std::uint64_t

#if defined(__SSE2__)
#include <emmintrin.h>  // SSE2, part of every x86-64
#endif

namespace tolv::detail {

// What the encoder needs to know of a block of source bytes, found in one pass over it: bit i of
// word i / 64 of each bitmap stands for byte i, and `marked` is the block with every space
// turned into 0x81, the skip code of a lone blank. A lone blank cell between two characters is
// written as that code in its own place, so a row goes out in one copy once every blank of it
// reads 0x81; only the runs of two or more blanks still need folding. Titles are unchanged by
// it, since a title ends at its first space.
struct BlockIndex {
  unsigned char* marked;
  std::uint64_t* line_feed;  // LF: ends a piece
  std::uint64_t* line_end;   // CR, LF or NUL: ends the text of a line
  std::uint64_t* space;      // ends a title; a blank cell in a row
};

// Bitmaps are kept little-endian in memory, byte k holding the bits of bytes 8k to 8k + 7, so
// that the encoder can read them from any byte.
inline void store_bits(std::uint64_t* bitmap, std::size_t word, std::uint64_t bits) {
  if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap64(bits);
  bitmap[word] = bits;
}

// Each form indexes the 64-byte chunks that hold bytes[0, size), reading up to the next multiple
// of 64 bytes.
struct PortableScan {
  static void index(const unsigned char* bytes, std::size_t size, const BlockIndex& to) {
    for (std::size_t chunk = 0; chunk * 64 < size; ++chunk) {
      const unsigned char* in = bytes + chunk * 64;
      std::uint64_t line_feed = 0;
      std::uint64_t line_end = 0;
      std::uint64_t space = 0;
      for (int i = 0; i < 64; ++i) {
        const unsigned char c = in[i];
        const std::uint64_t lf = c == '\n';
        const std::uint64_t blank = c == ' ';
        line_feed |= lf << i;
        line_end |= (lf | (c == '\r') | (c == '\0')) << i;
        space |= blank << i;
        to.marked[chunk * 64 + i] = blank ? lone_blank : c;
      }
      store_bits(to.line_feed, chunk, line_feed);
      store_bits(to.line_end, chunk, line_end);
      store_bits(to.space, chunk, space);
    }
  }
};

#if defined(__SSE2__)
inline constexpr bool have_sse2 = true;

struct Sse2Scan {
  static void index(const unsigned char* bytes, std::size_t size, const BlockIndex& to) {
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i nul = _mm_setzero_si128();
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i flip = _mm_set1_epi8(static_cast<char>(' ' ^ lone_blank));
    for (std::size_t chunk = 0; chunk * 64 < size; ++chunk) {
      std::uint64_t line_feed = 0;
      std::uint64_t line_end = 0;
      std::uint64_t blanks = 0;
      for (int i = 0; i < 64; i += 16) {
        const std::size_t at = chunk * 64 + static_cast<std::size_t>(i);
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        const __m128i is_lf = _mm_cmpeq_epi8(in, lf);
        const __m128i is_end =
            _mm_or_si128(is_lf, _mm_or_si128(_mm_cmpeq_epi8(in, cr), _mm_cmpeq_epi8(in, nul)));
        const __m128i is_space = _mm_cmpeq_epi8(in, space);
        const auto bits = [i](__m128i m) {
          return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(m))} << i;
        };
        line_feed |= bits(is_lf);
        line_end |= bits(is_end);
        blanks |= bits(is_space);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to.marked + at),
                         _mm_xor_si128(in, _mm_and_si128(is_space, flip)));
      }
      store_bits(to.line_feed, chunk, line_feed);
      store_bits(to.line_end, chunk, line_end);
      store_bits(to.space, chunk, blanks);
    }
  }
};
#else
inline constexpr bool have_sse2 = false;
#endif

}  // namespace tolv::detail
