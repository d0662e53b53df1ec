// PageWriter: the pages of a page source turned into records as the source reader's pieces come
// in. encode_pages() runs it; tolvcheck's report runs it beside the checker.
#pragma once

#include "buffered_sink.h"
#include "page_format.h"
#include "record_coding.h"
#include "source/source_reader.h"

#include <algorithm>  // std::max
#include <cstring>    // std::memcpy
#include <string_view>

namespace tolv::detail {

// The pages of the source, turned into records as their pieces come in; `Rows` codes the rows.
template <class Rows>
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

  PageWriter(ByteSink& records, ByteSink& messages)
      : records_(records, output_block, Rows::store_margin), messages_(messages, message_block) {
    end_ = start_record();
  }

  // Takes every piece that `reader` has at hand. The write position and the blank run live in
  // locals meanwhile: a store through a byte pointer may alias any member, which would make the
  // compiler reload and store them around every byte.
  template <class Reader>
  void take_pieces(Reader& reader) {
    unsigned char* end = end_;
    int blank_run = blank_run_;
    reader.for_each_piece([&](const SourcePiece& piece) { end = take(end, blank_run, piece); });
    end_ = end;
    blank_run_ = blank_run;
  }

  // Takes one piece.
  void take_piece(const SourcePiece& piece) { end_ = take(end_, blank_run_, piece); }

  // At the end of the source: the last page's record, if it holds a byte, then everything still
  // gathered.
  bool finish(bool page_holds_byte) {
    if (page_holds_byte) end_ = end_record(end_);
    flush();
    return !failed();
  }

  // True once a write of records failed; nothing is written after that.
  bool failed() const { return records_.failed(); }

  void flush() {
    records_.flush();
    flush_messages();
  }

  // Messages are a report, not the job: a failure to write them is not the encoder's.
  void flush_messages() { messages_.flush(); }

 private:
  // Takes `piece` into the record that ends at `end` so far, with `blank_run` blank cells
  // waiting; returns the new end.
  unsigned char* take(unsigned char* end, int& blank_run, const SourcePiece& piece) {
    switch (piece.kind) {
      case LineKind::row:
        return Rows::code_row(end, piece, blank_run);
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
    std::memcpy(end, piece.bytes, title_copy);
    end += size;
    mark_title(end, size);
    return end;
  }

  // Room for the longest record at the end of the gathered ones; returns where its title goes,
  // after its length field.
  unsigned char* start_record() {
    records_.reserve(max_record_size);
    record_ = records_.end();
    return record_ + length_field_size;
  }

  // Closes the record that ends at `end` with its end mark and length field, and starts the next
  // one after it.
  unsigned char* end_record(unsigned char* end) {
    records_.set_end(record_ + close_record(record_, end));
    return start_record();
  }

  // "Tolvy Page: TITLE.\n", the title copied as a fixed 48 bytes as in the record.
  void add_title_message(const unsigned char* title, std::size_t size) {
    messages_.reserve(max_message);
    unsigned char* text = messages_.end();
    std::memcpy(text, title_prefix.data(), title_prefix.size());
    text += title_prefix.size();
    std::memcpy(text, title, title_copy);
    text += size;
    std::memcpy(text, title_suffix.data(), title_suffix.size());
    messages_.set_end(text + title_suffix.size());
  }

  BufferedSink records_;
  unsigned char* record_;  // the record being built, in records_: its length field
  unsigned char* end_;     // just past its last byte so far
  int blank_run_ = 0;      // blank cells met since the last character, not yet written

  BufferedSink messages_;
};

}  // namespace tolv::detail
