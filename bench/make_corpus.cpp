// make_corpus BYTES [SEED]: writes a realistic page source of about BYTES bytes to standard output.
#include "corpus.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_corpus BYTES [SEED]\n");
    return 2;
  }
  const auto size = static_cast<std::size_t>(std::strtoull(argv[1], nullptr, 10));
  const auto seed = static_cast<std::uint32_t>(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1);
  const std::string corpus = tolv::bench::make_corpus(size, seed);
  return std::fwrite(corpus.data(), 1, corpus.size(), stdout) == corpus.size() ? 0 : 1;
}
