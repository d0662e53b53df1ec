// A literal, piece-at-a-time page encoder: the yardstick the fast encoder is checked and timed by.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tolv::reference {

// A piece of the source: where it starts, and the number of the record its page becomes if it
// holds a byte (records are numbered from 1), or 0 for a separator outside any page.
struct Piece {
  long offset;
  std::uint64_t record;
};

// Reads `source` with a 42-byte line read per piece and tests each byte in turn, writing one
// record per page with one block write, and, where `pieces` is given, noting each piece there.
// Returns false if reading the source failed.
bool encode_pages(std::FILE* source, std::FILE* output, std::FILE* messages,
                  std::vector<Piece>* pieces = nullptr);

struct Encoded {
  std::string records;
  std::string messages;
  std::vector<Piece> pieces;
};

// encode_pages on a source in memory, through in-memory streams.
Encoded encode_string(const std::string& source);

}  // namespace tolv::reference
