// Reading a record's body: the one place where its bytes are told apart and checked.
#pragma once

#include "decoder/record.h"
#include "simd/forms.h"
#include "simd/swar.h"
#include "simd/target.h"
#include "simd/wide.h"

#include <bit>          // std::countr_zero
#include <cstddef>      // std::size_t
#include <cstdint>      // std::uint64_t, UINTPTR_MAX
#include <type_traits>  // std::conditional_t

#if TOLV_X86
#include <immintrin.h>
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

// How far past its end a record of type R may be read: R::slack where R says, else nothing.
template <class R>
constexpr std::size_t slack_of() {
  if constexpr (requires { R::slack; }) {
    return R::slack;
  } else {
    return 0;
  }
}

// A run of one-cell bytes of a body: `count` bytes at `bytes`, the first of which describes cell
// `cell`. The record they lie in may be read `slack` bytes past the run's end and no further, so
// that a fixed-size copy of a run takes a run whose type allows its overrun.
template <std::size_t Slack>
struct BodyRun {
  static constexpr std::size_t slack = Slack;
  std::size_t cell;
  const unsigned char* bytes;
  std::size_t count;
};

namespace detail {

// Each kernel's way to find the stops: bit i set for each stop among the first 64 of the `size`
// bytes at `bytes`, of which nothing past them is read.
// Eight bytes at a time in a 64-bit word (simd/swar.h): a stop has its top bit set and is not a
// lone blank; the bytes after the last whole word one at a time.
struct SwarStops {
  static constexpr Kernel kernel = Kernel::portable;

  static std::uint64_t in_64(const unsigned char* bytes, std::size_t size) {
    std::uint64_t stops = 0;
    std::size_t i = 0;
    for (; i < 64 && size - i >= 8; i += 8) {
      const std::uint64_t word = swar::load(bytes + i);
      stops |= swar::top_bits(word & ~swar::bytes_equal(word, lone_blank) & swar::tops) << i;
    }
    for (; i < 64 && i < size; ++i) stops |= std::uint64_t{is_stop(bytes[i])} << i;
    return stops;
  }
};

// One byte at a time, for a machine whose words are 32 bits: there 64-bit words and masks are
// arithmetic in software (and a Cortex-M0 has no instruction to count a mask's zeros), and a
// byte loop is smaller and as fast.
struct ByteStops {
  static constexpr Kernel kernel = Kernel::portable;
  static constexpr bool bytewise = true;
};

using PortableStops = std::conditional_t<(UINTPTR_MAX > 0xFFFFFFFFu), SwarStops, ByteStops>;

#if TOLV_X86
// 16 or 32 bytes at a time (simd/wide.h); a chunk that would reach past the bytes is copied out
// first, with zeros, which are characters, after them.
template <class Bytes>
struct WideStops {
  static constexpr Kernel kernel = Bytes::kernel;

  static std::uint64_t in_chunk(const unsigned char* bytes) {
    using Vector = typename Bytes::Vector;
    Vector cells, lone;
    load(cells, bytes);
    splat(lone, lone_blank);
    return Bytes::top_bits(Vector(cells & ~(cells == lone)));
  }

  static std::uint64_t in_64(const unsigned char* bytes, std::size_t size) {
    constexpr std::size_t chunk = Bytes::width;
    std::uint64_t stops = 0;
    std::size_t i = 0;
    for (; i < 64 && size - i >= chunk; i += chunk) stops |= in_chunk(bytes + i) << i;
    if (i < 64 && i < size) {
      unsigned char rest[chunk] = {};
      for (std::size_t k = 0; k < size - i && k < chunk; ++k) rest[k] = bytes[i + k];
      stops |= in_chunk(rest) << i;
    }
    return stops;
  }
};

using Sse2Stops = WideStops<Sse2Bytes>;

struct Avx2Stops {
  static constexpr Kernel kernel = Kernel::avx2;

  TOLV_TARGET_AVX2 TOLV_INLINE_ALL static std::uint64_t in_64(const unsigned char* bytes,
                                                              std::size_t size) {
    return WideStops<Avx2Bytes>::in_64(bytes, size);
  }
};

// A masked load reads only the bytes that are there.
struct Avx512Stops {
  static constexpr Kernel kernel = Kernel::avx512;

  TOLV_TARGET_AVX512 static std::uint64_t in_64(const unsigned char* bytes, std::size_t size) {
    const __mmask64 there = size >= 64 ? ~__mmask64{0} : _bzhi_u64(~std::uint64_t{0}, size);
    const __m512i cells = _mm512_maskz_loadu_epi8(there, bytes);
    return _mm512_movepi8_mask(cells) &
           ~_mm512_cmpeq_epi8_mask(cells, _mm512_set1_epi8(static_cast<char>(lone_blank)));
  }
};
#endif

// Each kernel's way to find the stops.
template <Kernel kernel>
using StopsFor = FormFor<kernel, PortableStops
#if TOLV_X86
                         ,
                         Sse2Stops, Avx2Stops, Avx512Stops
#endif
                         >;

}  // namespace detail

// Reads a record's body from cell 0 and calls run(BodyRun) for each run of one-cell bytes; a lone
// blank (0x81) in a run is a blank cell. Longer skips only move on. Stops at the first fault: an
// end mark before the record's end, a skip of 0, or more than 936 cells. Reads nothing past the
// body. `Stops` finds the stops.
template <class Stops, class R, class Run>
RecordFault scan_body(const R& record, Run&& run) {
  using Bytes = BodyRun<slack_of<R>()>;
  const unsigned char* const body = record.body;
  const std::size_t size = record.body_size;
  std::size_t cursor = 0;     // the cell that the byte at `run_start` describes
  std::size_t run_start = 0;  // the first one-cell byte not yet handed out
  const auto end_run = [&](std::size_t end) {
    const std::size_t count = end - run_start;
    if (count == 0) return true;
    if (count > grid_cells - cursor) return false;
    run(Bytes{cursor, body + run_start, count});
    cursor += count;
    return true;
  };
  // The stop at `at` ends the run before it, and is a fault or a skip.
  const auto stop = [&](std::size_t at) {
    if (!end_run(at)) return RecordFault::too_many_cells;
    const unsigned char byte = body[at];
    if (const RecordFault fault = body_fault_of(byte); fault != RecordFault::none) return fault;
    cursor += byte - skip_base;
    if (cursor > grid_cells) return RecordFault::too_many_cells;
    run_start = at + 1;
    return RecordFault::none;
  };
  if constexpr (requires { Stops::bytewise; }) {
    for (std::size_t at = 0; at < size; ++at) {
      if (!is_stop(body[at])) continue;
      if (const RecordFault fault = stop(at); fault != RecordFault::none) return fault;
    }
  } else {
    // The stops are found 64 bytes at a time, so that a body of a few hundred bytes takes few
    // turns of the outer loop, whose count of stops is hard to foresee.
    for (std::size_t base = 0; base < size; base += 64) {
      for (std::uint64_t stops = Stops::in_64(body + base, size - base); stops != 0;
           stops &= stops - 1) {
        const std::size_t at = base + static_cast<std::size_t>(std::countr_zero(stops));
        if (const RecordFault fault = stop(at); fault != RecordFault::none) return fault;
      }
    }
  }
  return end_run(size) ? RecordFault::none : RecordFault::too_many_cells;
}

}  // namespace tolv
