// Coding a row: its characters, and its blank cells folded into skip codes, in two forms. Both
// write exactly what the rules of record_coding.h give.
#pragma once

#include "bits.h"
#include "record_coding.h"
#include "simd/forms.h"
#include "simd/target.h"
#include "source/source_reader.h"
#include "tolv/format.h"

#include <bit>      // std::countr_zero, std::countl_zero
#include <cstddef>  // std::size_t
#include <cstdint>  // std::uint64_t
#include <cstring>  // std::memcpy

#if TOLV_X86
#include <immintrin.h>
#endif

namespace tolv::detail {

// A row's cells start after `blank_run` blank cells still waiting from the rows before; they are
// written before its first character. A row's blank cells after its last character, or all of
// them, wait in their turn. code_row() appends the row at `out`, returns the new end, and leaves
// in `blank_run` the blank cells waiting after it. It may store up to store_margin bytes past
// the new end, and read reads_from_piece bytes from the piece's first byte. A coder that reads
// the piece's marked copy says so (needs_marked), so that its reader makes one.

// From a copy of the row in which every blank reads 0x81, the skip code of a lone blank: the
// cells from the first character to the last go out in fixed-size copies, and each run of two or
// more blanks among them folds into one skip code.
struct MarkedRowCoder {
  static constexpr Kernel kernel = Kernel::portable;
  static constexpr bool needs_marked = true;

  // Cells are copied as a fixed 40 bytes from any column of a row, whatever their number.
  static constexpr std::size_t cell_copy = 40;
  static constexpr std::size_t store_margin = cell_copy;
  static constexpr std::size_t reads_from_piece = grid_columns - 1 + cell_copy;
  static_assert(cell_copy >= grid_columns);

  // The write position lives in a local while the row is written: a store through a byte pointer
  // may alias any member, which would make the compiler reload and store it back around every
  // byte.
  static unsigned char* code_row(unsigned char* out, const RowCells& row, int& blank_run) {
    const std::uint64_t filled = row.filled;
    if (filled == 0) {
      blank_run += grid_columns;
      return out;
    }
    const int first = std::countr_zero(filled);
    const int stop = 64 - std::countl_zero(filled);  // just past the last character
    out = append_blank_run(out, blank_run + first);

    const std::uint64_t gaps = ~filled & low_bits(stop) & ~low_bits(first);
    std::uint64_t wide = gaps & (gaps >> 1);  // blanks with another blank after them
    int column = first;
    while (wide != 0) {
      const int run_start = std::countr_zero(wide);
      const int run_stop = run_start + std::countr_zero(~(gaps >> run_start));
      out = append_cells(out, row.marked + column, run_start - column);
      *out++ = static_cast<unsigned char>(skip_base + (run_stop - run_start));
      column = run_stop;
      wide &= ~low_bits(run_stop);
    }
    blank_run = grid_columns - stop;
    return append_cells(out, row.marked + column, stop - column);
  }

  // Appends `count` cells, at most a row's worth, with one fixed-size copy.
  static unsigned char* append_cells(unsigned char* out, const unsigned char* cells, int count) {
    std::memcpy(out, cells, cell_copy);
    return out + count;
  }
};

#if TOLV_X86
// From the row as the source has it, with AVX-512 VBMI2 and no branch but for a blank run longer
// than a skip code. Every position of the row is known from the masks: the characters, the first
// blank of each run between two characters, and the character after each run. The positions of
// the latter, compressed and expanded back onto the runs' first blanks, give each run's length as
// a distance, and so its skip code; one compress then keeps the characters and the skip codes, in
// order.
struct CompressRowCoder {
  static constexpr Kernel kernel = Kernel::avx512;
  static constexpr bool needs_marked = false;

  // The row is written as one 64-byte store.
  static constexpr std::size_t store_margin = 64;
  static constexpr std::size_t reads_from_piece = 64;

  TOLV_TARGET_AVX512 static unsigned char* code_row(unsigned char* out, const RowCells& row,
                                                    int& blank_run) {
    const std::uint64_t filled = row.filled;
    const bool any = filled != 0;
    const int stop = 64 - std::countl_zero(filled);  // just past the last character; 0 for none
    const std::uint64_t from_first = 0 - (filled & (0 - filled));  // none for a blank row
    const std::uint64_t gaps = ~filled & from_first & _bzhi_u64(~std::uint64_t{0}, stop);
    const std::uint64_t run_starts = gaps & ~(gaps << 1);
    const std::uint64_t run_stops = filled & (gaps << 1);  // the character after each run

    // At the first blank of each run: the column of the character after it.
    const __m512i stops = _mm512_maskz_expand_epi8(
        run_starts, _mm512_maskz_compress_epi8(run_stops, _mm512_load_si512(columns)));
    // There, the skip code of the distance; elsewhere the row's own bytes.
    const __m512i coded = _mm512_mask_add_epi8(_mm512_loadu_si512(row.bytes), run_starts, stops,
                                               _mm512_load_si512(skip_bases));
    const std::uint64_t kept = filled | run_starts;

    out = append_blank_run(out, any ? blank_run + std::countr_zero(filled) : 0);
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(kept, coded));
    blank_run = any ? grid_columns - stop : blank_run + grid_columns;
    return out + std::popcount(kept);
  }

  // Byte i holds i; and 0x80 - i, which added to a column gives the skip code of its distance
  // from column i.
  alignas(64) static constexpr unsigned char columns[64] = {
      0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
      22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
      44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
  alignas(64) static constexpr unsigned char skip_bases[64] = {
      0x80, 0x7F, 0x7E, 0x7D, 0x7C, 0x7B, 0x7A, 0x79, 0x78, 0x77, 0x76, 0x75, 0x74,
      0x73, 0x72, 0x71, 0x70, 0x6F, 0x6E, 0x6D, 0x6C, 0x6B, 0x6A, 0x69, 0x68, 0x67,
      0x66, 0x65, 0x64, 0x63, 0x62, 0x61, 0x60, 0x5F, 0x5E, 0x5D, 0x5C, 0x5B, 0x5A,
      0x59, 0x58, 0x57, 0x56, 0x55, 0x54, 0x53, 0x52, 0x51, 0x50, 0x4F, 0x4E, 0x4D,
      0x4C, 0x4B, 0x4A, 0x49, 0x48, 0x47, 0x46, 0x45, 0x44, 0x43, 0x42, 0x41};
};
#endif

// Each kernel's row coder: the marked copy but where AVX-512 VBMI2 compresses.
template <Kernel kernel>
using RowCoderFor = FormFor<kernel, MarkedRowCoder
#if TOLV_X86
                            ,
                            CompressRowCoder
#endif
                            >;

}  // namespace tolv::detail
