// Realistic page sources of any size for benchmarks, the same bytes for the same seed.
#include "corpus.h"

#include <random>
#include <string_view>

namespace tolv::bench {
namespace {

// Builds page source from one seeded generator: whole pages are appended until the requested size
// is reached, each a title line, a run of rows and a separator. Every choice draws from that
// shared generator, so adding or reordering a draw changes the bytes that follow.
constexpr std::string_view words[] = {
    "news",  "weather", "harbour", "bridge", "council", "budget", "rail",   "strike", "snow",
    "rain",  "wind",    "north",   "coast",  "valley",  "league", "result", "2-1",    "0-0",
    "14:30", "PAGE",    "INDEX",   "Sport",  "Travel",  "roads",  "closed", "open",   "delay",
    "the",   "a",       "of",      "and",    "to",      "in",     "at",     "-3 C",   "12.5"};

class PageMaker {
 public:
  explicit PageMaker(std::uint32_t seed) : rng_(seed) {}

  void page(std::string& out) {
    const bool crlf = chance(5);
    const char* eol = crlf ? "\r\n" : "\n";
    if (chance(2)) {
      out += eol;  // an empty title
    } else {
      out += 'P' + std::to_string(100 + pick(800));
      if (chance(70)) out += ' ' + text(1 + pick(24));
      out += eol;
    }
    const int rows = chance(3) ? 25 + pick(6) : 4 + pick(20);
    for (int r = 0; r < rows; ++r) row(out, eol);
    out += chance(10) ? "`---\n" : "`\n";
  }

 private:
  bool chance(int percent) { return static_cast<int>(rng_() % 100) < percent; }
  // `n` must be above zero. The standard fixes mt19937's output but not its distributions', so a
  // plain remainder doesn't depend on the library.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

  // Words separated by one or a few spaces, about `length` bytes long.
  std::string text(int length) {
    std::string line;
    while (static_cast<int>(line.size()) < length) {
      if (!line.empty()) line.append(chance(80) ? 1 : 2 + pick(6), ' ');
      line += words[pick(std::size(words))];
    }
    // The loop can overshoot, so this cuts to exactly `length` bytes, even in mid-word.
    return line.substr(0, static_cast<std::size_t>(length));
  }

  void row(std::string& out, const char* eol) {
    // One draw against rising limits sets the mix: 20% blank, 7% rules, 5% headings, 4% long, 64%
    // ordinary rows.
    const int kind = pick(100);
    if (kind < 20) {
      // a blank row
    } else if (kind < 27) {
      out += std::string(1 + pick(2), ' ') + std::string(35 + pick(4), '-');
    } else if (kind < 32) {
      out += std::string(10 + pick(10), ' ') + text(5 + pick(12));  // a heading
    } else if (kind < 36) {
      out += text(40 + pick(60));  // past 39 columns, often past 41 bytes
    } else {
      out += std::string(pick(3), ' ') + text(8 + pick(31));
    }
    out += eol;
  }

  std::mt19937 rng_;
};

}  // namespace

std::string make_corpus(std::size_t size, std::uint32_t seed) {
  PageMaker maker(seed);
  std::string out;
  // The last page starts below `size` and adds at most 31 + 30 * 101 + 5 = 3066 bytes, so the
  // string never regrows.
  out.reserve(size + 4096);
  while (out.size() < size) maker.page(out);
  return out;
}

}  // namespace tolv::bench
