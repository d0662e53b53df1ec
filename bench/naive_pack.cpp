// naive_pack SOURCE OUTPUT: the literal line-at-a-time encoder as a whole program, the baseline.
#include "reference_encoder.h"

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: naive_pack SOURCE OUTPUT\n");
    return 2;
  }
  std::FILE* source = std::fopen(argv[1], "rb");
  std::FILE* output = std::fopen(argv[2], "wb+");
  if (source == nullptr || output == nullptr) return 1;
  const bool ok = tolv::reference::encode_pages(source, output, stdout);
  std::fclose(source);
  return std::fclose(output) == 0 && ok ? 0 : 1;
}
