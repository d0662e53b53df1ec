// The page encoder: turns the pieces of a page source into page records.
#include "encoder/page_encoder.h"

#include "bits.h"
#include "buffered_sink.h"
#include "encoder/page_encoder_detail.h"
#include "page_format.h"
#include "record_coding.h"
#include "source/source_reader.h"

#include <bit>      // std::countr_zero, std::countl_zero
#include <cstdint>  // std::uint64_t
#include <cstring>  // std::memcpy
#include <string_view>

namespace tolv {
namespace {

// Records and messages leave in large blocks: one write for many of them.
constexpr std::size_t output_block = 96 * 1024;
constexpr std::size_t message_block = 16 * 1024;

constexpr std::string_view title_prefix = "Tolvy Page: ";
constexpr std::string_view title_suffix = ".\n";
constexpr std::string_view too_many_lines = "Too many lines, ignored.\n";

// A title is copied as a fixed 48 bytes, into the record and into its message, whatever its size.
constexpr std::size_t title_copy = 48;
static_assert(title_copy >= max_title_size);
constexpr std::size_t max_message = title_prefix.size() + title_copy + title_suffix.size();

// Cells are copied as a fixed 40 bytes from any column of a row, whatever their number: up to 40
// bytes past the end of a record may be written.
constexpr std::size_t cell_copy = 40;
static_assert(cell_copy >= grid_columns);

// The pages of the source, turned into records as their pieces come in.
class PageWriter {
 public:
  PageWriter(ByteSink& records, ByteSink& messages)
      : records_(records, output_block, cell_copy), messages_(messages, message_block) {
    start_record();
  }

  void take_piece(const SourcePiece& piece) {
    switch (piece.kind) {
      case LineKind::separator:
        return separator_line(piece);
      case LineKind::title:
        return title_line(piece);
      case LineKind::row:
        return row_line(piece);
      case LineKind::extra_row:
        return messages_.append(too_many_lines);
    }
  }

  // At the end of the source: the last page's record, if it holds a byte, then everything still
  // gathered.
  bool finish(bool page_holds_byte) {
    if (page_holds_byte) end_record();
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
  // A separator drops the blank cells still waiting to be written, and ends the page if it holds
  // a byte.
  void separator_line(const SourcePiece& piece) {
    blank_run_ = 0;
    if (piece.ends_page) end_record();
  }

  void title_line(const SourcePiece& piece) {
    const auto size = static_cast<std::size_t>(piece.kept);
    add_title_message(piece.marked, size);
    std::memcpy(end_, piece.marked, title_copy);
    end_ += size;
    mark_title(end_, size);
  }

  // A row is its kept cells, padded with blanks to 39 columns. Blank cells are counted, not
  // written, until a character follows them.
  //
  // The write position lives in a local while the row is written: a store through a byte pointer
  // may alias any member, which would make the compiler reload and store it back around every
  // byte.
  void row_line(const SourcePiece& piece) {
    const std::uint64_t filled = piece.filled;
    if (filled == 0) {
      blank_run_ += grid_columns;
      return;
    }
    const int first = std::countr_zero(filled);
    const int stop = 64 - std::countl_zero(filled);  // just past the last character
    unsigned char* out = append_blank_run(end_, blank_run_ + first);

    // From the first character to the last, lone blanks already read 0x81 and go out with the
    // characters; each wider run of blanks folds into one skip code.
    const std::uint64_t gaps = ~filled & low_bits(stop) & ~low_bits(first);
    std::uint64_t wide = gaps & (gaps >> 1);  // blanks with another blank after them
    int column = first;
    while (wide != 0) {
      const int run_start = std::countr_zero(wide);
      const int run_stop = run_start + std::countr_zero(~(gaps >> run_start));
      out = append_cells(out, piece.marked + column, run_start - column);
      *out++ = static_cast<unsigned char>(skip_base + (run_stop - run_start));
      column = run_stop;
      wide &= ~low_bits(run_stop);
    }
    end_ = append_cells(out, piece.marked + column, stop - column);
    blank_run_ = grid_columns - stop;
  }

  // Appends `count` cells, at most a row's worth, with one fixed-size copy.
  static unsigned char* append_cells(unsigned char* out, const unsigned char* cells, int count) {
    std::memcpy(out, cells, cell_copy);
    return out + count;
  }

  // Room for the longest record at the end of the gathered ones, its length field kept.
  void start_record() {
    records_.reserve(max_record_size);
    record_ = records_.end();
    end_ = record_ + length_field_size;
  }

  // Closes the record with its end mark and length field, and starts the next one after it.
  void end_record() {
    records_.set_end(record_ + close_record(record_, end_));
    start_record();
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

template <class Scan>
EncodeResult encode_with(ByteSource& source, ByteSink& records, ByteSink& messages) {
  static_assert(title_copy <= SourceReader<Scan>::piece_view);
  static_assert(grid_columns - 1 + cell_copy <= SourceReader<Scan>::piece_view);
  SourceReader<Scan> reader(source);
  PageWriter pages(records, messages);
  for (;;) {
    pages.flush_messages();  // show progress before a read that may wait
    if (pages.failed()) return EncodeResult::write_failed;
    if (!reader.refill()) {
      pages.flush();
      return EncodeResult::read_failed;
    }
    if (reader.at_end()) break;
    SourcePiece piece;
    while (reader.next(piece)) pages.take_piece(piece);
  }
  return pages.finish(reader.page_holds_byte()) ? EncodeResult::ok : EncodeResult::write_failed;
}

}  // namespace

namespace detail {

EncodeResult encode_pages_using(ScanPath path, ByteSource& source, ByteSink& records,
                                ByteSink& messages) {
#if defined(__SSE2__)
  if (path == ScanPath::sse2) return encode_with<Sse2Scan>(source, records, messages);
#endif
  (void)path;
  return encode_with<PortableScan>(source, records, messages);
}

}  // namespace detail

EncodeResult encode_pages(ByteSource& source, ByteSink& records, ByteSink& messages) {
  return detail::encode_pages_using(detail::ScanPath::sse2, source, records, messages);
}

}  // namespace tolv
