// check_source: finds where a page source loses or misreads text when it is packed.
#include "checker/source_check.h"

#include "checker/piece_bits.h"
#include "page_source.h"
#include "read_buffer.h"

#include <algorithm>  // std::min
#include <array>
#include <bit>      // std::countr_zero
#include <cstdint>  // std::uint64_t
#include <cstdio>   // std::snprintf
#include <utility>  // std::move, std::swap

namespace tolv {
namespace {

constexpr std::size_t input_block = 96 * 1024;
constexpr std::size_t piece_view = 64;  // a piece's bytes are looked at 64 at a time

using detail::PieceBits;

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

std::string byte_text(unsigned char c) { return quoted(&c, 1); }

// What a reader of the record makes of a byte of 0x80 or above among the cells.
const char* cell_reading(unsigned char c) {
  if (c == end_mark) return "the end mark, and the rest of the page is lost";
  if (c == skip_base) return "a skip of 0, which makes the record faulty";
  return "a skip code, and the cells after it move";
}

// Bits from..to - 1 (to at most 63).
constexpr std::uint64_t bit_range(int from, int to) {
  return from >= to ? 0 : ((std::uint64_t{1} << to) - 1) & ~((std::uint64_t{1} << from) - 1);
}

// The index of the first set bit of `mask` in [from, to), or -1.
int first_in(std::uint64_t mask, int from, int to) {
  mask &= bit_range(from, to);
  return mask != 0 ? std::countr_zero(mask) : -1;
}

// The findings of one piece, put in the order of their places before they are reported.
class PieceFindings {
 public:
  void add(FindingKind kind, int at, std::string text) {
    items_[size_++] = {kind, at, std::move(text)};
  }

  template <class Report>
  void report(Report&& report) {
    // At most four, mostly none: an insertion sort keeps ties in the order found.
    for (int i = 1; i < size_; ++i) {
      for (int j = i; j > 0 && items_[j].at < items_[j - 1].at; --j) {
        std::swap(items_[j], items_[j - 1]);
      }
    }
    for (int i = 0; i < size_; ++i) report(items_[i].kind, items_[i].at, items_[i].text);
    size_ = 0;
  }

 private:
  struct Item {
    FindingKind kind;
    int at;  // offset in the piece
    std::string text;
  };
  std::array<Item, 4> items_;  // a row line has at most four kinds of finding
  int size_ = 0;
};

// The page state and the place of the next piece, as the encoder keeps them.
class Checker {
 public:
  explicit Checker(FindingSink& sink) : sink_(sink) {}

  // The piece at `bytes`, of which `available` bytes are at hand and 64 may be read; returns its
  // size.
  int take_piece(const unsigned char* bytes, std::size_t available) {
    const PieceBits bits = detail::piece_bits(bytes);
    const int limit = static_cast<int>(std::min<std::size_t>(available, piece_max));
    const int line_feed = first_in(bits.line_feed, 0, limit);
    const int size = line_feed < 0 ? limit : line_feed + 1;
    if (split_pending_) {
      report(FindingKind::split_line, 0,
             "line longer than 41 bytes: its rest is read as a line of its own");
      split_pending_ = false;
    }
    switch (line_kind(bytes[0], title_seen_, rows_)) {
      case LineKind::separator:
        separator_line();
        break;
      case LineKind::title:
        title_line(bytes, size, bits);
        break;
      case LineKind::row:
        row_line(bytes, size, bits);
        break;
      case LineKind::extra_row:
        findings_.add(FindingKind::extra_row, 0,
                      "row past the 24th of the page is dropped: " +
                          quoted(bytes, text_size(bits, size)));
        break;
    }
    findings_.report([this](FindingKind kind, int at, const std::string& text) {
      report(kind, at, text);
    });
    advance(bytes, size);
    return size;
  }

 private:
  // A separator ends the page only if its record holds a byte; else what follows continues it.
  void separator_line() {
    if (!title_seen_) return;
    if (!has_content_) {
      findings_.add(FindingKind::empty_page, 0,
                    "separator ends no page, as the page holds nothing yet: the lines after it "
                    "continue that page");
      return;
    }
    title_seen_ = false;
    rows_ = 0;
    has_content_ = false;
  }

  void title_line(const unsigned char* bytes, int size, const PieceBits& bits) {
    title_seen_ = true;
    const int title = first_in(bits.line_end | bits.space, 0, size);
    const int title_size = title < 0 ? size : title;
    if (title_size == 0) {
      findings_.add(FindingKind::empty_title, 0, "empty title: the page gets no title");
      return;
    }
    has_content_ = true;
    if (const int high = first_in(bits.high, 0, title_size); high >= 0) {
      const char* reading = high + 1 < title_size
                                ? "readers end the title at it"
                                : "the title mark hides its bit 7 from readers";
      findings_.add(FindingKind::high_byte, high,
                    "byte " + byte_text(bytes[high]) + " in the title is no character: " + reading);
    }
    if (const int control = first_in(bits.control, 0, title_size); control >= 0) {
      findings_.add(FindingKind::control_char, control,
                    "control character " + byte_text(bytes[control]) + " in the title");
    }
  }

  void row_line(const unsigned char* bytes, int size, const PieceBits& bits) {
    ++rows_;
    const int text = text_size(bits, size);
    const int stored = std::min(text, grid_columns);
    if (first_in(~bits.space, 0, stored) >= 0) has_content_ = true;
    if (const int high = first_in(bits.high, 0, stored); high >= 0) {
      findings_.add(FindingKind::high_byte, high,
                    "byte " + byte_text(bytes[high]) + " is no character: readers take it for " +
                        cell_reading(bytes[high]));
    }
    if (const int control = first_in(bits.control, 0, stored); control >= 0) {
      findings_.add(FindingKind::control_char, control,
                    "control character " + byte_text(bytes[control]) +
                        " is stored as one cell");
    }
    const int past = first_in(~bits.space, grid_columns, text);
    if (past >= 0) {
      findings_.add(FindingKind::long_row, past,
                    "text past column 39 is dropped: " + quoted(bytes + past, text - past));
    }
    if (text < size && bytes[text] != '\n') cut_row(bytes, size, text, bits);
  }

  // The text ends at a CR or NUL: what follows it in the piece is dropped.
  void cut_row(const unsigned char* bytes, int size, int end, const PieceBits& bits) {
    if (first_in(~(bits.cr_lf | bits.space), end + 1, size) < 0) return;
    int rest = size;
    while (rest > end + 1 && (bytes[rest - 1] == '\n' || bytes[rest - 1] == '\r')) --rest;
    findings_.add(FindingKind::cut_row, end,
                  std::string("text after ") + (bytes[end] == '\r' ? "a CR" : "a NUL") +
                      " is dropped: " + quoted(bytes + end + 1, rest - end - 1));
  }

  static int text_size(const PieceBits& bits, int size) {
    const int end = first_in(bits.line_end, 0, size);
    return end < 0 ? size : end;
  }

  void report(FindingKind kind, int at, const std::string& text) {
    const std::uint64_t offset = offset_ + static_cast<std::uint64_t>(at);
    sink_.found({kind, offset, line_, offset - line_start_ + 1, text});
  }

  void advance(const unsigned char* bytes, int size) {
    offset_ += static_cast<std::uint64_t>(size);
    if (bytes[size - 1] == '\n') {
      ++line_;
      line_start_ = offset_;
    } else if (size == piece_max) {
      split_pending_ = true;  // reported only if more of the source follows
    }
  }

  FindingSink& sink_;
  PieceFindings findings_;

  bool title_seen_ = false;
  int rows_ = 0;
  bool has_content_ = false;  // the page's record holds a byte: a title or a character

  std::uint64_t offset_ = 0;      // of the next piece
  std::uint64_t line_ = 1;        // of the next piece
  std::uint64_t line_start_ = 0;  // offset of the first byte of that line
  bool split_pending_ = false;
};

}  // namespace

const char* kind_name(FindingKind kind) {
  switch (kind) {
    case FindingKind::split_line:
      return "split-line";
    case FindingKind::long_row:
      return "long-row";
    case FindingKind::cut_row:
      return "cut-row";
    case FindingKind::extra_row:
      return "extra-row";
    case FindingKind::empty_title:
      return "empty-title";
    case FindingKind::empty_page:
      return "empty-page";
    case FindingKind::high_byte:
      return "high-byte";
    case FindingKind::control_char:
      return "control-char";
  }
  return "unknown";
}

bool is_error(FindingKind kind) { return kind == FindingKind::high_byte; }

bool check_source(ByteSource& source, FindingSink& findings) {
  ReadBuffer in(source, input_block, piece_view);
  Checker checker(findings);
  for (;;) {
    if (!in.fill(piece_max)) return false;
    if (in.available() == 0) return true;
    const int size = checker.take_piece(in.data(), in.available());
    in.skip(static_cast<std::size_t>(size));
  }
}

}  // namespace tolv
