// The page encoder: splits a page source into pieces and pages and writes their page records.
#include "encoder/page_encoder.h"

#include "encoder/page_encoder_detail.h"
#include "encoder/piece_scan.h"
#include "page_format.h"
#include "page_source.h"
#include "read_buffer.h"
#include "record_coding.h"

#include <algorithm>  // std::min
#include <bit>        // std::countr_zero, std::countl_zero
#include <cstdint>    // std::uint64_t
#include <cstring>    // std::memcpy
#include <memory>     // std::unique_ptr
#include <string_view>

namespace tolv {
namespace {

using detail::BlockIndex;

// Bytes move in large blocks: one read and one write for many pieces and records.
constexpr std::size_t input_block = 96 * 1024;
constexpr std::size_t output_block = 96 * 1024;
constexpr std::size_t message_block = 16 * 1024;

// Work past the end of the data without bounds checks: indexing runs to the end of a 64-byte
// chunk, a title is copied as a fixed 48 bytes, a run of cells as a fixed 40 bytes from any
// column of a row.
constexpr int title_copy = 48;
constexpr int cell_copy = 40;
constexpr std::size_t input_slack = 128;
constexpr std::size_t output_slack = 64;
static_assert(input_block % 64 == 0);
static_assert(grid_columns - 1 + cell_copy <= static_cast<int>(input_slack));
static_assert(title_copy <= static_cast<int>(input_slack));
static_assert(title_copy <= static_cast<int>(output_slack));
static_assert(cell_copy <= static_cast<int>(output_slack));

constexpr std::string_view title_prefix = "Tolvy Page: ";
constexpr std::string_view title_suffix = ".\n";
constexpr std::string_view too_many_lines = "Too many lines, ignored.\n";
constexpr std::size_t max_message = title_prefix.size() + title_copy + title_suffix.size();

constexpr std::uint64_t low_bits(int n) { return (std::uint64_t{1} << n) - 1; }

// The index of the lowest set bit of `mask`, or `none` when no bit is set.
constexpr int first_bit_or(std::uint64_t mask, int none) {
  return mask != 0 ? std::countr_zero(mask) : none;
}

// The bits of `bitmap` from bit `at` on: bit i of the result, for i up to 56, is bit at + i of
// the map. An unaligned 8-byte load at the byte that holds bit `at` gives them with one shift.
std::uint64_t bits_from(const std::uint64_t* bitmap, std::size_t at) {
  std::uint64_t bits;
  std::memcpy(&bits, reinterpret_cast<const unsigned char*>(bitmap) + at / 8, sizeof bits);
  if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap64(bits);
  return bits >> (at % 8);
}

// What the encoder needs of one piece; bit i of each mask stands for its byte i.
struct Piece {
  const unsigned char* bytes;  // spaces read 0x81: see BlockIndex
  int size;
  std::uint64_t line_end;  // CR, LF or NUL
  std::uint64_t space;
};

// The source as a run of pieces, read a block at a time and indexed as it comes in.
template <class Scan>
class PieceInput {
 public:
  explicit PieceInput(ByteSource& source)
      : raw_(source, input_block, input_slack),
        marked_(new unsigned char[input_block + input_slack]()),
        bits_(new std::uint64_t[3 * bitmap_words]()) {}

  // True while the piece at the read position is whole in the buffer: it starts 41 bytes or
  // more before the end of the data, or the source has ended.
  bool holds_whole_piece() const { return raw_.available() >= (raw_.at_end() ? 1 : piece_max); }

  // Reads until a whole piece is in or the source ends, and indexes the buffer; false on a read
  // error.
  bool refill() {
    if (!raw_.fill(piece_max)) return false;
    Scan::index(raw_.start(), raw_.size(), {marked_.get(), line_feed(), line_end(), space()});
    return true;
  }

  bool empty() const { return raw_.available() == 0; }

  // The next piece: through its line feed, at most 41 bytes.
  Piece next() const {
    const std::size_t pos = raw_.position();
    const int available = static_cast<int>(std::min<std::size_t>(raw_.available(), piece_max));
    const std::uint64_t line_feed_bits = bits_from(line_feed(), pos) & low_bits(available);
    const int size = first_bit_or(line_feed_bits, available - 1) + 1;
    return {marked_.get() + pos, size, bits_from(line_end(), pos), bits_from(space(), pos)};
  }

  void skip(int size) { raw_.skip(static_cast<std::size_t>(size)); }

 private:
  // A bitmap covers the block, its slack and one word more for bits_from(). Its words are kept
  // little-endian, so that its bytes can be read in order.
  static constexpr std::size_t bitmap_words = (input_block + input_slack) / 64 + 1;
  std::uint64_t* line_feed() const { return bits_.get(); }
  std::uint64_t* line_end() const { return bits_.get() + bitmap_words; }
  std::uint64_t* space() const { return bits_.get() + 2 * bitmap_words; }

  ReadBuffer raw_;
  std::unique_ptr<unsigned char[]> marked_;
  std::unique_ptr<std::uint64_t[]> bits_;
};

// The pages of the source, turned into records as their pieces come in.
class PageWriter {
 public:
  PageWriter(ByteSink& records, ByteSink& messages)
      : records_(records),
        messages_(messages),
        out_(new unsigned char[output_block + output_slack]),
        text_(new unsigned char[message_block]) {}

  void take_piece(const Piece& piece) {
    switch (line_kind(piece.bytes[0], title_seen_, rows_)) {
      case LineKind::separator:
        return separator_line();
      case LineKind::title:
        return title_line(piece);
      case LineKind::row:
        return row_line(piece);
      case LineKind::extra_row:
        return add_message(too_many_lines);
    }
  }

  // At the end of the source: the last page's record, then everything still buffered.
  bool finish() {
    if (has_content()) end_record();
    flush();
    return !failed_;
  }

  // True once a write of records failed; nothing is written after that.
  bool failed() const { return failed_; }

  void flush() {
    flush_records();
    flush_messages();
  }

  void flush_messages() {
    messages_.write(text_.get(), text_size_);
    text_size_ = 0;
  }

 private:
  bool has_content() const { return end_ != record_ + length_field_size; }

  // A separator ends the page if it has any byte; blank cells still waiting are dropped. A page
  // with no byte yet is not ended: what follows carries on as more rows of it.
  void separator_line() {
    blank_run_ = 0;
    if (!has_content()) return;
    end_record();
    title_seen_ = false;
    rows_ = 0;
  }

  // The title is the first word of the line: it ends at a space, CR, LF or NUL.
  void title_line(const Piece& piece) {
    const int size =
        first_bit_or((piece.line_end | piece.space) & low_bits(piece.size), piece.size);
    add_title_message(piece.bytes, size);
    std::memcpy(out_.get() + end_, piece.bytes, title_copy);
    end_ += static_cast<std::size_t>(size);
    mark_title(out_.get() + end_, static_cast<std::size_t>(size));
    title_seen_ = true;
  }

  // A row is the line up to its first CR, LF or NUL, padded with blanks to 39 columns. Blank
  // cells are counted, not written, until a character follows them.
  //
  // The write position lives in a local while the row is written: a store through a byte
  // pointer may alias any member, which would make the compiler reload and store it back
  // around every byte.
  void row_line(const Piece& piece) {
    ++rows_;
    const int text_size = first_bit_or(piece.line_end & low_bits(piece.size), piece.size);
    const std::uint64_t filled = ~piece.space & low_bits(std::min(text_size, grid_columns));
    if (filled == 0) {
      blank_run_ += grid_columns;
      return;
    }
    const int first = std::countr_zero(filled);
    const int stop = 64 - std::countl_zero(filled);  // just past the last character
    unsigned char* out = append_blank_run(out_.get() + end_, blank_run_ + first);

    // From the first character to the last, lone blanks already read 0x81 and go out with the
    // characters; each wider run of blanks folds into one skip code.
    const std::uint64_t gaps = ~filled & low_bits(stop) & ~low_bits(first);
    std::uint64_t wide = gaps & (gaps >> 1);  // blanks with another blank after them
    int column = first;
    while (wide != 0) {
      const int run_start = std::countr_zero(wide);
      const int run_stop = run_start + std::countr_zero(~(gaps >> run_start));
      out = append_cells(out, piece.bytes + column, run_start - column);
      *out++ = static_cast<unsigned char>(skip_base + (run_stop - run_start));
      column = run_stop;
      wide &= ~low_bits(run_stop);
    }
    out = append_cells(out, piece.bytes + column, stop - column);
    end_ = static_cast<std::size_t>(out - out_.get());
    blank_run_ = grid_columns - stop;
  }

  // Appends `count` cells, at most a row's worth, with one fixed-size copy.
  static unsigned char* append_cells(unsigned char* out, const unsigned char* cells, int count) {
    std::memcpy(out, cells, cell_copy);
    return out + count;
  }

  // Closes the record with its end mark and length field and starts the next one after it.
  void end_record() {
    record_ += close_record(out_.get() + record_, out_.get() + end_);
    if (output_block - record_ < max_record_size) flush_records();
    end_ = record_ + length_field_size;
  }

  void flush_records() {
    if (record_ > 0 && !failed_) failed_ = !records_.write(out_.get(), record_);
    record_ = 0;
  }

  void add_message(std::string_view text) {
    make_room_for_message();
    append_text(text);
  }

  // "Tolvy Page: TITLE.\n", the title copied as a fixed 48 bytes like in the record.
  void add_title_message(const unsigned char* title, int size) {
    make_room_for_message();
    append_text(title_prefix);
    std::memcpy(text_.get() + text_size_, title, title_copy);
    text_size_ += static_cast<std::size_t>(size);
    append_text(title_suffix);
  }

  void make_room_for_message() {
    if (message_block - text_size_ < max_message) flush_messages();
  }

  void append_text(std::string_view text) {
    std::memcpy(text_.get() + text_size_, text.data(), text.size());
    text_size_ += text.size();
  }

  ByteSink& records_;
  ByteSink& messages_;

  // Finished records from the buffer's start to record_; the current one from record_ to end_,
  // its first two bytes kept for the length field.
  std::unique_ptr<unsigned char[]> out_;
  std::size_t record_ = 0;
  std::size_t end_ = length_field_size;
  bool failed_ = false;

  bool title_seen_ = false;
  int blank_run_ = 0;  // blank cells met since the last character, not yet written
  int rows_ = 0;       // row lines taken into the current page

  std::unique_ptr<unsigned char[]> text_;
  std::size_t text_size_ = 0;
};

template <class Scan>
EncodeResult encode_with(ByteSource& source, ByteSink& records, ByteSink& messages) {
  PieceInput<Scan> input(source);
  PageWriter pages(records, messages);
  for (;;) {
    pages.flush_messages();  // show progress before a read that may wait
    if (pages.failed()) return EncodeResult::write_failed;
    if (!input.refill()) {
      pages.flush();
      return EncodeResult::read_failed;
    }
    if (input.empty()) break;
    while (input.holds_whole_piece()) {
      const Piece piece = input.next();
      pages.take_piece(piece);
      input.skip(piece.size);
    }
  }
  return pages.finish() ? EncodeResult::ok : EncodeResult::write_failed;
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
