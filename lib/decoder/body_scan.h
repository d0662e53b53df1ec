// Reading a record's body: the one place where its bytes are told apart and checked.
#pragma once

#include "decoder/record.h"

#include <bit>      // std::countr_zero
#include <cstddef>  // std::size_t
#include <cstdint>  // std::uint64_t

#if defined(__SSE2__)
#include <emmintrin.h>  // SSE2, part of every x86-64
#endif

namespace tolv {

// A byte that stands for exactly one cell: a character, or a skip of one.
constexpr bool is_one_cell(unsigned char byte) { return byte < skip_base || byte == lone_blank; }

// A one-cell byte that leaves its cell blank: a lone blank, or a space written as a character.
constexpr bool is_blank_cell(unsigned char byte) {
  return byte == lone_blank || byte == blank_cell;
}

// A byte that ends a run of one-cell bytes: a longer skip, a skip of 0 or the end mark.
constexpr bool is_stop(unsigned char byte) { return !is_one_cell(byte); }

// Bit i set for each stop among the 16 bytes at `bytes`, all of which are read.
inline unsigned stops_in_16(const unsigned char* bytes) {
#if defined(__SSE2__)
  const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i lone = _mm_set1_epi8(static_cast<char>(lone_blank));
  const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(chunk));
  return high & ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lone)));
#else
  unsigned stops = 0;
  for (int i = 0; i < 16; ++i) stops |= unsigned{is_stop(bytes[i])} << i;
  return stops;
#endif
}

// The same for the `size` (below 16) bytes at `bytes`; nothing past them is read.
inline unsigned stops_in_tail(const unsigned char* bytes, std::size_t size) {
  unsigned char chunk[16] = {};  // zeros are characters, no stops
  for (std::size_t i = 0; i < size; ++i) chunk[i] = bytes[i];
  return stops_in_16(chunk);
}

// Bit i set for each stop among the first 64 of the `size` bytes at `bytes`; nothing past them is
// read.
inline std::uint64_t stops_in_64(const unsigned char* bytes, std::size_t size) {
  std::uint64_t stops = 0;
  std::size_t i = 0;
  for (; i < 64 && size - i >= 16; i += 16) stops |= std::uint64_t{stops_in_16(bytes + i)} << i;
  if (i < 64 && i < size) stops |= std::uint64_t{stops_in_tail(bytes + i, size - i)} << i;
  return stops;
}

// Reads a record's body from cell 0 and calls run(cell, bytes, count) for each run of one-cell
// bytes, the first of which describes `cell`; a lone blank (0x81) in a run is a blank cell.
// Longer skips only move on. Stops at the first fault: an end mark before the record's end, a
// skip of 0, or more than 936 cells. Reads nothing past the body.
template <class Run>
RecordFault scan_body(const Record& record, Run&& run) {
  const unsigned char* const body = record.body;
  const std::size_t size = record.body_size;
  std::size_t cursor = 0;     // the cell that the byte at `run_start` describes
  std::size_t run_start = 0;  // the first one-cell byte not yet handed out
  const auto end_run = [&](std::size_t end) {
    const std::size_t count = end - run_start;
    if (count == 0) return true;
    if (count > grid_cells - cursor) return false;
    run(cursor, body + run_start, count);
    cursor += count;
    return true;
  };
  // The stops are found 64 bytes at a time, so that a body of a few hundred bytes takes few
  // turns of the outer loop, whose count of stops is hard to foresee.
  for (std::size_t base = 0; base < size; base += 64) {
    for (std::uint64_t stops = stops_in_64(body + base, size - base); stops != 0;
         stops &= stops - 1) {
      const std::size_t at = base + static_cast<std::size_t>(std::countr_zero(stops));
      if (!end_run(at)) return RecordFault::too_many_cells;
      const unsigned char byte = body[at];
      if (byte == end_mark) return RecordFault::early_end_mark;
      if (byte == skip_base) return RecordFault::zero_skip;
      cursor += byte - skip_base;
      if (cursor > grid_cells) return RecordFault::too_many_cells;
      run_start = at + 1;
    }
  }
  return end_run(size) ? RecordFault::none : RecordFault::too_many_cells;
}

}  // namespace tolv
