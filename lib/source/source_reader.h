// SourceReader: the one reader of the page source. It splits the source into pieces, says what
// each piece is, where it stands and what of it a record keeps, and keeps the page state; the
// encoder turns its pieces into records, the checker into findings.
#pragma once

#include "bits.h"
#include "read_buffer.h"
#include "source/block_index.h"
#include "source/page_source.h"
#include "tolv/findings.h"
#include "tolv/streams.h"

#include <algorithm>  // std::min
#include <bit>        // std::countr_zero
#include <cstdint>    // std::uint64_t
#include <memory>     // std::unique_ptr

namespace tolv {

// A piece of the page source, classified. Masks hold bit i for byte i of the piece; their bits
// from `size` on are clear.
struct SourcePiece {
  LineKind kind;
  bool page_open;  // a page's title line came before it, and that page has not ended
  bool ends_page;  // a separator that ends the open page, which holds a byte. A separator of an
                   // open page that holds nothing ends nothing: the lines after it go on in that
                   // page.
  bool page_held;  // the open page held a byte before it

  int row;               // of a row or an extra row, its number in its page, from 0; else -1
  std::uint64_t record;  // of its page, which is that record if it holds a byte; no_record for a
                         // separator outside any page

  std::uint64_t offset;  // of its first byte in the source
  std::uint64_t line;    // 1 and the line feeds before it
  std::uint64_t column;  // 1 and the bytes of its line before it: more than 1 for the rest of a
                         // line longer than a piece

  const unsigned char* bytes;   // as the source has them
  const unsigned char* marked;  // the same, every space read as 0x81 (see BlockIndex), from a
                                // reader that makes the marked copy; else null
  int size;                     // through its line feed, at most 41
  int text_size;                // before its first CR, LF or NUL
  int next;                     // the source's byte after it, or -1 at the end of the source
  int following;                // bytes of the source after it that may be read at bytes + size:
                                // 3 at least, unless the source ends sooner

  // What a record keeps of it: of a title line, the title, up to its first space, CR, LF or NUL;
  // of a row, its cells, the text up to 39 columns. Nothing of a separator or an extra row.
  int kept;
  std::uint64_t filled;  // the kept bytes that are characters: none is blank

  std::uint64_t space;
  std::uint64_t high;
  std::uint64_t control;  // is_control(), from a reader of all classes; none from the others

  bool rest_of_line() const { return column > 1; }

  // The place of its byte `at`.
  SourcePlace place(int at = 0) const {
    const auto from_start = static_cast<std::uint64_t>(at);
    return {offset + from_start, line, column + from_start};
  }
};

// What a record keeps of a row: its bytes as the source has them, the same with every space read
// as 0x81 (from a reader that makes the marked copy; else null), and which of its cells are
// characters, bit i for column i; the other cells up to column 38 are blank.
struct RowCells {
  const unsigned char* bytes;
  const unsigned char* marked;
  std::uint64_t filled;
};

inline RowCells cells_of(const SourcePiece& row) { return {row.bytes, row.marked, row.filled}; }

// Reads a ByteSource in blocks, indexes each block once with `Scan` for the byte classes that the
// client needs, and the marked copy where it asks for it (`marks`), and hands out its pieces.
template <class Scan, detail::Classes classes, bool marks = false>
class SourceReader {
 public:
  // A client may read this many bytes from a piece's first byte, of `bytes` and of `marked`,
  // whatever the piece's size: the margin of its fixed-size copies.
  static constexpr std::size_t piece_view = 128;
  static constexpr bool makes_marked_copy = marks;

  explicit SourceReader(ByteSource& source)
      : raw_(source, block, piece_view),
        marked_(marks ? new unsigned char[block + piece_view]() : nullptr),
        bits_(new std::uint64_t[bitmaps * bitmap_words]()) {}

  // Reads until a whole piece and the byte after it are at hand or the source has ended, and
  // indexes what is read; false when reading failed.
  bool refill() {
    if (!raw_.fill(piece_with_next)) return false;
    Scan::template index<classes, marks>(raw_.start(), raw_.size(), index());
    return true;
  }

  // True once the source has ended and every piece has been handed out.
  bool at_end() const { return raw_.at_end() && raw_.available() == 0; }

  // Calls take(piece) for each piece that is at hand whole, in order; then a refill() must come.
  //
  // The place and the page state live in locals while the pieces go out, and so do the buffers'
  // addresses: a client's stores through byte pointers may alias any member, which would make
  // the compiler reload and store them around every piece.
  template <class Take>
  void for_each_piece(Take&& take) {
    const std::size_t end = raw_.size();
    const std::size_t need = raw_.at_end() ? 1 : piece_with_next;
    const std::uint64_t start_offset = raw_.offset() - raw_.position();  // of the buffer's start
    const unsigned char* const bytes = raw_.start();
    const unsigned char* const marked = marked_.get();
    const std::uint64_t* const line_feeds = map(0);
    const std::uint64_t* const line_ends = map(1);
    const std::uint64_t* const spaces = map(2);
    const std::uint64_t* const highs = map(3);
    const std::uint64_t* const controls = map(4);
    std::size_t at = raw_.position();
    State state = state_;
    while (end - at >= need) {
      // Through the next line feed, but 41 bytes at most: bits from the 41st on read as one.
      const int cap = static_cast<int>(std::min<std::size_t>(end - at, piece_max));
      const std::uint64_t line_feed = bits_from(line_feeds, at) & low_bits(cap);
      SourcePiece piece;
      piece.size = std::countr_zero(line_feed | ~low_bits(cap - 1)) + 1;
      const std::uint64_t in_piece = low_bits(piece.size);
      const std::uint64_t line_end = bits_from(line_ends, at) & in_piece;
      piece.space = bits_from(spaces, at) & in_piece;
      piece.high = bits_from(highs, at) & in_piece;
      const bool all = classes == detail::Classes::all;
      piece.control = all ? bits_from(controls, at) & in_piece : 0;
      piece.bytes = bytes + at;
      piece.marked = marks ? marked + at : nullptr;
      piece.text_size = first_bit_or(line_end, piece.size);
      const std::size_t after = at + static_cast<std::size_t>(piece.size);
      piece.next = after < end ? bytes[after] : -1;
      piece.following = static_cast<int>(std::min(end - after, piece_view - piece_max));
      piece.offset = start_offset + at;
      piece.line = state.line;
      piece.column = piece.offset - state.line_start + 1;
      take_into_page(piece, line_end, state);
      take(static_cast<const SourcePiece&>(piece));

      at += static_cast<std::size_t>(piece.size);
      const bool ends_line = line_feed != 0;
      state.line += ends_line;
      state.line_start = ends_line ? start_offset + at : state.line_start;
    }
    raw_.skip(at - raw_.position());
    state_ = state;
  }

  // True while the open page holds a byte, a title or a character: at the end of the source, its
  // record is still to be written.
  bool page_holds_byte() const { return state_.holds_byte; }

 private:
  // Bytes move in large blocks; buffers stay under 128 KiB, where allocators turn to mmap for
  // each one.
  static constexpr std::size_t block = 96 * 1024;
  static_assert(block % 64 == 0);
  // Until the source ends, a piece is handed out only with the bytes after it that a character
  // begun at its end may take: UTF-8 takes up to 4.
  static constexpr std::size_t piece_with_next = piece_max + 3;

  // The place of the next piece, and the page state.
  struct State {
    std::uint64_t line = 1;        // of the next piece
    std::uint64_t line_start = 0;  // offset of the first byte of that line
    std::uint64_t records = 0;     // pages ended by a separator, each with its record
    bool title_seen = false;
    int rows = 0;             // row lines taken into the open page
    bool holds_byte = false;  // the open page's record holds a byte
  };

  // The piece's kind, what a record keeps of it, and what it does to the page.
  static void take_into_page(SourcePiece& piece, std::uint64_t line_end, State& page) {
    piece.kind = line_kind(piece.bytes[0], page.title_seen, page.rows);
    piece.page_open = page.title_seen;
    piece.row = -1;
    piece.record =
        piece.kind == LineKind::separator && !page.title_seen ? no_record : page.records + 1;
    piece.ends_page = false;
    piece.page_held = page.holds_byte;
    piece.kept = 0;
    piece.filled = 0;
    switch (piece.kind) {
      case LineKind::row:
        piece.kept = std::min(piece.text_size, grid_columns);
        piece.filled = ~piece.space & low_bits(piece.kept);
        piece.row = page.rows++;
        page.holds_byte |= piece.filled != 0;
        return;
      case LineKind::separator:
        if (!page.holds_byte) return;
        piece.ends_page = true;
        page = State{page.line, page.line_start, page.records + 1};
        return;
      case LineKind::title:
        piece.kept = first_bit_or(line_end | piece.space, piece.size);  // ends_title(), as masks
        piece.filled = low_bits(piece.kept);
        page.title_seen = true;
        page.holds_byte = piece.kept > 0;
        return;
      case LineKind::extra_row:
        piece.row = page.rows++;
        return;
    }
  }

  // Five bitmaps (see BlockIndex), each covering the block, its margin and one word more for
  // bits_from().
  static constexpr int bitmaps = 5;
  static constexpr std::size_t bitmap_words = (block + piece_view) / 64 + 1;
  std::uint64_t* map(int n) const { return bits_.get() + n * bitmap_words; }
  detail::BlockIndex index() const {
    return {marked_.get(), map(0), map(1), map(2), map(3), map(4)};
  }

  ReadBuffer raw_;
  std::unique_ptr<unsigned char[]> marked_;
  std::unique_ptr<std::uint64_t[]> bits_;
  State state_;
};

}  // namespace tolv
