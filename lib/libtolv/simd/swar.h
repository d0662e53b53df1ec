// Word-at-a-time arithmetic (SWAR): eight bytes in a 64-bit integer, the portable kernel's
// vector, for machines without another. Every test is exact: no byte's result borrows from its
// neighbour's.
#pragma once

#include <bit>      // std::endian
#include <cstdint>  // std::uint64_t
#include <cstring>  // std::memcpy

namespace tolv::swar {

inline constexpr std::uint64_t ones = 0x0101010101010101;
inline constexpr std::uint64_t tops = 0x8080808080808080;
inline constexpr std::uint64_t lows = 0x7F7F7F7F7F7F7F7F;

// Eight bytes from `at`, byte i of memory in bits 8i to 8i + 7 whatever the machine's order.
inline std::uint64_t load(const unsigned char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

inline void store(unsigned char* at, std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  std::memcpy(at, &word, sizeof word);
}

// `byte` in every byte.
constexpr std::uint64_t splat(unsigned char byte) { return ones * byte; }

// The top bit of each byte that is 0.
constexpr std::uint64_t zero_bytes(std::uint64_t word) {
  return ~(((word & lows) + lows) | word) & tops;
}

// The top bit of each byte that is `byte`.
constexpr std::uint64_t bytes_equal(std::uint64_t word, unsigned char byte) {
  return zero_bytes(word ^ splat(byte));
}

// The top bit of each byte below `limit`, for a limit of 1 to 0x80.
constexpr std::uint64_t bytes_below(std::uint64_t word, unsigned char limit) {
  return ~(((word & lows) + splat(0x80 - limit)) | word) & tops;
}

// The top bit of each byte, gathered: bit i for byte i.
constexpr std::uint64_t top_bits(std::uint64_t flags) {
  return ((flags >> 7) * 0x0102040810204080) >> 56;
}

// All of each byte whose top bit is set in `flags`.
constexpr std::uint64_t whole_bytes(std::uint64_t flags) { return (flags >> 7) * 0xFF; }

}  // namespace tolv::swar
