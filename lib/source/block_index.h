// Classifying a block of the page source, 64 bytes at a time: the one set of kernels that the
// source reader runs for the encoder and the checker alike, in each kernel's form.
#pragma once

#include "simd/forms.h"
#include "simd/swar.h"
#include "simd/target.h"
#include "simd/wide.h"
#include "source/page_source.h"

#include <bit>      // std::endian
#include <cstddef>  // std::size_t
#include <cstdint>  // std::uint64_t

#if TOLV_X86
#include <immintrin.h>
#endif

namespace tolv::detail {

// What a block of source bytes holds, found in one pass over it: bit i of word i / 64 of each
// bitmap stands for byte i. `marked`, where a reader asks for it, is the block with every space
// turned into 0x81, the skip code of a lone blank: a lone blank cell between two characters is
// written as that code in its own place, so that a row goes out in one copy and only runs of two
// or more blanks need folding. Titles are unchanged by it, since a title ends at its first space.
struct BlockIndex {
  unsigned char* marked;     // null where no marked copy is asked for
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

// Which classes a reader needs: the encoder those that shape records and tell which will not
// read back, the checker all.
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
  store_bits(to.high, chunk, bits.high);
  if constexpr (classes == Classes::all) store_bits(to.control, chunk, bits.control);
}

// Each form indexes the 64-byte chunks that hold bytes[0, size), reading up to the next multiple
// of 64 bytes: the bitmaps of `classes`, and `marked` where `marks` asks for it.

// Eight bytes at a time, in 64-bit words (simd/swar.h). Each test costs several instructions a
// word here, where a vector kernel's costs one, so a chunk is first classified by the common
// classes alone: its line feeds and spaces, and whether it holds any byte below 0x20 other than a
// line feed (a CR or NUL that ends a line's text, a control character), a DEL, or a byte of 0x80
// or above. Most chunks hold none of those, and their line ends are their line feeds; the few
// that do are classified again, by every test.
struct PortableScan {
  static constexpr Kernel kernel = Kernel::portable;

  template <Classes classes, bool marks>
  static void index(const unsigned char* bytes, std::size_t size, const BlockIndex& to) {
    namespace w = swar;
    for (std::size_t chunk = 0; chunk * 64 < size; ++chunk) {
      const unsigned char* const at = bytes + chunk * 64;
      ChunkBits bits;
      // The top bit of each byte of 0x80 or above, each byte below 0x20 but a line feed, and,
      // where control characters are asked for, each DEL: set in few chunks.
      std::uint64_t rare = 0;
      for (int i = 0; i < 64; i += 8) {
        const std::uint64_t in = w::load(at + i);
        const std::uint64_t lf = w::bytes_equal(in, '\n');
        const std::uint64_t space = w::bytes_equal(in, ' ');
        bits.line_feed |= w::top_bits(lf) << i;
        bits.space |= w::top_bits(space) << i;
        rare |= (w::bytes_below(in, 0x20) ^ lf) | in;
        if constexpr (classes == Classes::all) rare |= w::bytes_equal(in, 0x7F);
        if constexpr (marks) {
          w::store(to.marked + chunk * 64 + static_cast<std::size_t>(i),
                   in ^ (w::whole_bytes(space) & w::splat(' ' ^ lone_blank)));
        }
      }
      bits.line_end = bits.line_feed;
      if ((rare & w::tops) != 0) [[unlikely]] {
        rare_classes<classes>(at, bits);
      }
      store_chunk<classes>(to, chunk, bits);
    }
  }

 private:
  // The classes of a chunk that holds a byte of a rare class: its line ends, bytes of 0x80 or
  // above and, for `classes` that ask, control characters, by every test.
  template <Classes classes>
  static void rare_classes(const unsigned char* at, ChunkBits& bits) {
    namespace w = swar;
    for (int i = 0; i < 64; i += 8) {
      const std::uint64_t in = w::load(at + i);
      const std::uint64_t end =
          w::bytes_equal(in, '\n') | w::bytes_equal(in, '\r') | w::zero_bytes(in);
      bits.line_end |= w::top_bits(end) << i;
      bits.high |= w::top_bits(in & w::tops) << i;
      if constexpr (classes == Classes::all) {
        const std::uint64_t control = (w::bytes_below(in, 0x20) & ~end) | w::bytes_equal(in, 0x7F);
        bits.control |= w::top_bits(control) << i;
      }
    }
  }
};

#if TOLV_X86
// 16 or 32 bytes at a time (simd/wide.h).
template <class Bytes>
struct WideScan {
  static constexpr Kernel kernel = Bytes::kernel;

  template <Classes classes, bool marks>
  static void index(const unsigned char* bytes, std::size_t size, const BlockIndex& to) {
    using Vector = typename Bytes::Vector;
    Vector lf, cr, nul, space, del, to_lone;
    splat(lf, '\n');
    splat(cr, '\r');
    splat(nul, 0);
    splat(space, ' ');
    splat(del, 0x7F);
    splat(to_lone, ' ' ^ lone_blank);
    for (std::size_t chunk = 0; chunk * 64 < size; ++chunk) {
      ChunkBits bits;
      for (int i = 0; i < 64; i += Bytes::width) {
        const std::size_t at = chunk * 64 + static_cast<std::size_t>(i);
        Vector in;
        load(in, bytes + at);
        const Vector is_lf = in == lf;
        const Vector is_end = is_lf | (in == cr) | (in == nul);
        const Vector is_space = in == space;
        bits.line_feed |= Bytes::top_bits(is_lf) << i;
        bits.line_end |= Bytes::top_bits(is_end) << i;
        bits.space |= Bytes::top_bits(is_space) << i;
        bits.high |= Bytes::top_bits(in) << i;
        if constexpr (classes == Classes::all) {
          // Signed, bytes of 0x80 and above are below 0x20 too: the high ones are taken out
          // below.
          const Vector is_control = ((in < space) & ~is_end) | (in == del);
          bits.control |= Bytes::top_bits(is_control) << i;
        }
        if constexpr (marks) store(to.marked + at, Vector(in ^ (is_space & to_lone)));
      }
      bits.control &= ~bits.high;
      store_chunk<classes>(to, chunk, bits);
    }
  }
};

using Sse2Scan = WideScan<Sse2Bytes>;

struct Avx2Scan {
  static constexpr Kernel kernel = Kernel::avx2;

  template <Classes classes, bool marks>
  TOLV_TARGET_AVX2 TOLV_INLINE_ALL static void index(const unsigned char* bytes, std::size_t size,
                                                     const BlockIndex& to) {
    WideScan<Avx2Bytes>::index<classes, marks>(bytes, size, to);
  }
};

struct Avx512Scan {
  static constexpr Kernel kernel = Kernel::avx512;

  template <Classes classes, bool marks>
  TOLV_TARGET_AVX512 static void index(const unsigned char* bytes, std::size_t size,
                                       const BlockIndex& to) {
    const __m512i lf = _mm512_set1_epi8('\n');
    const __m512i cr = _mm512_set1_epi8('\r');
    const __m512i space = _mm512_set1_epi8(' ');
    const __m512i del = _mm512_set1_epi8(0x7F);
    const __m512i lone = _mm512_set1_epi8(static_cast<char>(lone_blank));
    for (std::size_t chunk = 0; chunk * 64 < size; ++chunk) {
      const __m512i in = _mm512_loadu_si512(bytes + chunk * 64);
      ChunkBits bits;
      bits.line_feed = _mm512_cmpeq_epi8_mask(in, lf);
      bits.line_end =
          bits.line_feed | _mm512_cmpeq_epi8_mask(in, cr) | _mm512_testn_epi8_mask(in, in);
      bits.space = _mm512_cmpeq_epi8_mask(in, space);
      bits.high = _mm512_movepi8_mask(in);
      if constexpr (classes == Classes::all) {
        bits.control =
            (_mm512_cmplt_epu8_mask(in, space) & ~bits.line_end) | _mm512_cmpeq_epi8_mask(in, del);
      }
      if constexpr (marks) {
        _mm512_storeu_si512(to.marked + chunk * 64, _mm512_mask_mov_epi8(in, bits.space, lone));
      }
      store_chunk<classes>(to, chunk, bits);
    }
  }
};
#endif

// Each kernel's form of the block index.
template <Kernel kernel>
using ScanFor = FormFor<kernel, PortableScan
#if TOLV_X86
                        ,
                        Sse2Scan, Avx2Scan, Avx512Scan
#endif
                        >;

}  // namespace tolv::detail
