// PieceChecker: the pieces of a page source turned into findings, as the source reader hands
// them out, with the events of the pages they make: each title, each row dropped, and each record
// as it is closed, with how it reads back. check_source() runs it.
#pragma once

#include "checker/kept_page.h"
#include "checker/line_fixes.h"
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

class PieceChecker {
 public:
  // With `options.fixes`, each fix of the source is told as well.
  PieceChecker(PackEvents& events, const CheckOptions& options);

  // Tells the piece's findings, in the order of their places, then what the piece does to its
  // page: a separator that ends one closes its record, and what waited for it goes out.
  void take_piece(const SourcePiece& piece);

  // At the end of the source: the open page's record is closed where it holds a byte
  // (`page_holds_byte`). Where reading the source failed, false: a page still open gets no
  // record. What waited goes out.
  void finish(bool page_holds_byte);

 private:
  // A page whose record must be read to tell of it: one with an empty title (is it misread?), or
  // one that keeps a byte of 0x80 or above (is it faulty?). From the moment that is known its
  // findings wait for its record, so that what is told of the record comes in place order.
  struct Pending {
    bool open = false;
    std::uint64_t record = no_record;
    bool untitled = false;
    Finding title;  // where the empty title line is
  };

  void take_other_piece(const SourcePiece& piece);
  void title_line(const SourcePiece& piece);
  void row_line(const SourcePiece& piece);
  void kept_bytes(const SourcePiece& piece, bool in_title);
  void separator_line(const SourcePiece& piece);
  void extra_row(const SourcePiece& piece);
  void lone_cr(const SourcePiece& piece);
  void start_line(const SourcePiece& piece);
  void take_into_page(const SourcePiece& piece);
  void close_page();
  Finding* found_at(FindingKind kind, std::uint64_t offset);
  Finding& add(const SourcePiece& piece, FindingKind kind, int at);
  void hold_for_record(const SourcePiece& piece);
  void settle(const RecordClosed* record);
  void emit(const Finding& finding);

  // The findings of one piece, put in the order of their places before they are told: at most
  // one of each kind. They are made in place, and their order sorted, not they: a finding is
  // large, and a source may give one for every piece.
  std::array<Finding, finding_kind_count> items_;
  std::array<unsigned char, finding_kind_count> order_;
  std::size_t size_ = 0;

  KeptPage page_;
  Pending pending_;
  // Findings waiting for a pending page's record, mostly none; past this many, they go out
  // without waiting, and what is told of the record comes when it is known.
  static constexpr std::size_t max_waiting = 4096;
  std::vector<Finding> waiting_;

  bool lone_cr_seen_ = false;
  LineKind line_kind_ = LineKind::title;  // of the first piece of the line being read
  bool line_wraps_ = false;               // the line is a row with text past column 39 so far
  bool line_text_ended_ = false;          // at a CR, LF or NUL, so far
  PackEvents& events_;
  Fixes fixes_;
  LineFixer fixer_;
  bool cr_line_ends_;            // the source's lines end with CR alone
  const CharacterForms* forms_;  // ASCII forms of one's own, or null
  bool fix_every_piece_;  // read as lines, a source of CR line ends has a fix in each line end
  PieceEdits edits_;      // the piece's, for its findings' fixes
};

}  // namespace tolv
