// Coding a row: its characters, and its blank cells folded into skip codes, in two forms. Both
// write exactly what the rules of record_coding.h give.
#pragma once

#include "bits.h"
#include "record_coding.h"
#include "simd/forms.h"
#include "simd/target.h"
#include "source/source_reader.h"
#include "tolv/format.h"

#include <bit>      // std::countr_zero, std::countl_zero, std::popcount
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

// The runs of a row whose characters are `filled` (bit i for column i), coded after `blank_run`
// blank cells waiting: the first blank of each run between two characters (run_starts), the blank
// cells to write before the first character (lead: those waiting and the row's own before it; 0
// for a blank row) and those left waiting after the last (waiting). Without a branch: blank rows
// are common and irregular, and a branch on them would be mispredicted.
struct RowRuns {
  std::uint64_t run_starts;
  int lead;
  int waiting;
};

// The same from the row's first character, the column just past its last, and `any`, all ones
// for a row with a character and none for a blank row.
inline RowRuns runs_from(std::uint64_t filled, int blank_run, int first, int stop, int any) {
  return {~filled & (filled << 1) & low_bits(stop), (blank_run + first) & any,
          grid_columns - stop + (blank_run & ~any)};
}

// From a copy of the row in which every blank reads 0x81, the skip code of a lone blank: the
// cells from the first character to the last go out in fixed-size copies, and each run of two or
// more blanks among them folds into one skip code.
struct MarkedRowCoder {
  static constexpr Kernel kernel = Kernel::portable;
  static constexpr bool needs_marked = true;

  // Cells are copied as a fixed 40 bytes from any column of a row, whatever their number.
  static constexpr std::size_t cell_copy = 40;
  static constexpr std::size_t store_margin = cell_copy;
  // The last copy may start just past the last column.
  static constexpr std::size_t reads_from_piece = grid_columns + cell_copy;
  static_assert(cell_copy >= grid_columns);

  // The write position lives in a local while the row is written: a store through a byte pointer
  // may alias any member, which would make the compiler reload and store it back around every
  // byte.
  //
  // How many runs of two or more blanks a row holds, and whether it is blank, vary irregularly
  // from row to row, and a branch on them would be missed: a blank row runs from column 0 to 0
  // and writes nothing, and the first run is coded whether there is one or not (a run of no
  // blanks, at the row's end, writes nothing). Only a second run takes the loop.
  static unsigned char* code_row(unsigned char* out, const RowCells& row, int& blank_run) {
    const std::uint64_t filled = row.filled;
    // The bits are counted in masks that can't be 0: a CPU without LZCNT and TZCNT (x86-64
    // before them) counts them with instructions that take no 0, which the compiler would test
    // for with a branch. A blank row runs from column 0 to 0.
    const int any = -int{filled != 0};
    const int stop = (64 - std::countl_zero(filled | 1)) & any;
    const int first = std::countr_zero(filled | std::uint64_t{1} << 63) & any;
    const RowRuns runs = runs_from(filled, blank_run, first, stop, any);
    out = append_blank_run(out, runs.lead);
    blank_run = runs.waiting;

    const std::uint64_t gaps = ~filled & bits_between(first, stop);
    std::uint64_t wide = gaps & (gaps >> 1);  // blanks with another blank after them
    int column = first;
    do {
      const int run_start = std::countr_zero(wide | std::uint64_t{1} << stop);
      const int run_stop = run_start + std::countr_zero(~(gaps >> run_start));
      out = append_cells(out, row.marked + column, run_start - column);
      *out = static_cast<unsigned char>(skip_base + (run_stop - run_start));
      out += run_stop != run_start;
      column = run_stop;
      wide &= ~low_bits(run_stop);
    } while (wide != 0);
    return append_cells(out, row.marked + column, stop - column);
  }

  // Appends `count` cells, at most a row's worth, with one fixed-size copy.
  static unsigned char* append_cells(unsigned char* out, const unsigned char* cells, int count) {
    std::memcpy(out, cells, cell_copy);
    return out + count;
  }
};

#if TOLV_X86
// The runs of a row, for the coders of CPUs that count the bits of 0 (LZCNT and TZCNT, which
// AVX2's and AVX-512's have): counted by the instructions themselves, which GCC would otherwise
// guard with a test for 0, and then, seeing a blank row written more simply, turn into a branch.
TOLV_TARGET_AVX2 inline RowRuns row_runs(std::uint64_t filled, int blank_run) {
  const int unused = static_cast<int>(_lzcnt_u64(filled));  // 64 for a blank row
  // All ones for a row with a character, else none: from the count of unused bits.
  const int any = static_cast<int>((static_cast<unsigned>(unused) >> 6) - 1);
  return runs_from(filled, blank_run, static_cast<int>(_tzcnt_u64(filled)), 64 - unused, any);
}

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
    const RowRuns runs = row_runs(filled, blank_run);
    const std::uint64_t run_starts = runs.run_starts;
    // The character after each run: each after a blank, but the first.
    const std::uint64_t after_blank = filled & ~(filled << 1);
    const std::uint64_t run_stops = after_blank & (after_blank - 1);

    // At the first blank of each run: the column of the character after it.
    const __m512i stops = _mm512_maskz_expand_epi8(
        run_starts, _mm512_maskz_compress_epi8(run_stops, _mm512_load_si512(columns)));
    // There, the skip code of the distance; elsewhere the row's own bytes.
    const __m512i coded = _mm512_mask_add_epi8(_mm512_loadu_si512(row.bytes), run_starts, stops,
                                               _mm512_load_si512(skip_bases));
    const std::uint64_t kept = filled | run_starts;

    out = append_blank_run(out, runs.lead);
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(kept, coded));
    blank_run = runs.waiting;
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

#if TOLV_X86
// For every set of kept bytes of a lane (bit i for byte i), the shuffle that packs them to its
// front: in the low half for a lane in the low half of a register, in the high half for one in
// the high half. 0x80 clears a byte.
struct LaneOrders {
  alignas(16) unsigned char order[256][16];
  constexpr LaneOrders() : order() {
    for (int mask = 0; mask < 256; ++mask) {
      int count = 0;
      for (int bit = 0; bit < 8; ++bit) {
        if (((mask >> bit) & 1) == 0) continue;
        order[mask][count] = static_cast<unsigned char>(bit);
        order[mask][8 + count] = static_cast<unsigned char>(8 + bit);
        ++count;
      }
      for (int rest = count; rest < 8; ++rest) order[mask][rest] = order[mask][8 + rest] = 0x80;
    }
  }
};
inline constexpr LaneOrders lane_orders{};

// From the row as the source has it, with AVX2 and no branch but for a blank run longer than a
// skip code. Every blank cell takes the skip code of its distance to the next character (a
// suffix minimum of "the column, or 0xFF for a blank", 16 bytes at a time), so that the first
// blank of each run between two characters holds that run's code; then the characters and those
// codes are packed, eight lanes at a time, by byte shuffles from a table of every lane's order.
struct ShuffleRowCoder {
  static constexpr Kernel kernel = Kernel::avx2;
  static constexpr bool needs_marked = false;

  // The cells are read as 48 bytes, and written as 8-byte stores from the row's end.
  static constexpr std::size_t store_margin = 48;
  static constexpr std::size_t reads_from_piece = 48;

  TOLV_TARGET_AVX2 static unsigned char* code_row(unsigned char* out, const RowCells& row,
                                                  int& blank_run) {
    const RowRuns runs = row_runs(row.filled, blank_run);
    const std::uint64_t kept = row.filled | runs.run_starts;
    out = append_blank_run(out, runs.lead);
    blank_run = runs.waiting;
    __m128i cells[3];
    coded_cells(cells, row.bytes);
    pack(out, cells, kept);
    return out + std::popcount(kept);
  }

 private:
  // Each blank cell of the 48 bytes at `bytes` replaced by the skip code of the distance to the
  // next byte that is not a blank.
  TOLV_TARGET_AVX2 static void coded_cells(__m128i (&cells)[3], const unsigned char* bytes) {
    const __m128i blank = _mm_set1_epi8(static_cast<char>(blank_cell));
    const __m128i none = _mm_set1_epi8(-1);
    __m128i blanks[3], columns[3], next[3];
    for (int i = 0; i < 3; ++i) {
      cells[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * i));
      blanks[i] = _mm_cmpeq_epi8(cells[i], blank);
      columns[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(column_numbers + 16 * i));
      next[i] = _mm_or_si128(columns[i], blanks[i]);
    }
    // Each byte the least of itself and the 2^k bytes after it, for k = 0 to 3: the least of the
    // 16 from it, within each register; then across the registers.
    step<1>(next, none);
    step<2>(next, none);
    step<4>(next, none);
    step<8>(next, none);
    next[0] = _mm_min_epu8(next[0], next[1]);
    next[1] = _mm_min_epu8(next[1], next[2]);
    next[0] = _mm_min_epu8(next[0], next[2]);
    const __m128i base = _mm_set1_epi8(static_cast<char>(skip_base));
    for (int i = 0; i < 3; ++i) {
      const __m128i code = _mm_add_epi8(_mm_sub_epi8(next[i], columns[i]), base);
      cells[i] = _mm_blendv_epi8(cells[i], code, blanks[i]);
    }
  }

  template <int k>
  TOLV_TARGET_AVX2 static void step(__m128i (&next)[3], const __m128i& none) {
    next[0] = _mm_min_epu8(next[0], _mm_alignr_epi8(next[1], next[0], k));
    next[1] = _mm_min_epu8(next[1], _mm_alignr_epi8(next[2], next[1], k));
    next[2] = _mm_min_epu8(next[2], _mm_alignr_epi8(none, next[2], k));
  }

  // Stores the cells of `kept`, in order, from `out`: each lane of eight cells packed by one
  // shuffle and stored as 8 bytes after those of the lanes before it.
  TOLV_TARGET_AVX2 static void pack(unsigned char* out, const __m128i (&cells)[3],
                                    std::uint64_t kept) {
    for (int lane = 0; lane < 5; lane += 2) {
      const __m128i low = order(kept >> (8 * lane));
      const __m128i both = lane + 1 < 5 ? _mm_blend_epi32(low, order(kept >> (8 * lane + 8)), 0xC)
                                        : low;
      const __m128i packed = _mm_shuffle_epi8(cells[lane / 2], both);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + before(kept, 8 * lane)), packed);
      if (lane + 1 < 5) {
        _mm_storeh_pd(reinterpret_cast<double*>(out + before(kept, 8 * lane + 8)),
                      _mm_castsi128_pd(packed));
      }
    }
  }

  TOLV_TARGET_AVX2 static __m128i order(std::uint64_t lane) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(lane_orders.order[lane & 0xFF]));
  }

  // The bits of `kept` below bit `bit`.
  TOLV_TARGET_AVX2 static int before(std::uint64_t kept, int bit) {
    return std::popcount(kept & low_bits(bit));
  }


  alignas(16) static constexpr unsigned char column_numbers[48] = {
      0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
      24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47};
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
