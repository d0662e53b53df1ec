// Laying a record's cells into a grid: the one set of kernels that the decoder runs to read a
// record into a page and to write its rows as text, in each kernel's form.
#pragma once

#include "bits.h"
#include "decoder/body_scan.h"
#include "simd/forms.h"
#include "simd/target.h"
#include "simd/wide.h"
#include "tolv/format.h"

#include <bit>      // std::countl_zero
#include <cstddef>  // std::size_t
#include <cstdint>  // std::uint64_t

#if TOLV_X86
#include <immintrin.h>
#endif

namespace tolv::detail {

// What a row of cells gives as a line of a page source.
struct RowText {
  std::size_t size;      // cells up to its last character; 0 for a blank row
  std::uint64_t breaks;  // the cells that hold NUL, LF or CR, bit i for column i: bytes that a
                         // line of a page source can't hold as text
};

// The bits of the row's cells that hold NUL, LF or CR, from 64-bit words of the cells.
inline std::uint64_t breaks_in_words(const unsigned char* cells) {
  std::uint64_t breaks = 0;
  for (int i = 0; i < 40; i += 8) {
    const std::uint64_t word = swar::load(cells + i);
    breaks |= swar::top_bits(swar::zero_bytes(word) | swar::bytes_equal(word, '\n') |
                             swar::bytes_equal(word, '\r'))
              << i;
  }
  return breaks & low_bits(grid_columns);
}

// Each kernel's way to lay cells and measure rows:
//   copy(out, run) copies the one-cell bytes of a run, a lone blank as a space; it may read and
//     write up to copy_overrun bytes past them, which the run's type must allow.
//   row_text(cells) gives what the row at `cells` is as text (RowText); a row is read, and
//     written out, as row_store bytes.
struct PortableCells {
  static constexpr Kernel kernel = Kernel::portable;
  static constexpr std::size_t copy_overrun = 0;
  static constexpr std::size_t row_store = grid_columns + 1;  // five words

  template <std::size_t slack>
  static void copy(unsigned char* out, const BodyRun<slack>& run) {
    for (std::size_t i = 0; i < run.count; ++i) {
      out[i] = run.bytes[i] == lone_blank ? blank_cell : run.bytes[i];
    }
  }
  static RowText row_text(const unsigned char* cells) {
    std::size_t size = grid_columns;
    while (size > 0 && cells[size - 1] == blank_cell) --size;
    return {size, breaks_in_words(cells)};
  }
};

#if TOLV_X86
// The number of cells of a row up to its last character, from the bits of its blank cells.
constexpr std::size_t text_size_of(std::uint64_t blanks) {
  const std::uint64_t filled = ~blanks & low_bits(grid_columns);
  return filled == 0 ? 0 : 64 - static_cast<std::size_t>(std::countl_zero(filled));
}

// 16 or 32 bytes at a time (simd/wide.h).
template <class Bytes>
struct WideCells {
  using Vector = typename Bytes::Vector;
  static constexpr Kernel kernel = Bytes::kernel;
  // Whole chunks, 32 bytes at least, so that the length of most runs takes no branch.
  static constexpr std::size_t copy_overrun = 32;
  static constexpr std::size_t row_store =
      (grid_columns + Bytes::width - 1) / Bytes::width * Bytes::width;

  template <std::size_t slack>
  requires(slack >= copy_overrun) static void copy(unsigned char* out, const BodyRun<slack>& run) {
    Vector lone, to_blank;
    splat(lone, lone_blank);
    splat(to_blank, lone_blank ^ blank_cell);
    for (std::size_t i = 0; i < copy_overrun || i < run.count; i += Bytes::width) {
      Vector cells;
      load(cells, run.bytes + i);
      store(out + i, Vector(cells ^ ((cells == lone) & to_blank)));
    }
  }

  static RowText row_text(const unsigned char* cells) {
    Vector blank, nul, lf, cr;
    splat(blank, blank_cell);
    splat(nul, 0);
    splat(lf, '\n');
    splat(cr, '\r');
    std::uint64_t blanks = 0;
    std::uint64_t breaks = 0;
    for (std::size_t i = 0; i < row_store; i += Bytes::width) {
      Vector chunk;
      load(chunk, cells + i);
      blanks |= Bytes::top_bits(Vector(chunk == blank)) << i;
      breaks |= Bytes::top_bits(Vector((chunk == nul) | (chunk == lf) | (chunk == cr))) << i;
    }
    return {text_size_of(blanks), breaks & low_bits(grid_columns)};
  }
};

using Sse2Cells = WideCells<Sse2Bytes>;

struct Avx2Cells {
  using Wide = WideCells<Avx2Bytes>;
  static constexpr Kernel kernel = Kernel::avx2;
  static constexpr std::size_t copy_overrun = Wide::copy_overrun;
  static constexpr std::size_t row_store = Wide::row_store;

  template <std::size_t slack>
  requires(slack >= copy_overrun) TOLV_TARGET_AVX2 TOLV_INLINE_ALL
      static void copy(unsigned char* out, const BodyRun<slack>& run) {
    Wide::copy(out, run);
  }
  TOLV_TARGET_AVX2 TOLV_INLINE_ALL static RowText row_text(const unsigned char* cells) {
    return Wide::row_text(cells);
  }
};

// Masked loads and stores touch exactly the cells of a run.
struct Avx512Cells {
  static constexpr Kernel kernel = Kernel::avx512;
  static constexpr std::size_t copy_overrun = 0;
  static constexpr std::size_t row_store = 64;

  template <std::size_t slack>
  TOLV_TARGET_AVX512 static void copy(unsigned char* out, const BodyRun<slack>& run) {
    const unsigned char* in = run.bytes;
    const std::size_t count = run.count;
    const __m512i lone = _mm512_set1_epi8(static_cast<char>(lone_blank));
    const __m512i blank = _mm512_set1_epi8(static_cast<char>(blank_cell));
    for (std::size_t i = 0; i < count; i += 64) {
      const __mmask64 there =
          count - i >= 64 ? ~__mmask64{0} : _bzhi_u64(~std::uint64_t{0}, count - i);
      const __m512i cells = _mm512_maskz_loadu_epi8(there, in + i);
      const __m512i laid = _mm512_mask_mov_epi8(cells, _mm512_cmpeq_epi8_mask(cells, lone), blank);
      _mm512_mask_storeu_epi8(out + i, there, laid);
    }
  }
  TOLV_TARGET_AVX512 static RowText row_text(const unsigned char* cells) {
    const __m512i row = _mm512_loadu_si512(cells);
    const std::uint64_t blanks =
        _mm512_cmpeq_epi8_mask(row, _mm512_set1_epi8(static_cast<char>(blank_cell)));
    const std::uint64_t breaks = _mm512_testn_epi8_mask(row, row) |
                                 _mm512_cmpeq_epi8_mask(row, _mm512_set1_epi8('\n')) |
                                 _mm512_cmpeq_epi8_mask(row, _mm512_set1_epi8('\r'));
    return {text_size_of(blanks), breaks & low_bits(grid_columns)};
  }
};
#endif

template <Kernel kernel>
using CellsFor = FormFor<kernel, PortableCells
#if TOLV_X86
                         ,
                         Sse2Cells, Avx2Cells, Avx512Cells
#endif
                         >;

// The widest form of `kernel` that writes no byte past a run: for a grid without a margin.
template <Kernel kernel>
using ExactCellsFor = FormFor<kernel, PortableCells
#if TOLV_X86
                              ,
                              Avx512Cells
#endif
                              >;

}  // namespace tolv::detail
