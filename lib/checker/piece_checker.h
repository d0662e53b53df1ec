// PieceChecker: the pieces of a page source turned into findings, as the source reader hands
// them out. encode_pages() runs it beside the page writer, when asked to check.
#pragma once

#include "source/source_reader.h"
#include "tolv/findings.h"
#include "tolv/pack.h"

#include <array>
#include <cstddef>  // std::size_t
#include <vector>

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

// A row that holds nothing but spaces once its line end (LF, or CR LF) is taken away, or nothing:
// dropped, it loses nothing.
bool is_blank_row(const SourcePiece& row);

class PieceChecker {
 public:
  explicit PieceChecker(PackEvents& events);

  // Tells the piece's findings, in the order of their places.
  void take_piece(const SourcePiece& piece);

  // The record `number` is closed, and reads back as `issue` says: what was waiting for it goes
  // out.
  void record_closed(std::uint64_t number, const ReadBackIssue* issue);

  // At the end of the source, once the last record is closed, or where reading the source failed:
  // a page with an empty title that is still open gets no record, and what waited for it goes
  // out.
  void finish();

 private:
  // A page whose title is empty: whether a reader misreads it is known once its record is closed.
  // Meanwhile the page's findings wait, so that the one about its title comes first, in place
  // order.
  struct Untitled {
    bool open = false;
    Finding title;  // where the title line is
  };

  void title_line(const SourcePiece& piece);
  void row_line(const SourcePiece& piece);
  void kept_bytes(const SourcePiece& piece, bool in_title);
  void separator_line(const SourcePiece& piece);
  void extra_row(const SourcePiece& piece);
  void lone_cr(const SourcePiece& piece);
  void add(const SourcePiece& piece, FindingKind kind, int at, Finding finding = {});
  void settle_untitled(const ReadBackIssue* issue);
  void emit(const Finding& finding);

  // The findings of one piece, put in the order of their places before they are told: at most
  // one of each kind.
  std::array<Finding, finding_kind_count> items_;
  std::size_t size_ = 0;

  Untitled untitled_;
  // Findings waiting for an untitled page's record, mostly none; past this many, they go out
  // without waiting, and the one about the title comes when it is known.
  static constexpr std::size_t max_waiting = 4096;
  std::vector<Finding> waiting_;

  bool lone_cr_seen_ = false;
  PackEvents& events_;
};

}  // namespace tolv
