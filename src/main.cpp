// tolvpack: packs a text file of Tolvy pages into a file of page records.
#include "page_files.h"

#include <cstdio>

void print_usage() {
  std::printf("Usage: tolvpack <file>\n");
  std::printf("\nVersion %s\n", TOLVPACK_VERSION);
}

int main(int argc, char** argv) {
  if (argc < 2) {
    print_usage();
    return 0;
  }
  return tolv::convert_file(argv[1]);  // further arguments are ignored
}
