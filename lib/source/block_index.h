// Classifying a block of the page source, 64 bytes at a time: the one set of kernels that the
// source reader runs for the encoder and the checker alike, in each form of simd/kernel.h.
#pragma once

#include "simd/kernel.h"
#include "simd/target.h"
#include "source/page_source.h"

#include <bit>      // std::endian
#include <cstddef>  // std::size_t
#include <cstdint>  // std::uint64_t, std::uint32_t, std::uint16_t

#if TOLV_X86
#include <immintrin.h>
#endif

namespace tolv::detail {

// What a block of source bytes holds, found in one pass over it: bit i of word i / 64 of each
// bitmap stands for byte i. `marked`, for the scans that make it, is the block with every space
// turned into 0x81, the skip code of a lone blank: a lone blank cell between two characters is
// written as that code in its own place, so that a row goes out in one copy and only runs of two
// or more blanks need folding. Titles are unchanged by it, since a title ends at its first space.
struct BlockIndex {
  unsigned char* marked;
  std::uint64_t* line_feed;  // LF: ends a piece
  std::uint64_t* line_end;   // CR, LF or NUL: ends the text of a line
  std::uint64_t* space;      // ends a title; a blank cell in a row
  std::uint64_t* high;       // 0x80 and above: is_high()
  std::uint64_t* control;    // is_control()
};

// Bitmaps are kept little-endian in memory, byte k holding the bits of bytes 8k to 8k + 7, so
// that a reader can load them from any byte.
inline void store_bits(std::uint64_t* bitmap, std::size_t word, std::uint64_t bits) {
  if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap64(bits);
  bitmap[word] = bits;
}

// Which classes a reader needs: the encoder only those that shape records, the checker all.
enum class Classes { records, all };

// The classes of one 64-byte chunk, bit i for byte i.
struct ChunkBits {
  std::uint64_t line_feed = 0;
  std::uint64_t line_end = 0;
  std::uint64_t space = 0;
  std::uint64_t high = 0;
  std::uint64_t control = 0;
};

template <Classes classes>
void store_chunk(const BlockIndex& to, std::size_t chunk, const ChunkBits& bits) {
  store_bits(to.line_feed, chunk, bits.line_feed);
  store_bits(to.line_end, chunk, bits.line_end);
  store_bits(to.space, chunk, bits.space);
  if constexpr (classes == Classes::all) {
    store_bits(to.high, chunk, bits.high);
    store_bits(to.control, chunk, bits.control);
  }
}

// Each form indexes the 64-byte chunks that hold bytes[0, size), reading up to the next multiple
// of 64 bytes: the bitmaps of `classes`, and `marked` where marks_blanks says it makes it.
struct PortableScan {
  static constexpr bool marks_blanks = true;

  template <Classes classes>
  static void index(const unsigned char* bytes, std::size_t size, const BlockIndex& to) {
    for (std::size_t chunk = 0; chunk * 64 < size; ++chunk) {
      const unsigned char* in = bytes + chunk * 64;
      ChunkBits bits;
      for (int i = 0; i < 64; ++i) {
        const unsigned char c = in[i];
        const bool blank = c == blank_cell;
        bits.line_feed |= std::uint64_t{c == '\n'} << i;
        bits.line_end |= std::uint64_t{ends_text(c)} << i;
        bits.space |= std::uint64_t{blank} << i;
        bits.high |= std::uint64_t{is_high(c)} << i;
        bits.control |= std::uint64_t{is_control(c)} << i;
        to.marked[chunk * 64 + i] = blank ? lone_blank : c;
      }
      store_chunk<classes>(to, chunk, bits);
    }
  }
};

#if TOLV_X86
struct Sse2Scan {
  static constexpr bool marks_blanks = true;

  template <Classes classes>
  TOLV_TARGET_SSE2 static void index(const unsigned char* bytes, std::size_t size,
                                     const BlockIndex& to) {
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i nul = _mm_setzero_si128();
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i del = _mm_set1_epi8(0x7F);
    const __m128i flip = _mm_set1_epi8(static_cast<char>(' ' ^ lone_blank));
    for (std::size_t chunk = 0; chunk * 64 < size; ++chunk) {
      ChunkBits bits;
      for (int i = 0; i < 64; i += 16) {
        const std::size_t at = chunk * 64 + static_cast<std::size_t>(i);
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        const __m128i is_lf = _mm_cmpeq_epi8(in, lf);
        const __m128i is_end =
            _mm_or_si128(is_lf, _mm_or_si128(_mm_cmpeq_epi8(in, cr), _mm_cmpeq_epi8(in, nul)));
        const __m128i is_space = _mm_cmpeq_epi8(in, space);
        // Signed, bytes of 0x80 and above are below 0x20 too: the high ones are taken out below.
        const __m128i is_low = _mm_cmplt_epi8(in, space);
        const __m128i is_control =
            _mm_or_si128(_mm_andnot_si128(is_end, is_low), _mm_cmpeq_epi8(in, del));
        const auto mask = [i](__m128i m) {
          return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(m))} << i;
        };
        bits.line_feed |= mask(is_lf);
        bits.line_end |= mask(is_end);
        bits.space |= mask(is_space);
        bits.high |= mask(in);
        bits.control |= mask(is_control);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to.marked + at),
                         _mm_xor_si128(in, _mm_and_si128(is_space, flip)));
      }
      bits.control &= ~bits.high;
      store_chunk<classes>(to, chunk, bits);
    }
  }
};

struct Avx2Scan {
  static constexpr bool marks_blanks = true;

  template <Classes classes>
  TOLV_TARGET_AVX2 static void index(const unsigned char* bytes, std::size_t size,
                                     const BlockIndex& to) {
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i nul = _mm256_setzero_si256();
    const __m256i space = _mm256_set1_epi8(' ');
    const __m256i del = _mm256_set1_epi8(0x7F);
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(' ' ^ lone_blank));
    for (std::size_t chunk = 0; chunk * 64 < size; ++chunk) {
      ChunkBits bits;
      for (int i = 0; i < 64; i += 32) {
        const std::size_t at = chunk * 64 + static_cast<std::size_t>(i);
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at));
        const __m256i is_lf = _mm256_cmpeq_epi8(in, lf);
        const __m256i is_end = _mm256_or_si256(
            is_lf, _mm256_or_si256(_mm256_cmpeq_epi8(in, cr), _mm256_cmpeq_epi8(in, nul)));
        const __m256i is_space = _mm256_cmpeq_epi8(in, space);
        // Signed, bytes of 0x80 and above are below 0x20 too: the high ones are taken out below.
        const __m256i is_low = _mm256_cmpgt_epi8(space, in);
        const __m256i is_control =
            _mm256_or_si256(_mm256_andnot_si256(is_end, is_low), _mm256_cmpeq_epi8(in, del));
        const auto mask = [i](__m256i m) TOLV_TARGET_AVX2 {
          return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(m))} << i;
        };
        bits.line_feed |= mask(is_lf);
        bits.line_end |= mask(is_end);
        bits.space |= mask(is_space);
        bits.high |= mask(in);
        bits.control |= mask(is_control);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to.marked + at),
                            _mm256_xor_si256(in, _mm256_and_si256(is_space, flip)));
      }
      bits.control &= ~bits.high;
      store_chunk<classes>(to, chunk, bits);
    }
  }
};

// Its row coder folds blanks itself (see row_coding.h): no marked copy.
struct Avx512Scan {
  static constexpr bool marks_blanks = false;

  template <Classes classes>
  TOLV_TARGET_AVX512 static void index(const unsigned char* bytes, std::size_t size,
                                       const BlockIndex& to) {
    const __m512i lf = _mm512_set1_epi8('\n');
    const __m512i cr = _mm512_set1_epi8('\r');
    const __m512i space = _mm512_set1_epi8(' ');
    const __m512i del = _mm512_set1_epi8(0x7F);
    for (std::size_t chunk = 0; chunk * 64 < size; ++chunk) {
      const __m512i in = _mm512_loadu_si512(bytes + chunk * 64);
      ChunkBits bits;
      bits.line_feed = _mm512_cmpeq_epi8_mask(in, lf);
      bits.line_end =
          bits.line_feed | _mm512_cmpeq_epi8_mask(in, cr) | _mm512_testn_epi8_mask(in, in);
      bits.space = _mm512_cmpeq_epi8_mask(in, space);
      if constexpr (classes == Classes::all) {
        bits.high = _mm512_movepi8_mask(in);
        bits.control =
            (_mm512_cmplt_epu8_mask(in, space) & ~bits.line_end) | _mm512_cmpeq_epi8_mask(in, del);
      }
      store_chunk<classes>(to, chunk, bits);
    }
  }
};
#endif

// Each kernel's form of the block index.
#if TOLV_X86
template <Kernel kernel>
using ScanFor = KernelForm<kernel, PortableScan, Sse2Scan, Avx2Scan, Avx512Scan>;
#else
template <Kernel>
using ScanFor = PortableScan;
#endif

}  // namespace tolv::detail
