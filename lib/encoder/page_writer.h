// PageWriter: the pages of a page source turned into records as the source reader's pieces come
// in. encode_pages() runs it; tolvcheck's report runs it beside the checker.
#pragma once

#include "buffered_sink.h"
#include "decoder/record.h"
#include "encoder/read_back.h"
#include "encoder/row_coding.h"
#include "page_format.h"
#include "record_coding.h"
#include "source/block_index.h"
#include "source/source_reader.h"

#include <algorithm>  // std::max
#include <cstring>    // std::memcpy
#include <string_view>

namespace tolv::detail {

// The reader whose pieces the page writer of `kernel` takes: with the marked copy where its row
// coder reads one.
template <Kernel kernel, Classes classes>
using PageReaderFor = SourceReader<ScanFor<kernel>, classes, RowCoderFor<kernel>::needs_marked>;

// Called with each record as it is closed, before it is gathered for writing.
struct NoRecordHook {
  void operator()(const unsigned char*, std::size_t) const {}
};

// Called with each piece before the writer takes it.
struct NoPieceHook {
  void operator()(const SourcePiece&) const {}
};

// The pages of the source, turned into records as their pieces come in; `Rows` codes the rows.
template <class Rows, class OnRecord = NoRecordHook>
class PageWriter {
  // Records and messages leave in large blocks: one write for many of them.
  static constexpr std::size_t output_block = 96 * 1024;
  static constexpr std::size_t message_block = 16 * 1024;

  static constexpr std::string_view title_prefix = "Tolvy Page: ";
  static constexpr std::string_view title_suffix = ".\n";
  static constexpr std::string_view too_many_lines = "Too many lines, ignored.\n";

  // A title is copied as a fixed 48 bytes, into the record and into its message, whatever its
  // size.
  static constexpr std::size_t title_copy = 48;
  static_assert(title_copy >= max_title_size);
  static constexpr std::size_t max_message = title_prefix.size() + title_copy + title_suffix.size();

 public:
  // How far past a piece's first byte the writer reads, which the reader must allow.
  static constexpr std::size_t reads_from_piece = std::max(title_copy, Rows::reads_from_piece);

  PageWriter(ByteSink& records, ByteSink& messages, ReadBackSink& read_back,
             OnRecord on_record = {})
      : records_(records, output_block, std::max(Rows::store_margin, title_copy)),
        messages_(messages, message_block),
        read_back_(read_back),
        on_record_(on_record) {
    end_ = start_record();
  }

  // Takes every piece that `reader` has at hand, calling before(piece) ahead of each. The write
  // position and the blank run live in locals meanwhile: a store through a byte pointer may alias
  // any member, which would make the compiler reload and store them around every byte.
  template <class Reader, class Before = NoPieceHook>
  void take_pieces(Reader& reader, Before&& before = {}) {
    static_assert(Reader::piece_view >= reads_from_piece, "the writer reads past the view");
    static_assert(Reader::makes_marked_copy || !Rows::needs_marked,
                  "the row coder reads a marked copy that the reader does not make");
    unsigned char* end = end_;
    int blank_run = blank_run_;
    reader.for_each_piece([&](const SourcePiece& piece) {
      before(piece);
      end = take(end, blank_run, piece);
    });
    end_ = end;
    blank_run_ = blank_run;
  }

  // At the end of the source: the last page's record, if it holds a byte, then everything still
  // gathered. False if writing records failed.
  bool finish(bool page_holds_byte) {
    if (page_holds_byte) end_ = end_record(end_);
    flush_finished();
    return !failed();
  }

  // Writes out the records finished so far, and the messages; the record being built stays in
  // the making.
  void flush_finished() {
    const auto open = static_cast<std::size_t>(end_ - record_);
    unsigned char kept[max_record_size];
    std::memcpy(kept, record_, open);
    records_.commit(record_);
    records_.flush();
    end_ = start_record() - length_field_size;
    std::memcpy(end_, kept, open);
    end_ += open;
    flush_messages();
  }

  // True once a write of records failed; nothing is written after that.
  bool failed() const { return records_.failed(); }

  // Messages are a report, not the job: a failure to write them is not the encoder's.
  void flush_messages() { messages_.flush(); }

 private:
  // Takes `piece` into the record that ends at `end` so far, with `blank_run` blank cells
  // waiting; returns the new end.
  unsigned char* take(unsigned char* end, int& blank_run, const SourcePiece& piece) {
    switch (piece.kind) {
      case LineKind::row:
        if ((piece.filled & piece.high) != 0) [[unlikely]] {
          note_high(piece, piece.filled & piece.high);
        }
        return Rows::code_row(end, cells_of(piece), blank_run);
      case LineKind::separator:  // blank cells still waiting are dropped
        blank_run = 0;
        return piece.ends_page ? end_record(end) : end;
      case LineKind::title:
        return title_line(end, piece);
      case LineKind::extra_row:
        messages_.append(too_many_lines);
        return end;
    }
    return end;
  }

  // Appends the title at `end`, and returns the new end.
  unsigned char* title_line(unsigned char* end, const SourcePiece& piece) {
    const auto size = static_cast<std::size_t>(piece.kept);
    add_title_message(piece.bytes, size);
    page_ = {piece.line, piece.column, size};
    if ((piece.filled & piece.high) != 0) note_high(piece, piece.filled & piece.high);
    std::memcpy(end, piece.bytes, title_copy);
    end += size;
    mark_title(end, size);
    return end;
  }

  // The first byte of the page that a reader will not read as it was written.
  void note_high(const SourcePiece& piece, std::uint64_t high) {
    if (page_.high) return;
    const int at = std::countr_zero(high);
    page_.high = true;
    page_.high_line = piece.line;
    page_.high_column = piece.column + static_cast<std::uint64_t>(at);
    page_.high_byte = piece.bytes[at];
  }

  // Room for the longest record at the end of the gathered ones; returns where its title goes,
  // after its length field.
  unsigned char* start_record() {
    record_ = records_.reserve<max_record_size>();
    return record_ + length_field_size;
  }

  // Closes the record that ends at `end` with its end mark and length field, and starts the next
  // one after it.
  unsigned char* end_record(unsigned char* end) {
    const std::size_t size = close_record(record_, end);
    ++records_closed_;
    check_read_back(size);
    on_record_(static_cast<const unsigned char*>(record_), size);
    records_.commit(record_ + size);
    return start_record();
  }

  // Tells read_back_ where the record just closed will not read back as written.
  void check_read_back(std::size_t size) {
    if (page_.title_size == 0) {
      const unsigned char* content = record_ + length_field_size;
      const std::size_t misread = title_size_of(content, size - length_field_size - 1);
      if (misread > 0) {
        read_back_.found({ReadBackKind::misread_title, records_closed_, page_.title_line,
                          page_.title_column, content[misread - 1],
                          length_field_size + misread - 1});
        return;
      }
    }
    if (page_.high) {
      read_back_.found({ReadBackKind::high_byte, records_closed_, page_.high_line,
                        page_.high_column, page_.high_byte, 0});
    }
  }

  // "Tolvy Page: TITLE.\n", the title copied as a fixed 48 bytes as in the record.
  void add_title_message(const unsigned char* title, std::size_t size) {
    unsigned char* text = messages_.reserve<max_message>();
    std::memcpy(text, title_prefix.data(), title_prefix.size());
    text += title_prefix.size();
    std::memcpy(text, title, title_copy);
    text += size;
    std::memcpy(text, title_suffix.data(), title_suffix.size());
    messages_.commit(text + title_suffix.size());
  }

  // What the page being built needs to be told about, once its record is closed.
  struct PageNotes {
    std::uint64_t title_line = 0;
    std::uint64_t title_column = 0;
    std::size_t title_size = 0;
    bool high = false;  // a byte of 0x80 or above is kept: the first one
    std::uint64_t high_line = 0;
    std::uint64_t high_column = 0;
    unsigned char high_byte = 0;
  };

  BufferedSink records_;
  unsigned char* record_;  // the record being built, in records_: its length field
  unsigned char* end_;     // just past its last byte so far
  int blank_run_ = 0;      // blank cells met since the last character, not yet written
  PageNotes page_;
  std::uint64_t records_closed_ = 0;

  BufferedSink messages_;
  ReadBackSink& read_back_;
  OnRecord on_record_;
};

}  // namespace tolv::detail
