// A literal, piece-at-a-time page encoder: the yardstick the fast encoder is checked and timed by.
#pragma once

#include <cstdio>
#include <string>

namespace tolv::reference {

// Reads `source` with a 42-byte line read per piece and tests each byte in turn, writing one
// record per page with one block write. Returns false if reading the source failed.
bool encode_pages(std::FILE* source, std::FILE* output, std::FILE* messages);

struct Encoded {
  std::string records;
  std::string messages;
};

// encode_pages on a source in memory, through in-memory streams.
Encoded encode_string(const std::string& source);

}  // namespace tolv::reference
