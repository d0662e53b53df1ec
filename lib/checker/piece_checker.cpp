// PieceChecker: the pieces of a page source turned into findings.
#include "checker/piece_checker.h"

#include "bits.h"

#include <cstdint>  // std::uint64_t
#include <cstdio>   // std::snprintf
#include <utility>  // std::move, std::swap

namespace tolv {
namespace {

// "\x09" for a byte that is not printable, "\"" and "\\" for the quote and the backslash.
void append_escaped(std::string& out, const unsigned char* bytes, int size) {
  for (int i = 0; i < size; ++i) {
    const unsigned char c = bytes[i];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char code[5];
      std::snprintf(code, sizeof code, "\\x%02x", c);
      out += code;
    } else {
      out += static_cast<char>(c);
    }
  }
}

std::string quoted(const unsigned char* bytes, int size) {
  std::string out = "\"";
  append_escaped(out, bytes, size);
  out += '"';
  return out;
}

std::string quoted(const SourcePiece& piece, PieceSpan span) {
  return quoted(piece.bytes + span.at, span.size);
}

std::string byte_text(unsigned char c) { return quoted(&c, 1); }

// What a reader of the record makes of a byte of 0x80 or above among the cells.
const char* cell_reading(unsigned char c) {
  if (c == end_mark) return "the end mark, and the rest of the page is lost";
  if (c == skip_base) return "a skip of 0, which makes the record faulty";
  return "a skip code, and the cells after it move";
}

// The index of the first set bit of `mask` among bits from..to - 1, or -1.
int first_in(std::uint64_t mask, int from, int to) {
  if (from >= to) return -1;
  return first_bit_or(mask & low_bits(to) & ~low_bits(from), -1);
}

bool is_line_end(unsigned char c) { return c == '\n' || c == '\r'; }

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

void PieceChecker::take_piece(const SourcePiece& piece) {
  if (piece.rest_of_line()) {
    report(piece, FindingKind::split_line, 0,
           "line longer than 41 bytes: its rest is read as a line of its own");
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
      add(FindingKind::extra_row, 0,
          "row past the 24th of the page is dropped: " + quoted(piece.bytes, piece.text_size));
      break;
  }
  // At most four, mostly none: an insertion sort keeps ties in the order found.
  for (int i = 1; i < size_; ++i) {
    for (int j = i; j > 0 && items_[j].at < items_[j - 1].at; --j) {
      std::swap(items_[j], items_[j - 1]);
    }
  }
  for (int i = 0; i < size_; ++i) report(piece, items_[i].kind, items_[i].at, items_[i].text);
  size_ = 0;
}

// A separator of an open page that holds nothing yet ends nothing.
void PieceChecker::separator_line(const SourcePiece& piece) {
  if (!piece.page_open || piece.ends_page) return;
  add(FindingKind::empty_page, 0,
      "separator ends no page, as the page holds nothing yet: the lines after it continue that "
      "page");
}

void PieceChecker::title_line(const SourcePiece& piece) {
  const int size = piece.kept;
  if (size == 0) {
    add(FindingKind::empty_title, 0, "empty title: the page gets no title");
    return;
  }
  if (const int high = first_in(piece.high, 0, size); high >= 0) {
    const char* reading = high + 1 < size ? "readers end the title at it"
                                          : "the title mark hides its bit 7 from readers";
    add(FindingKind::high_byte, high,
        "byte " + byte_text(piece.bytes[high]) + " in the title is no character: " + reading);
  }
  if (const int control = first_in(piece.control, 0, size); control >= 0) {
    add(FindingKind::control_char, control,
        "control character " + byte_text(piece.bytes[control]) + " in the title");
  }
}

void PieceChecker::row_line(const SourcePiece& piece) {
  const unsigned char* bytes = piece.bytes;
  if (const int high = first_in(piece.high, 0, piece.kept); high >= 0) {
    add(FindingKind::high_byte, high,
        "byte " + byte_text(bytes[high]) + " is no character: readers take it for " +
            cell_reading(bytes[high]));
  }
  if (const int control = first_in(piece.control, 0, piece.kept); control >= 0) {
    add(FindingKind::control_char, control,
        "control character " + byte_text(bytes[control]) + " is stored as one cell");
  }
  if (const PieceSpan past = dropped_past_columns(piece); !past.empty()) {
    add(FindingKind::long_row, past.at, "text past column 39 is dropped: " + quoted(piece, past));
  }
  if (const PieceSpan cut = dropped_after_cut(piece); !cut.empty()) {
    add(FindingKind::cut_row, piece.text_size,
        std::string("text after ") + (bytes[piece.text_size] == '\r' ? "a CR" : "a NUL") +
            " is dropped: " + quoted(piece, cut));
  }
}

void PieceChecker::add(FindingKind kind, int at, std::string text) {
  items_[static_cast<std::size_t>(size_++)] = {kind, at, std::move(text)};
}

void PieceChecker::report(const SourcePiece& piece, FindingKind kind, int at,
                          const std::string& text) {
  const auto from_start = static_cast<std::uint64_t>(at);
  sink_.found({kind, piece.offset + from_start, piece.line, piece.column + from_start, text});
}

}  // namespace tolv
