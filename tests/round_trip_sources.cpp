// Random page sources whose records must come back byte for byte.
#include "round_trip_sources.h"

namespace tolv::testing {

std::string random_titled_source(std::mt19937& rng) {
  static const char cells[] = {' ', ' ', ' ', ' ', 'a', 'b', 'Z', '\t', '`', '\x7F', '\x01'};
  static const char ends[] = {'\r', '\0'};
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string source;
  const int pages = 1 + pick(4);
  for (int p = 0; p < pages; ++p) {
    if (p > 0 || pick(4) == 0) source += pick(3) == 0 ? "`x\n" : "`\n";
    source += std::string(1 + static_cast<std::size_t>(pick(pick(3) == 0 ? 50 : 6)), 'T');
    source += pick(2) == 0 ? " words\n" : "\n";
    const int rows = pick(30);
    for (int r = 0; r < rows; ++r) {
      const int length = pick(3) == 0 ? 0 : pick(90);
      std::string row;
      for (int i = 0; i < length; ++i) row += cells[pick(sizeof cells)];
      // A backtick that starts a piece would make a separator and leave an untitled page.
      for (std::size_t i = 0; i < row.size(); i += 41) {
        if (row[i] == '`') row[i] = 'b';
      }
      if (pick(8) == 0) row += ends[pick(2)];
      source += row + "\n";
    }
  }
  return source;
}

}  // namespace tolv::testing
