// The SSE2 and AVX2 kernels are written once, over vectors of 16 or 32 bytes: the compiler's
// vector types take the arithmetic and the comparisons, which compile for whatever instruction
// set the function they end up in has, and `Bytes` gives the one operation they lack, the top bit
// of each byte. A kernel part's AVX2 entry point is compiled for AVX2 with the generic code
// inlined into it (TOLV_INLINE_ALL); vectors are passed by reference, so that no call between
// code of two instruction sets passes one in a register.
#pragma once

#include "simd/target.h"
#include "tolv/kernel.h"

#include <cstdint>  // std::uint64_t, std::uint32_t, std::uint16_t
#include <cstring>  // std::memcpy

#if TOLV_X86
#include <immintrin.h>

namespace tolv::detail {

struct Sse2Bytes {
  static constexpr Kernel kernel = Kernel::sse2;
  static constexpr int width = 16;
  // Signed: bytes of 0x80 and above are below every other, and their top bit is the sign.
  using Vector = signed char __attribute__((vector_size(16)));

  // The top bit of each byte, bit i for byte i.
  static std::uint64_t top_bits(const Vector& v) {
    __m128i bytes;
    std::memcpy(&bytes, &v, sizeof bytes);
    return static_cast<std::uint16_t>(_mm_movemask_epi8(bytes));
  }
};

struct Avx2Bytes {
  static constexpr Kernel kernel = Kernel::avx2;
  static constexpr int width = 32;
  using Vector = signed char __attribute__((vector_size(32)));

  TOLV_TARGET_AVX2 static std::uint64_t top_bits(const Vector& v) {
    __m256i bytes;
    std::memcpy(&bytes, &v, sizeof bytes);
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
  }
};

// Fills `v` with `width` bytes from `at`, which need not be aligned.
template <class Vector>
void load(Vector& v, const unsigned char* at) {
  std::memcpy(&v, at, sizeof v);
}

template <class Vector>
void store(unsigned char* at, const Vector& v) {
  std::memcpy(at, &v, sizeof v);
}

// Fills `v` with `byte` in every lane.
template <class Vector>
void splat(Vector& v, unsigned char byte) {
  v = Vector{} + static_cast<signed char>(byte);
}

}  // namespace tolv::detail
#endif
