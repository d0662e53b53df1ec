// PieceChecker: the pieces of a page source turned into findings.
#include "checker/piece_checker.h"

#include "bits.h"
#include "checker/ascii_forms.h"

#include <algorithm>  // std::min
#include <bit>        // std::bit_width, std::countr_zero
#include <cassert>
#include <cstring>  // std::memcpy
#include <utility>  // std::swap

namespace tolv {
namespace {

// The index of the first set bit of `mask` among bits from..to - 1, or -1.
int first_in(std::uint64_t mask, int from, int to) {
  return first_bit_or(mask & bits_between(from, to), -1);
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

// A byte that a line holds without it being text: the line's end, a blank, and a NUL, which
// ends a line's text and stands for nothing.
bool is_no_text(unsigned char c) { return is_line_end(c) || c == blank_cell || c == 0; }

// Whether a character comes at byte `from` of the piece or later, before its text ends at a CR,
// LF or NUL: of a row, whether it is wrapped where fixes move rows. A mask, not a loop whose exit
// the predictor misses on irregular text.
bool text_from(const SourcePiece& piece, int from) {
  return (~piece.space & bits_between(from, piece.text_size)) != 0;
}

// What a row loses: its text past column 39, from the first character there.
PieceSpan dropped_past_columns(const SourcePiece& row) {
  const int past = first_in(~row.space, grid_columns, row.text_size);
  if (past < 0) return {};
  return {past, row.text_size - past};
}

// What a row loses after a CR or NUL that cuts it, up to its line end, where that holds text.
PieceSpan dropped_after_cut(const SourcePiece& row) {
  const int cut = row.text_size;
  if (cut >= row.size || row.bytes[cut] == '\n') return {};
  int rest = row.size;
  while (rest > cut + 1 && is_line_end(row.bytes[rest - 1])) --rest;
  for (int i = cut + 1; i < rest; ++i) {
    if (!is_no_text(row.bytes[i])) return {cut + 1, rest - cut - 1};
  }
  return {};
}

}  // namespace

PieceChecker::PieceChecker(PackEvents& events, const CheckOptions& options)
    : events_(events),
      fixes_(options.fixes),
      fixer_(options),
      cr_line_ends_(options.line_ends == LineEnds::cr),
      forms_(options.forms),
      fix_every_piece_(options.line_ends == LineEnds::cr && options.fixes != Fixes::none) {}

// Whether a piece may need a fix: it holds a control character or a byte of 0x80 or above, or its
// text ends otherwise than at its line feed, or at the CR of a CR LF that ends it.
bool may_need_fixes(const SourcePiece& piece) {
  const int end = piece.text_size;
  const bool at_line_feed = end < piece.size && piece.bytes[end] == '\n';
  const bool at_cr_lf =
      end + 2 == piece.size && piece.bytes[end] == '\r' && piece.bytes[end + 1] == '\n';
  const bool ends_early = end < piece.size && !at_line_feed && !at_cr_lf;
  return (piece.control | piece.high) != 0 || ends_early;
}

// A row that is a whole line, ending at its line feed within 39 columns, and holds no control
// character and no byte of 0x80 or above: it gives no finding, and needs no fix. Most rows are.
bool is_plain_row(const SourcePiece& row) {
  return row.kind == LineKind::row && !row.rest_of_line() && (row.control | row.high) == 0 &&
         row.text_size <= grid_columns && row.text_size + 1 == row.size &&
         row.bytes[row.text_size] == '\n';
}

void PieceChecker::take_piece(const SourcePiece& piece) {
  if (!fix_every_piece_ && is_plain_row(piece)) [[likely]] {
    fixer_.note_line(piece);
    start_line(piece);
    page_.row(piece);
    return;
  }
  take_other_piece(piece);
}

// Out of line, so that a plain row does not pay for what the others need: the registers they
// save, and the stack they take.
[[gnu::noinline]] void PieceChecker::take_other_piece(const SourcePiece& piece) {
  edits_.count = 0;
  edits_.from = 0;
  if (fix_every_piece_ || may_need_fixes(piece)) {
    fixer_.edits_of(piece, edits_);
  } else {
    fixer_.note_line(piece);
  }
  if (!piece.rest_of_line()) {
    start_line(piece);
  } else {
    line_wraps_ =
        line_wraps_ || (line_kind_ == LineKind::row && !line_text_ended_ && text_from(piece, 0));
    // Where the line began: a title line, a row, or a row past the 24th; and whether a wrap
    // takes the line within 41 bytes.
    Finding& finding = add(piece, FindingKind::split_line, 0);
    finding.in_title = line_kind_ == LineKind::title;
    finding.past_rows = line_kind_ == LineKind::extra_row;
    finding.wraps = line_wraps_;
    line_text_ended_ = line_text_ended_ || piece.text_size < piece.size;
  }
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
  const auto offset = [this](unsigned char item) { return items_[item].place.offset; };
  for (std::size_t i = 1; i < size_; ++i) {
    for (std::size_t j = i; j > 0 && offset(order_[j]) < offset(order_[j - 1]); --j) {
      std::swap(order_[j], order_[j - 1]);
    }
  }
  for (std::size_t i = 0; i < size_; ++i) emit(items_[order_[i]]);
  size_ = 0;
  fixer_.tell(piece, edits_, fixes_, events_);
  take_into_page(piece);
}

// Of the first piece of a line: what kind of line it is, and whether fixes that move rows wrap
// it so far.
void PieceChecker::start_line(const SourcePiece& piece) {
  line_kind_ = piece.kind;
  line_wraps_ = piece.kind == LineKind::row && text_from(piece, grid_columns);
  line_text_ended_ = piece.text_size < piece.size;
}

void PieceChecker::finish(bool page_holds_byte) {
  if (page_holds_byte) close_page();
  if (pending_.open) settle(nullptr);
  fixer_.finish(events_);
}

// What the piece does to its page, told as packing tells it.
void PieceChecker::take_into_page(const SourcePiece& piece) {
  switch (piece.kind) {
    case LineKind::title:
      page_.title(piece);
      events_.titled(PageTitled{
          piece.record,
          piece.place(),
          {reinterpret_cast<const char*>(piece.bytes), static_cast<std::size_t>(piece.kept)}});
      return;
    case LineKind::row:
      page_.row(piece);
      return;
    case LineKind::extra_row:
      events_.dropped(RowDropped{piece.record, piece.place(), piece.row});
      return;
    case LineKind::separator:
      if (piece.ends_page) {
        close_page();
      } else {
        page_.separator();
      }
      return;
  }
}

// Closes the open page's record: what waited for it goes out before it is told.
void PieceChecker::close_page() {
  const RecordClosed record = page_.close();
  if (pending_.open && pending_.record == record.number) settle(&record);
  events_.closed(record);
}

// From now on the page's findings, this piece's among them, wait for its record.
void PieceChecker::hold_for_record(const SourcePiece& piece) {
  if (pending_.open) return;
  pending_.open = true;
  pending_.record = piece.record;
}

// A separator of an open page that holds nothing yet ends nothing.
void PieceChecker::separator_line(const SourcePiece& piece) {
  if (!piece.page_open || piece.ends_page) return;
  add(piece, FindingKind::empty_page, 0);
}

void PieceChecker::title_line(const SourcePiece& piece) {
  // A page whose findings wait ends with its record, before the next page's title.
  assert(!pending_.open);
  if (piece.kept == 0) {
    // What the title means for its record is told once the record is closed.
    hold_for_record(piece);
    pending_.untitled = true;
    pending_.title = Finding{};
    pending_.title.kind = FindingKind::empty_title;
    pending_.title.place = piece.place();
    pending_.title.record = piece.record;
    // The words of the line, dropped as the words after a title are: a title the author forgot
    // to start at the line's first byte.
    int words = 0;
    while (words < piece.text_size && piece.bytes[words] == blank_cell) ++words;
    pending_.title.lost = quote(piece.bytes + words, piece.text_size - words);
    return;
  }
  kept_bytes(piece, true);
}

void PieceChecker::row_line(const SourcePiece& piece) {
  kept_bytes(piece, false);
  if (const PieceSpan past = dropped_past_columns(piece); !past.empty()) {
    Finding& finding = add(piece, FindingKind::long_row, past.at);
    finding.lost = quote(piece, past);
    // The word that does not fit: the one that column 40 cuts, or the first after it. None where
    // only blanks that begin the row come before it: a row breaks at a blank after its text.
    const int start = static_cast<int>(std::bit_width(piece.space & low_bits(past.at)));
    const int leading = std::min(std::countr_zero(~piece.space), start);
    // It may go on past the piece, into the rest of its line.
    const int limit = std::min(piece.size + piece.following, start + piece_max);
    int end = past.at;
    while (end < limit && piece.bytes[end] != blank_cell && !ends_text(piece.bytes[end])) ++end;
    if (leading < start) finding.word = quote(piece.bytes + start, end - start);
  }
  if (const PieceSpan cut = dropped_after_cut(piece); !cut.empty()) {
    Finding& finding = add(piece, FindingKind::cut_row, piece.text_size);
    finding.byte = piece.bytes[piece.text_size];
    finding.lost = quote(piece, cut);
  }
}

// The first byte of 0x80 or above, and the first control character, among what the record keeps
// of the piece: of a title line (`in_title`) its title, of a row its cells.
void PieceChecker::kept_bytes(const SourcePiece& piece, bool in_title) {
  int from = 0;  // the first byte that is text, not a byte order mark
  if (starts_with_bom(piece)) {
    hold_for_record(piece);
    add(piece, FindingKind::bom, 0);
    from = 3;
  }
  if (const int high = first_in(piece.high, from, piece.kept); high >= 0) {
    hold_for_record(piece);  // is the record faulty?
    Finding& finding = add(piece, FindingKind::high_byte, high);
    finding.byte = piece.bytes[high];
    finding.in_title = in_title;
    finding.ends_title = in_title && high + 1 == piece.kept;
    const SourceCharacter character =
        character_at(piece.bytes + high, piece.size - high + piece.following);
    finding.character = character.code;
    finding.character_size = character.size;
    finding.utf8 = character.utf8;
    std::memcpy(finding.character_bytes, piece.bytes + high,
                static_cast<std::size_t>(character.size));
    if (!in_title) finding.fault = body_fault_of(finding.byte);
    finding.stand_in = ascii_form(character.code, forms_) == nullptr;
  }
  if (const int control = first_in(piece.control, 0, piece.kept); control >= 0) {
    Finding& finding = add(piece, FindingKind::control_char, control);
    finding.byte = piece.bytes[control];
    finding.in_title = in_title;
  }
}

// A row past the 24th loses its text, if it has any.
void PieceChecker::extra_row(const SourcePiece& piece) {
  if ((~piece.space & low_bits(piece.text_size)) == 0) return;
  add(piece, FindingKind::extra_row, 0).lost = quote(piece.bytes, piece.text_size);
}

// The first CR of the file that is followed, past any further CRs and NULs, by a byte other than
// LF: lines that end in CR alone, which tolvpack reads as one line. Told once.
void PieceChecker::lone_cr(const SourcePiece& piece) {
  // Mostly the text ends at the line feed, and no CR comes after it.
  if (piece.text_size < piece.size && piece.bytes[piece.text_size] == '\n') return;
  for (int i = piece.text_size; i < piece.size; ++i) {
    if (piece.bytes[i] != '\r') continue;
    int after = i + 1;
    while (after < piece.size && (piece.bytes[after] == '\r' || piece.bytes[after] == 0)) ++after;
    const int next = after < piece.size ? piece.bytes[after] : piece.next;
    if (next == '\n' || next == '\r' || next == 0 || next < 0) continue;
    if (Finding* cut =
            found_at(FindingKind::cut_row, piece.offset + static_cast<std::uint64_t>(i))) {
      // One byte, one finding: where lines end with CR alone, the CR is a line end, and
      // elsewhere it cuts the row.
      if (!cr_line_ends_) return;
      lone_cr_seen_ = true;
      cut->kind = FindingKind::lone_cr;
      cut->lost = QuotedBytes{};
      cut->has_edit = false;
      if (const Edit* edit = edits_.at(cut->place.offset);
          edit != nullptr && edit->kind == FindingKind::lone_cr) {
        cut->has_edit = true;
        cut->edit = *edit;
      }
      return;
    }
    lone_cr_seen_ = true;
    add(piece, FindingKind::lone_cr, i);
    return;
  }
}

// The finding of `kind` of this piece at `offset`, or null.
Finding* PieceChecker::found_at(FindingKind kind, std::uint64_t offset) {
  for (std::size_t i = 0; i < size_; ++i) {
    if (items_[i].kind == kind && items_[i].place.offset == offset) return &items_[i];
  }
  return nullptr;
}

// The kinds whose fix is an edit of the finding's own bytes, where there is one.
bool fixed_by_an_edit(FindingKind kind) {
  return kind == FindingKind::control_char || kind == FindingKind::high_byte ||
         kind == FindingKind::bom || kind == FindingKind::cut_row || kind == FindingKind::lone_cr;
}

// Starts a finding of `kind` at byte `at` of the piece, in place; the caller fills in the rest.
Finding& PieceChecker::add(const SourcePiece& piece, FindingKind kind, int at) {
  assert(size_ < items_.size() && "each kind at most once a piece");
  order_[size_] = static_cast<unsigned char>(size_);
  Finding& finding = items_[size_++];
  // Copied from one made once: zeroing a finding in place takes a string instruction that is
  // slow to start, for each finding.
  static constexpr Finding blank_finding{};
  finding = blank_finding;
  finding.kind = kind;
  finding.place = piece.place(at);
  finding.record = piece.record;
  finding.row = piece.row;
  if (fixed_by_an_edit(kind)) {
    if (const Edit* edit = edits_.at(finding.place.offset); edit != nullptr && edit->kind == kind) {
      finding.has_edit = true;
      finding.edit = *edit;
    }
  }
  return finding;
}

// Tells what the record of the page shows, at their places among the findings that waited for
// it: whether its empty title is misread, and whether it is faulty. `record` is null for a page
// that got none.
void PieceChecker::settle(const RecordClosed* record) {
  std::array<Finding, 2> told;
  std::size_t count = 0;
  if (pending_.untitled) {
    Finding& title = told[count++] = pending_.title;
    if (record != nullptr && record->misread_title != nullptr) {
      title.kind = FindingKind::misread_title;
      title.byte = record->misread_title->byte;
      title.record_offset = record->misread_title->record_offset;
      // The title that readers find: the record's bytes through the one they take for its mark.
      const std::size_t offset = title.record_offset;
      if (offset >= length_field_size && offset < record->size) {
        title.word = quote(record->bytes + length_field_size,
                           static_cast<int>(offset - length_field_size + 1));
        title.word.bytes[title.word.size - 1] &= static_cast<unsigned char>(~title_mark);
      }
    }
  }
  if (record != nullptr && record->issue != nullptr &&
      record->issue->kind == ReadBackKind::faulty) {
    Finding& faulty = told[count++] = Finding{};
    faulty.kind = FindingKind::faulty_record;
    faulty.place = record->issue->place;
    faulty.record = record->number;
    faulty.byte = record->issue->byte;
    faulty.fault = record->issue->fault;
  }
  pending_ = Pending{};
  // In place order; of two at one place, the one found first.
  std::size_t next = 0;
  for (const Finding& finding : waiting_) {
    for (; next < count && told[next].place.offset < finding.place.offset; ++next) {
      events_.found(told[next]);
    }
    events_.found(finding);
  }
  for (; next < count; ++next) events_.found(told[next]);
  waiting_.clear();
}

void PieceChecker::emit(const Finding& finding) {
  if (!pending_.open) {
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
