// PieceChecker: the pieces of a page source turned into findings, as the source reader hands
// them out. check_source() runs it; tolvcheck's report runs it beside the page writer.
#pragma once

#include "checker/source_check.h"
#include "source/source_reader.h"

#include <array>
#include <string>

namespace tolv {

// A part of a piece, by its offset in it and its size.
struct PieceSpan {
  int at = 0;
  int size = 0;
  bool empty() const { return size == 0; }
};

// What a row loses: its text past column 39 (from the first character there), and what follows a
// CR or NUL that cuts it, but line ends and blanks. Either may be empty.
PieceSpan dropped_past_columns(const SourcePiece& row);
PieceSpan dropped_after_cut(const SourcePiece& row);

class PieceChecker {
 public:
  explicit PieceChecker(FindingSink& sink) : sink_(sink) {}

  // Reports the piece's findings, in the order of their places.
  void take_piece(const SourcePiece& piece);

 private:
  void separator_line(const SourcePiece& piece);
  void title_line(const SourcePiece& piece);
  void row_line(const SourcePiece& piece);
  void add(FindingKind kind, int at, std::string text);
  void report(const SourcePiece& piece, FindingKind kind, int at, const std::string& text);

  // The findings of one piece, put in the order of their places before they are reported.
  struct Item {
    FindingKind kind;
    int at;  // offset in the piece
    std::string text;
  };
  std::array<Item, 4> items_;  // a row line has at most four kinds of finding
  int size_ = 0;

  FindingSink& sink_;
};

}  // namespace tolv
