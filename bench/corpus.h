// Realistic page sources of any size for benchmarks, the same bytes for the same seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tolv::bench {

// About `size` bytes of pages: titled pages of text rows, blank rows and rule lines, with the
// awkward parts mixed in (CRLF line ends, rows past 39 columns, lines past 41 bytes, pages past
// 24 rows, empty titles, stray separators).
std::string make_corpus(std::size_t size, std::uint32_t seed);

}  // namespace tolv::bench
