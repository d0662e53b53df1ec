// PageWriter: the pages of a page source turned into records as the source reader's pieces come
// in, with what happens on the way told to its hooks. encode_pages() runs it on the kernels that
// read through the block index.
#pragma once

#include "encoder/read_back.h"
#include "encoder/record_output.h"
#include "encoder/row_coding.h"
#include "record_coding.h"
#include "source/block_index.h"
#include "source/source_reader.h"
#include "tolv/format.h"
#include "tolv/pack.h"
#include "tolv/streams.h"

#include <algorithm>  // std::max
#include <optional>

namespace tolv::detail {

// The reader whose pieces the page writer of `kernel` takes: with the marked copy where its row
// coder reads one.
template <Kernel kernel, Classes classes>
using PageReaderFor = SourceReader<ScanFor<kernel>, classes, RowCoderFor<kernel>::needs_marked>;

// The pages of the source, turned into records as their pieces come in; `Rows` codes the rows,
// and `Hooks` is told of each title (titled), each row dropped (dropped) and each record as it is
// closed, before it is gathered for writing (closed).
template <class Rows, class Hooks>
class PageWriter {
  static constexpr std::size_t title_copy = RecordOutput<Hooks>::title_copy;

 public:
  // How far past a piece's first byte the writer reads, which the reader must allow.
  static constexpr std::size_t reads_from_piece = std::max(title_copy, Rows::reads_from_piece);

  PageWriter(ByteSink& records, Hooks hooks)
      : records_(records, std::max(Rows::store_margin, title_copy), hooks), hooks_(hooks) {
    end_ = records_.start_record();
  }

  // Takes every piece that `reader` has at hand. The write position and the blank run live in
  // locals meanwhile: a store through a byte pointer may alias any member, which would make the
  // compiler reload and store them around every byte.
  template <class Reader>
  void take_pieces(Reader& reader) {
    static_assert(Reader::piece_view >= reads_from_piece, "the writer reads past the view");
    static_assert(Reader::makes_marked_copy || !Rows::needs_marked,
                  "the row coder reads a marked copy that the reader does not make");
    unsigned char* end = end_;
    int blank_run = blank_run_;
    reader.for_each_piece([&](const SourcePiece& piece) { end = take(end, blank_run, piece); });
    end_ = end;
    blank_run_ = blank_run;
  }

  // At the end of the source: the last page's record, if it holds a byte, then everything still
  // gathered. False if writing records failed.
  bool finish(bool page_holds_byte) {
    if (page_holds_byte) end_ = records_.end_record(end_, page_);
    flush_finished();
    return !failed();
  }

  // Writes out the records finished so far; the record being built stays in the making.
  void flush_finished() { end_ = records_.flush_finished(end_); }

  // True once a write of records failed; nothing is written after that.
  bool failed() const { return records_.failed(); }

 private:
  // Takes `piece` into the record that ends at `end` so far, with `blank_run` blank cells
  // waiting; returns the new end.
  unsigned char* take(unsigned char* end, int& blank_run, const SourcePiece& piece) {
    switch (piece.kind) {
      case LineKind::row:
        if ((piece.filled & piece.high) != 0) [[unlikely]] {
          page_.note_high(piece.bytes, piece.filled & piece.high, piece.place());
        }
        return Rows::code_row(end, cells_of(piece), blank_run);
      case LineKind::separator:  // blank cells still waiting are dropped
        blank_run = 0;
        return piece.ends_page ? records_.end_record(end, page_) : end;
      case LineKind::title:
        return title_line(end, piece);
      case LineKind::extra_row:
        hooks_.dropped(RowDropped{piece.record, piece.place(), piece.row});
        return end;
    }
    return end;
  }

  // Appends the title at `end`, and returns the new end.
  unsigned char* title_line(unsigned char* end, const SourcePiece& piece) {
    return records_.title(end, piece.bytes, static_cast<std::size_t>(piece.kept),
                          piece.filled & piece.high, piece.place(), piece.record, page_);
  }

  RecordOutput<Hooks> records_;
  unsigned char* end_;  // just past the last byte so far of the record being built
  int blank_run_ = 0;   // blank cells met since the last character, not yet written
  PageNotes page_;
  Hooks hooks_;
};

// A source read through the block index of `kernel` for `classes`, its records written by the
// page writer: the loop's parts in one.
template <Kernel kernel, Classes classes, class Hooks>
class IndexedPages {
 public:
  IndexedPages(ByteSource& source, ByteSink& records, Hooks hooks)
      : reader_(source), pages_(records, hooks) {}

  // Reads until a whole piece is at hand or the source has ended; false when reading failed.
  bool refill() { return reader_.refill(); }
  bool at_end() const { return reader_.at_end(); }

  // Takes every piece at hand.
  void take_pieces() { pages_.take_pieces(reader_); }

  // At the end of the source: the last page's record, then everything still gathered. False if
  // writing records failed.
  bool finish() { return pages_.finish(reader_.page_holds_byte()); }
  void flush_finished() { pages_.flush_finished(); }
  bool failed() const { return pages_.failed(); }

 private:
  PageReaderFor<kernel, classes> reader_;
  PageWriter<RowCoderFor<kernel>, Hooks> pages_;
};

}  // namespace tolv::detail
