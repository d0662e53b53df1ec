// check_source: finds where a page source loses or misreads text when it is packed.
#include "checker/source_check.h"

#include "page_source.h"
#include "read_buffer.h"

#include <algorithm>  // std::min, std::stable_sort
#include <array>
#include <cstdio>  // std::snprintf

namespace tolv {
namespace {

constexpr std::size_t input_block = 96 * 1024;

bool is_high(unsigned char c) { return c >= 0x80; }
bool is_control(unsigned char c) { return (c < 0x20 && c != '\r' && c != '\n') || c == 0x7F; }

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

// The index of the first byte in [from, to) for which `test` holds, or -1.
template <class Test>
int find_in(const unsigned char* bytes, int from, int to, Test test) {
  for (int i = from; i < to; ++i) {
    if (test(bytes[i])) return i;
  }
  return -1;
}

// The findings of one piece, put in the order of their places before they are reported.
class PieceFindings {
 public:
  void add(FindingKind kind, int at, std::string text) {
    items_[size_++] = {kind, at, std::move(text)};
  }

  template <class Report>
  void report(Report&& report) {
    std::stable_sort(items_.begin(), items_.begin() + size_,
                     [](const Item& a, const Item& b) { return a.at < b.at; });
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

  void take_piece(const unsigned char* bytes, int size) {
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
        title_line(bytes, size);
        break;
      case LineKind::row:
        row_line(bytes, size);
        break;
      case LineKind::extra_row:
        findings_.add(FindingKind::extra_row, 0,
                      "row past the 24th of the page is dropped: " +
                          quoted(bytes, text_size(bytes, size)));
        break;
    }
    findings_.report([this](FindingKind kind, int at, const std::string& text) {
      report(kind, at, text);
    });
    advance(bytes, size);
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

  void title_line(const unsigned char* bytes, int size) {
    title_seen_ = true;
    const int title = find_in(bytes, 0, size, ends_title);
    const int title_size = title < 0 ? size : title;
    if (title_size == 0) {
      findings_.add(FindingKind::empty_title, 0, "empty title: the page gets no title");
      return;
    }
    has_content_ = true;
    if (const int high = find_in(bytes, 0, title_size, is_high); high >= 0) {
      const char* reading = high + 1 < title_size
                                ? "readers end the title at it"
                                : "the title mark hides its bit 7 from readers";
      findings_.add(FindingKind::high_byte, high,
                    "byte " + byte_text(bytes[high]) + " in the title is no character: " + reading);
    }
    if (const int control = find_in(bytes, 0, title_size, is_control); control >= 0) {
      findings_.add(FindingKind::control_char, control,
                    "control character " + byte_text(bytes[control]) + " in the title");
    }
  }

  void row_line(const unsigned char* bytes, int size) {
    ++rows_;
    const int text = text_size(bytes, size);
    const int stored = std::min(text, grid_columns);
    if (find_in(bytes, 0, stored, [](unsigned char c) { return c != blank_cell; }) >= 0) {
      has_content_ = true;
    }
    if (const int high = find_in(bytes, 0, stored, is_high); high >= 0) {
      findings_.add(FindingKind::high_byte, high,
                    "byte " + byte_text(bytes[high]) + " is no character: readers take it for " +
                        cell_reading(bytes[high]));
    }
    if (const int control = find_in(bytes, 0, stored, is_control); control >= 0) {
      findings_.add(FindingKind::control_char, control,
                    "control character " + byte_text(bytes[control]) +
                        " is stored as one cell");
    }
    const int past = find_in(bytes, grid_columns, text, [](unsigned char c) {
      return c != blank_cell;
    });
    if (past >= 0) {
      findings_.add(FindingKind::long_row, past,
                    "text past column 39 is dropped: " + quoted(bytes + past, text - past));
    }
    if (text < size && bytes[text] != '\n') cut_row(bytes, size, text);
  }

  // The text ends at a CR or NUL: what follows it in the piece is dropped.
  void cut_row(const unsigned char* bytes, int size, int end) {
    const auto is_kept = [](unsigned char c) { return c != '\r' && c != '\n' && c != ' '; };
    if (find_in(bytes, end + 1, size, is_kept) < 0) return;
    int rest = size;
    while (rest > end + 1 && (bytes[rest - 1] == '\n' || bytes[rest - 1] == '\r')) --rest;
    findings_.add(FindingKind::cut_row, end,
                  std::string("text after ") + (bytes[end] == '\r' ? "a CR" : "a NUL") +
                      " is dropped: " + quoted(bytes + end + 1, rest - end - 1));
  }

  static int text_size(const unsigned char* bytes, int size) {
    const int end = find_in(bytes, 0, size, ends_text);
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
  ReadBuffer in(source, input_block, 0);
  Checker checker(findings);
  for (;;) {
    if (!in.fill(piece_max)) return false;
    if (in.available() == 0) return true;
    const int size = piece_size(in.data(), in.available());
    checker.take_piece(in.data(), size);
    in.skip(static_cast<std::size_t>(size));
  }
}

}  // namespace tolv
