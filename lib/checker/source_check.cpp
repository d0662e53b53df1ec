// check_source: finds where a page source loses or misreads text when it is packed.
#include "checker/source_check.h"

#include "bits.h"
#include "simd/dispatch.h"
#include "source/source_reader.h"

#include <array>
#include <cstdint>  // std::uint64_t
#include <cstdio>   // std::snprintf
#include <utility>  // std::move, std::swap

namespace tolv {
namespace {

constexpr bool kinds_in_order() {
  for (std::size_t i = 0; i < std::size(finding_kinds); ++i) {
    if (static_cast<std::size_t>(finding_kinds[i].kind) != i) return false;
  }
  return true;
}
static_assert(kinds_in_order(), "finding_kinds is indexed by FindingKind");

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

// The index of the first set bit of `mask` among bits from..to - 1, or -1.
int first_in(std::uint64_t mask, int from, int to) {
  if (from >= to) return -1;
  return first_bit_or(mask & low_bits(to) & ~low_bits(from), -1);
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

// Turns the pieces of the source into findings.
class Checker {
 public:
  explicit Checker(FindingSink& sink) : sink_(sink) {}

  void take_piece(const SourcePiece& piece) {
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
        findings_.add(
            FindingKind::extra_row, 0,
            "row past the 24th of the page is dropped: " + quoted(piece.bytes, piece.text_size));
        break;
    }
    findings_.report(
        [&](FindingKind kind, int at, const std::string& text) { report(piece, kind, at, text); });
  }

 private:
  // A separator of an open page that holds nothing yet ends nothing.
  void separator_line(const SourcePiece& piece) {
    if (!piece.page_open || piece.ends_page) return;
    findings_.add(FindingKind::empty_page, 0,
                  "separator ends no page, as the page holds nothing yet: the lines after it "
                  "continue that page");
  }

  void title_line(const SourcePiece& piece) {
    const int size = piece.kept;
    if (size == 0) {
      findings_.add(FindingKind::empty_title, 0, "empty title: the page gets no title");
      return;
    }
    if (const int high = first_in(piece.high, 0, size); high >= 0) {
      const char* reading = high + 1 < size ? "readers end the title at it"
                                            : "the title mark hides its bit 7 from readers";
      findings_.add(
          FindingKind::high_byte, high,
          "byte " + byte_text(piece.bytes[high]) + " in the title is no character: " + reading);
    }
    if (const int control = first_in(piece.control, 0, size); control >= 0) {
      findings_.add(FindingKind::control_char, control,
                    "control character " + byte_text(piece.bytes[control]) + " in the title");
    }
  }

  void row_line(const SourcePiece& piece) {
    const unsigned char* bytes = piece.bytes;
    const int text = piece.text_size;
    if (const int high = first_in(piece.high, 0, piece.kept); high >= 0) {
      findings_.add(FindingKind::high_byte, high,
                    "byte " + byte_text(bytes[high]) + " is no character: readers take it for " +
                        cell_reading(bytes[high]));
    }
    if (const int control = first_in(piece.control, 0, piece.kept); control >= 0) {
      findings_.add(FindingKind::control_char, control,
                    "control character " + byte_text(bytes[control]) + " is stored as one cell");
    }
    if (const int past = first_in(~piece.space, grid_columns, text); past >= 0) {
      findings_.add(FindingKind::long_row, past,
                    "text past column 39 is dropped: " + quoted(bytes + past, text - past));
    }
    if (text < piece.size && bytes[text] != '\n') cut_row(piece);
  }

  // The text ends at a CR or NUL: what follows it in the piece, but line ends and blanks, is
  // dropped.
  void cut_row(const SourcePiece& piece) {
    const unsigned char* bytes = piece.bytes;
    const int end = piece.text_size;
    const auto is_line_end = [](unsigned char c) { return c == '\n' || c == '\r'; };
    int rest = piece.size;
    while (rest > end + 1 && is_line_end(bytes[rest - 1])) --rest;
    bool dropped = false;
    for (int i = end + 1; i < rest; ++i)
      dropped |= bytes[i] != blank_cell && !is_line_end(bytes[i]);
    if (!dropped) return;
    findings_.add(FindingKind::cut_row, end,
                  std::string("text after ") + (bytes[end] == '\r' ? "a CR" : "a NUL") +
                      " is dropped: " + quoted(bytes + end + 1, rest - end - 1));
  }

  void report(const SourcePiece& piece, FindingKind kind, int at, const std::string& text) {
    const auto from_start = static_cast<std::uint64_t>(at);
    sink_.found({kind, piece.offset + from_start, piece.line, piece.column + from_start, text});
  }

  FindingSink& sink_;
  PieceFindings findings_;
};

// The checker's loop, on a kernel's block index.
struct CheckSourceLoop {
  template <Kernel kernel>
  static bool run(ByteSource& source, FindingSink& findings) {
    SourceReader<typename detail::ScanFor<kernel>::type, detail::Classes::all> reader(source);
    Checker checker(findings);
    for (;;) {
      if (!reader.refill()) return false;
      if (reader.at_end()) return true;
      reader.for_each_piece([&checker](const SourcePiece& piece) { checker.take_piece(piece); });
    }
  }
};

}  // namespace

bool check_source(ByteSource& source, FindingSink& findings, Kernel kernel) {
  return dispatch<CheckSourceLoop>(kernel, source, findings);
}

}  // namespace tolv
