// PieceChecker: the pieces of a page source turned into findings.
#include "checker/piece_checker.h"

#include "bits.h"

#include <algorithm>  // std::min
#include <cassert>
#include <cstring>  // std::memcpy
#include <utility>  // std::swap

namespace tolv {
namespace {

// The index of the first set bit of `mask` among bits from..to - 1, or -1.
int first_in(std::uint64_t mask, int from, int to) {
  if (from >= to) return -1;
  return first_bit_or(mask & low_bits(to) & ~low_bits(from), -1);
}

bool is_line_end(unsigned char c) { return c == '\n' || c == '\r'; }

static_assert(sizeof QuotedBytes::bytes == piece_max, "a quote holds a piece");

QuotedBytes quote(const unsigned char* bytes, int size) {
  QuotedBytes quoted;
  quoted.size = std::min(size, piece_max);
  std::memcpy(quoted.bytes, bytes, static_cast<std::size_t>(quoted.size));
  return quoted;
}

QuotedBytes quote(const SourcePiece& piece, PieceSpan span) {
  return quote(piece.bytes + span.at, span.size);
}

}  // namespace

PieceSpan dropped_past_columns(const SourcePiece& row) {
  const int past = first_in(~row.space, grid_columns, row.text_size);
  if (past < 0) return {};
  return {past, row.text_size - past};
}

PieceSpan dropped_after_cut(const SourcePiece& row) {
  const int cut = row.text_size;
  if (cut >= row.size || row.bytes[cut] == '\n') return {};
  int rest = row.size;
  while (rest > cut + 1 && is_line_end(row.bytes[rest - 1])) --rest;
  for (int i = cut + 1; i < rest; ++i) {
    if (row.bytes[i] != blank_cell && !is_line_end(row.bytes[i])) return {cut + 1, rest - cut - 1};
  }
  return {};
}

bool is_blank_row(const SourcePiece& row) {
  int size = row.size;
  if (size > 0 && row.bytes[size - 1] == '\n') {
    --size;
    if (size > 0 && row.bytes[size - 1] == '\r') --size;
  }
  return (~row.space & low_bits(size)) == 0;
}

PieceChecker::PieceChecker(PackEvents& events) : events_(events) {}

void PieceChecker::take_piece(const SourcePiece& piece) {
  if (piece.rest_of_line()) add(piece, FindingKind::split_line, 0);
  switch (piece.kind) {
    case LineKind::separator:
      separator_line(piece);
      break;
    case LineKind::title:
      title_line(piece);
      break;
    case LineKind::row:
      row_line(piece);
      break;
    case LineKind::extra_row:
      extra_row(piece);
      break;
  }
  if (!lone_cr_seen_) lone_cr(piece);
  // Mostly none, a few at most: an insertion sort keeps ties in the order found.
  for (std::size_t i = 1; i < size_; ++i) {
    for (std::size_t j = i; j > 0 && items_[j].place.offset < items_[j - 1].place.offset; --j) {
      std::swap(items_[j], items_[j - 1]);
    }
  }
  for (std::size_t i = 0; i < size_; ++i) emit(items_[i]);
  size_ = 0;
}

void PieceChecker::record_closed(std::uint64_t number, const ReadBackIssue* issue) {
  if (untitled_.open && untitled_.title.record == number) settle_untitled(issue);
}

void PieceChecker::finish() {
  if (untitled_.open) settle_untitled(nullptr);
}

// A separator of an open page that holds nothing yet ends nothing.
void PieceChecker::separator_line(const SourcePiece& piece) {
  if (!piece.page_open || piece.ends_page) return;
  add(piece, FindingKind::empty_page, 0);
}

void PieceChecker::title_line(const SourcePiece& piece) {
  // A page with an empty title ends with its record, before the next page's title.
  assert(!untitled_.open);
  if (piece.kept == 0) {
    // What the title means for its record is told once the record is closed; the findings that
    // come meanwhile wait for it.
    for (std::size_t i = 0; i < size_; ++i) emit(items_[i]);
    size_ = 0;
    untitled_.open = true;
    untitled_.title = Finding{};
    untitled_.title.kind = FindingKind::empty_title;
    untitled_.title.place = piece.place();
    untitled_.title.record = piece.record;
    return;
  }
  kept_bytes(piece, true);
}

void PieceChecker::row_line(const SourcePiece& piece) {
  kept_bytes(piece, false);
  if (const PieceSpan past = dropped_past_columns(piece); !past.empty()) {
    Finding finding;
    finding.lost = quote(piece, past);
    add(piece, FindingKind::long_row, past.at, finding);
  }
  if (const PieceSpan cut = dropped_after_cut(piece); !cut.empty()) {
    Finding finding;
    finding.byte = piece.bytes[piece.text_size];
    finding.lost = quote(piece, cut);
    add(piece, FindingKind::cut_row, piece.text_size, finding);
  }
}

// The first byte of 0x80 or above, and the first control character, among what the record keeps
// of the piece: of a title line (`in_title`) its title, of a row its cells.
void PieceChecker::kept_bytes(const SourcePiece& piece, bool in_title) {
  if (const int high = first_in(piece.high, 0, piece.kept); high >= 0) {
    Finding finding;
    finding.byte = piece.bytes[high];
    finding.in_title = in_title;
    finding.ends_title = in_title && high + 1 == piece.kept;
    add(piece, FindingKind::high_byte, high, finding);
  }
  if (const int control = first_in(piece.control, 0, piece.kept); control >= 0) {
    Finding finding;
    finding.byte = piece.bytes[control];
    finding.in_title = in_title;
    add(piece, FindingKind::control_char, control, finding);
  }
}

void PieceChecker::extra_row(const SourcePiece& piece) {
  if (is_blank_row(piece)) return;
  Finding finding;
  finding.lost = quote(piece.bytes, piece.text_size);
  add(piece, FindingKind::extra_row, 0, finding);
}

// The first CR of the file that is followed by a byte other than LF or CR: lines that end in CR
// alone, which tolvpack reads as one line. Told once.
void PieceChecker::lone_cr(const SourcePiece& piece) {
  for (int i = piece.text_size; i < piece.size; ++i) {
    if (piece.bytes[i] != '\r') continue;
    const int next = i + 1 < piece.size ? piece.bytes[i + 1] : piece.next;
    if (next == '\n' || next == '\r' || next < 0) continue;
    lone_cr_seen_ = true;
    add(piece, FindingKind::lone_cr, i);
    return;
  }
}

void PieceChecker::add(const SourcePiece& piece, FindingKind kind, int at, Finding finding) {
  assert(size_ < items_.size() && "each kind at most once a piece");
  finding.kind = kind;
  finding.place = piece.place(at);
  finding.record = piece.record;
  finding.row = piece.row;
  items_[size_++] = finding;
}

// Tells what the empty title means for its record, then the findings that waited for it.
void PieceChecker::settle_untitled(const ReadBackIssue* issue) {
  Finding title = untitled_.title;
  if (issue != nullptr && issue->kind == ReadBackKind::misread_title) {
    title.kind = FindingKind::misread_title;
    title.byte = issue->byte;
    title.record_offset = issue->record_offset;
  }
  untitled_.open = false;
  events_.found(title);
  for (const Finding& finding : waiting_) events_.found(finding);
  waiting_.clear();
}

void PieceChecker::emit(const Finding& finding) {
  if (!untitled_.open) {
    events_.found(finding);
    return;
  }
  if (waiting_.size() == max_waiting) {
    // Too many to keep: they go out now, and the title's finding after them.
    for (const Finding& waiting : waiting_) events_.found(waiting);
    waiting_.clear();
  }
  waiting_.push_back(finding);
}

}  // namespace tolv
