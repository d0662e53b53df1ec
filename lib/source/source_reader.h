// SourceReader: the one reader of the page source. It splits the source into pieces, says what
// each piece is, where it stands and what of it a record keeps, and keeps the page state; the
// encoder turns its pieces into records, the checker into findings.
#pragma once

#include "bits.h"
#include "byte_stream.h"
#include "read_buffer.h"
#include "source/block_index.h"
#include "source/page_source.h"

#include <algorithm>  // std::min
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

  std::uint64_t offset;  // of its first byte in the source
  std::uint64_t line;    // 1 and the line feeds before it
  std::uint64_t column;  // 1 and the bytes of its line before it: more than 1 for the rest of a
                         // line longer than a piece

  const unsigned char* bytes;   // as the source has them
  const unsigned char* marked;  // the same, every space read as 0x81 (see BlockIndex)
  int size;                     // through its line feed, at most 41
  int text_size;                // before its first CR, LF or NUL

  // What a record keeps of it: of a title line, the title, up to its first space, CR, LF or NUL;
  // of a row, its cells, the text up to 39 columns. Nothing of a separator or an extra row.
  int kept;
  std::uint64_t filled;  // the kept bytes that are characters: none is blank

  std::uint64_t space;
  std::uint64_t high;     // is_high()
  std::uint64_t control;  // is_control()

  bool rest_of_line() const { return column > 1; }
};

// Reads a ByteSource in blocks, indexes each block once with `Scan`, and hands out its pieces.
template <class Scan>
class SourceReader {
 public:
  // A client may read this many bytes from a piece's first byte, of `bytes` and of `marked`,
  // whatever the piece's size: the margin of its fixed-size copies.
  static constexpr std::size_t piece_view = 128;

  explicit SourceReader(ByteSource& source)
      : raw_(source, block, piece_view),
        marked_(new unsigned char[block + piece_view]()),
        bits_(new std::uint64_t[bitmaps * bitmap_words]()) {}

  // Reads until a whole piece is at hand or the source has ended, and indexes what is read; false
  // when reading failed.
  bool refill() {
    if (!raw_.fill(piece_max)) return false;
    Scan::index(raw_.start(), raw_.size(), index());
    return true;
  }

  // True once the source has ended and every piece has been handed out.
  bool at_end() const { return raw_.at_end() && raw_.available() == 0; }

  // The next piece, if one is at hand whole; false when a refill() must come first, or at the end.
  bool next(SourcePiece& piece) {
    if (raw_.available() < (raw_.at_end() ? 1u : static_cast<std::size_t>(piece_max))) {
      return false;
    }
    const std::size_t at = raw_.position();
    const int available = static_cast<int>(std::min<std::size_t>(raw_.available(), piece_max));
    const std::uint64_t line_feed = bits_from(map(0), at) & low_bits(available);
    piece.size = first_bit_or(line_feed, available - 1) + 1;
    const std::uint64_t in_piece = low_bits(piece.size);
    const std::uint64_t line_end = bits_from(map(1), at) & in_piece;
    piece.space = bits_from(map(2), at) & in_piece;
    piece.high = bits_from(map(3), at) & in_piece;
    piece.control = bits_from(map(4), at) & in_piece;
    piece.bytes = raw_.data();
    piece.marked = marked_.get() + at;
    piece.text_size = first_bit_or(line_end, piece.size);
    piece.offset = raw_.offset();
    piece.line = line_;
    piece.column = piece.offset - line_start_ + 1;
    take_into_page(piece, line_end);

    raw_.skip(static_cast<std::size_t>(piece.size));
    if (line_feed != 0) {
      ++line_;
      line_start_ = piece.offset + static_cast<std::uint64_t>(piece.size);
    }
    return true;
  }

  // True while the open page holds a byte, a title or a character: at the end of the source, its
  // record is still to be written.
  bool page_holds_byte() const { return holds_byte_; }

 private:
  // Bytes move in large blocks; buffers stay under 128 KiB, where allocators turn to mmap for
  // each one.
  static constexpr std::size_t block = 96 * 1024;
  static_assert(block % 64 == 0);

  // The piece's kind, what a record keeps of it, and what it does to the page.
  void take_into_page(SourcePiece& piece, std::uint64_t line_end) {
    piece.kind = line_kind(piece.bytes[0], title_seen_, rows_);
    piece.page_open = title_seen_;
    piece.ends_page = false;
    piece.kept = 0;
    piece.filled = 0;
    switch (piece.kind) {
      case LineKind::separator:
        if (!holds_byte_) return;
        piece.ends_page = true;
        title_seen_ = false;
        rows_ = 0;
        holds_byte_ = false;
        return;
      case LineKind::title:
        piece.kept = first_bit_or(line_end | piece.space, piece.size);
        piece.filled = low_bits(piece.kept);
        title_seen_ = true;
        holds_byte_ = piece.kept > 0;
        return;
      case LineKind::row:
        piece.kept = std::min(piece.text_size, grid_columns);
        piece.filled = ~piece.space & low_bits(piece.kept);
        ++rows_;
        holds_byte_ |= piece.filled != 0;
        return;
      case LineKind::extra_row:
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

  std::uint64_t line_ = 1;        // of the next piece
  std::uint64_t line_start_ = 0;  // offset of the first byte of that line

  bool title_seen_ = false;
  int rows_ = 0;             // row lines taken into the open page
  bool holds_byte_ = false;  // the open page's record holds a byte
};

}  // namespace tolv
