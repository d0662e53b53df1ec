// KeptPage: the page being checked as its record keeps it, its title and cells, with what the
// record does not show (PageNotes). The cells are as the record reads back: a blank run waiting
// at a separator is dropped, and the rows after it move up. Its record is coded only where it may
// read back otherwise than written: where its title is empty, or it keeps a byte of 0x80 or above.
#pragma once

#include "encoder/read_back.h"
#include "record_coding.h"
#include "source/source_reader.h"
#include "tolv/format.h"
#include "tolv/pack.h"

#include <algorithm>  // std::max
#include <array>
#include <bit>      // std::countl_zero
#include <cstddef>  // std::size_t
#include <cstring>  // std::memcpy, std::memset

namespace tolv {

class KeptPage {
  static constexpr auto columns = static_cast<std::size_t>(grid_columns);

  // Byte j of the window that starts at `kept_window + columns - kept` is 0xFF where j < kept:
  // which bytes of a row are kept, in memory order, found without a branch.
  static constexpr std::array<unsigned char, 2 * columns> kept_window = [] {
    std::array<unsigned char, 2 * columns> window{};
    for (std::size_t j = 0; j < columns; ++j) window[j] = 0xFF;
    return window;
  }();

  // Sixteen bytes, as compilers' vector types hold them: SSE2 on any x86-64, NEON on ARM, and
  // plain words where a machine has neither.
  using Bytes16 = unsigned char __attribute__((vector_size(16)));

  // The sixteen bytes at `bytes` as cells at `to`, those where `kept` is 0xFF kept, the others
  // blank.
  static void put_cells(unsigned char* to, const unsigned char* bytes, const unsigned char* kept) {
    Bytes16 cells;
    Bytes16 mask;
    Bytes16 blanks;
    std::memcpy(&cells, bytes, sizeof cells);
    std::memcpy(&mask, kept, sizeof mask);
    std::memset(&blanks, blank_cell, sizeof blanks);
    cells = (cells & mask) | (blanks & ~mask);
    std::memcpy(to, &cells, sizeof cells);
  }

 public:
  // A title line starts the page of its record, whose cells are blank but for its rows'.
  void title(const SourcePiece& piece) {
    notes_ = PageNotes{};
    notes_.record = piece.record;
    notes_.title = piece.place();
    notes_.title_size = static_cast<std::size_t>(piece.kept);
    notes_.note_high(piece.bytes, piece.filled & piece.high, piece.place());
    page_.title_size = notes_.title_size;
    std::memcpy(page_.title, piece.bytes, notes_.title_size);
    next_ = 0;
    after_last_ = 0;
    written_ = 0;
  }

  // A row's cells, from the next cell on: the text it keeps, up to 39 columns, where a space is a
  // blank cell as it is in a page; the cells after it blank. 39 bytes are read, whatever the
  // piece's size: a reader lets more than that be read from a piece's first byte.
  void row(const SourcePiece& piece) {
    notes_.note_high(piece.bytes, piece.filled & piece.high, piece.place());
    unsigned char* const cells = page_.cells + next_;
    const unsigned char* const bytes = piece.bytes;
    const unsigned char* const kept =
        kept_window.data() + columns - static_cast<std::size_t>(piece.kept);
    // Sixteen cells at a time, the last sixteen overlapping the second: no store is read back.
    put_cells(cells, bytes, kept);
    put_cells(cells + 16, bytes + 16, kept + 16);
    put_cells(cells + columns - 16, bytes + columns - 16, kept + columns - 16);
    // Blank rows come irregularly: masks, not a branch that the predictor would miss. The last
    // character's column is counted from a mask that can't be 0, which takes no test for 0.
    const std::size_t text_end =
        next_ + static_cast<std::size_t>(64 - std::countl_zero(piece.filled | 1));
    const std::size_t holds_text = std::size_t{0} - std::size_t{piece.filled != 0};
    after_last_ = (text_end & holds_text) | (after_last_ & ~holds_text);
    next_ += columns;
    written_ = std::max(written_, next_);
  }

  // A separator that does not end the page drops the blank cells since its last character: the
  // next row's cells follow that character.
  void separator() { next_ = after_last_; }

  // The page's record, closed, with how it reads back; valid until the next title.
  RecordClosed close() {
    std::memset(page_.cells + written_, blank_cell, sizeof page_.cells - written_);
    RecordClosed closed{notes_.record, nullptr, 0, nullptr, nullptr, &page_};
    if (reads_as_written(notes_)) return closed;
    closed.bytes = record_;
    closed.size = code_page(page_, record_);
    read_ = read_back_of(record_, closed.size, notes_);
    closed.issue = read_.first ? &*read_.first : nullptr;
    closed.misread_title = read_.misread_title ? &*read_.misread_title : nullptr;
    return closed;
  }

 private:
  Page page_{};
  PageNotes notes_;
  unsigned char record_[max_record_size];
  ReadBack read_;
  // Where the next row's cells go, and the cell just past the last character: the cells between
  // are a blank run still waiting, which a separator drops. 24 rows of 39 fit whatever drops.
  std::size_t next_ = 0;
  std::size_t after_last_ = 0;
  std::size_t written_ = 0;  // the cells from here on are blank once the page is closed
};

}  // namespace tolv
