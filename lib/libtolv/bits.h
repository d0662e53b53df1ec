// Bit masks over bytes: bit i of a mask stands for byte i.
#pragma once

#include <bit>      // std::countr_zero, std::endian
#include <cstddef>  // std::size_t
#include <cstdint>  // std::uint64_t
#include <cstring>  // std::memcpy

namespace tolv {

// Bits 0 to n - 1, for n from 0 to 63.
constexpr std::uint64_t low_bits(int n) { return (std::uint64_t{1} << n) - 1; }

// Bits from..to - 1, none where from >= to, for both from 0 to 63.
constexpr std::uint64_t bits_between(int from, int to) { return low_bits(to) & ~low_bits(from); }

// The index of the lowest set bit of `mask`, or `none` when no bit is set.
constexpr int first_bit_or(std::uint64_t mask, int none) {
  return mask != 0 ? std::countr_zero(mask) : none;
}

// The bits of a little-endian bitmap from bit `at` on: bit i of the result, for i up to 56, is
// bit at + i of the map. An unaligned 8-byte load at the byte that holds bit `at` gives them with
// one shift.
inline std::uint64_t bits_from(const std::uint64_t* bitmap, std::size_t at) {
  std::uint64_t bits;
  std::memcpy(&bits, reinterpret_cast<const unsigned char*>(bitmap) + at / 8, sizeof bits);
  if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap64(bits);
  return bits >> (at % 8);
}

}  // namespace tolv
