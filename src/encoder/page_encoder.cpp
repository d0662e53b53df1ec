// The page encoder: splits a page source into pieces and pages and writes their page records.
#include "encoder/page_encoder.h"

#include "encoder/page_encoder_detail.h"
#include "encoder/page_format.h"
#include "encoder/piece_scan.h"

#include <algorithm>  // std::min
#include <bit>        // std::countr_zero
#include <cstdint>    // std::uint64_t
#include <cstring>    // std::memcpy, std::memmove
#include <memory>     // std::unique_ptr
#include <string_view>

namespace tolv {
namespace {

using detail::piece_max;
using detail::PieceScan;

// A line whose first byte is a backtick separates pages.
constexpr unsigned char separator_mark = '`';

// Bytes move in large blocks: one read and one write for many pieces and records.
constexpr std::size_t input_block = 128 * 1024;
constexpr std::size_t output_block = 128 * 1024;
constexpr std::size_t message_block = 16 * 1024;

// Work past the end of the data without bounds checks: a scan reads 48 bytes from a piece's
// start, and a run of cells is copied as a fixed 40 bytes from any column of a row.
constexpr int cell_copy = 40;
constexpr std::size_t input_slack = 128;
constexpr std::size_t output_slack = 64;
constexpr std::size_t max_message = 64;
static_assert(detail::scan_window <= input_slack);
static_assert(grid_columns - 1 + cell_copy <= static_cast<int>(input_slack));
static_assert(cell_copy <= static_cast<int>(output_slack));
static_assert(max_title_size <= static_cast<int>(output_slack));

constexpr std::uint64_t low_bits(int n) { return (std::uint64_t{1} << n) - 1; }

// The index of the lowest set bit of `mask`, or `none` when no bit is set.
constexpr int first_bit_or(std::uint64_t mask, int none) {
  return mask != 0 ? std::countr_zero(mask) : none;
}

// The source as a run of pieces; holds at least one whole piece unless the source has ended.
class PieceInput {
 public:
  explicit PieceInput(ByteSource& source)
      : source_(source), buffer_(new unsigned char[input_block + input_slack]()) {}

  // True while a whole piece may not yet be in the buffer.
  bool needs_refill() const { return !at_end_ && end_ - pos_ < piece_max; }

  // Moves what is left to the front and reads until a whole piece is in; false on a read error.
  bool refill() {
    std::memmove(buffer_.get(), buffer_.get() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    while (!at_end_ && end_ < piece_max) {
      const std::ptrdiff_t got = source_.read(buffer_.get() + end_, input_block - end_);
      if (got < 0) return false;
      at_end_ = got == 0;
      end_ += static_cast<std::size_t>(got);
    }
    return true;
  }

  bool empty() const { return pos_ == end_; }
  const unsigned char* next() const { return buffer_.get() + pos_; }

  // The size of the piece at next(): through its line feed, at most 41 bytes.
  int piece_size(const PieceScan& scan) const {
    const int available = static_cast<int>(std::min<std::size_t>(end_ - pos_, piece_max));
    return first_bit_or(scan.line_feed & low_bits(available), available - 1) + 1;
  }

  void skip(int size) { pos_ += static_cast<std::size_t>(size); }

 private:
  ByteSource& source_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
};

// The pages of the source, turned into records as their pieces come in.
class PageWriter {
 public:
  PageWriter(ByteSink& records, ByteSink& messages)
      : records_(records),
        messages_(messages),
        out_(new unsigned char[output_block + output_slack]),
        text_(new char[message_block]) {}

  void take_piece(const unsigned char* piece, int size, const PieceScan& scan) {
    if (piece[0] == separator_mark) return separator_line();
    if (!title_seen_) return title_line(piece, size, scan);
    row_line(piece, size, scan);
  }

  // At the end of the source: the last page's record, then everything still buffered.
  bool finish() {
    if (has_content()) end_record();
    flush();
    return !failed_;
  }

  bool failed() const { return failed_; }

  void flush() {
    flush_records();
    flush_messages();
  }

  void flush_messages() {
    messages_.write(reinterpret_cast<const unsigned char*>(text_.get()), text_size_);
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
  void title_line(const unsigned char* piece, int size, const PieceScan& scan) {
    const int title_size = first_bit_or((scan.line_end | scan.space) & low_bits(size), size);
    const std::string_view title(reinterpret_cast<const char*>(piece), title_size);
    add_message("Tolvy Page: ", title, ".\n");
    std::memcpy(out_.get() + end_, piece, max_title_size);
    end_ += title_size;
    if (title_size > 0) out_[end_ - 1] |= title_mark;
    title_seen_ = true;
  }

  // A row is the line up to its first CR, LF or NUL, padded with blanks to 39 columns. Blank
  // cells are counted, not written, until a character follows them.
  void row_line(const unsigned char* piece, int size, const PieceScan& scan) {
    if (rows_ >= grid_rows) return add_message("Too many lines, ignored.\n", "", "");
    const int text_size = first_bit_or(scan.line_end & low_bits(size), size);
    const int cells = std::min(text_size, grid_columns);
    std::uint64_t filled = ~scan.space & low_bits(cells);
    int column = 0;
    while (filled != 0) {
      const int start = std::countr_zero(filled);
      const int run = std::countr_zero(~(filled >> start));
      blank_run_ += start - column;
      append_blank_run();
      std::memcpy(out_.get() + end_, piece + start, cell_copy);
      end_ += run;
      column = start + run;
      filled &= ~low_bits(column);
    }
    blank_run_ += grid_columns - column;
    ++rows_;
  }

  // A run of n blank cells is written as 0xFE for each whole 126, then 0x80 + the rest.
  void append_blank_run() {
    if (blank_run_ == 0) return;
    for (; blank_run_ > max_skip; blank_run_ -= max_skip) out_[end_++] = skip_base + max_skip;
    out_[end_++] = static_cast<unsigned char>(skip_base + blank_run_);
    blank_run_ = 0;
  }

  // Closes the record with its end mark and length field and starts the next one after it.
  void end_record() {
    out_[end_++] = end_mark;
    const std::size_t size = end_ - record_;
    out_[record_] = static_cast<unsigned char>(size & 0xFF);
    out_[record_ + 1] = static_cast<unsigned char>(size >> 8);
    record_ = end_;
    if (output_block - record_ < max_record_size) flush_records();
    end_ = record_ + length_field_size;
  }

  void flush_records() {
    if (record_ > 0 && !failed_) failed_ = !records_.write(out_.get(), record_);
    record_ = 0;
  }

  void add_message(std::string_view a, std::string_view b, std::string_view c) {
    if (message_block - text_size_ < max_message) flush_messages();
    for (std::string_view part : {a, b, c}) {
      std::memcpy(text_.get() + text_size_, part.data(), part.size());
      text_size_ += part.size();
    }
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

  std::unique_ptr<char[]> text_;
  std::size_t text_size_ = 0;
};

template <PieceScan (*scan)(const unsigned char*)>
EncodeResult encode_with(ByteSource& source, ByteSink& records, ByteSink& messages) {
  PieceInput input(source);
  PageWriter pages(records, messages);
  for (;;) {
    if (input.needs_refill()) {
      pages.flush_messages();  // show progress before a read that may wait
      if (!input.refill()) {
        pages.flush();
        return EncodeResult::read_failed;
      }
    }
    if (input.empty()) break;
    const PieceScan found = scan(input.next());
    const int size = input.piece_size(found);
    pages.take_piece(input.next(), size, found);
    input.skip(size);
    if (pages.failed()) {
      pages.flush_messages();
      return EncodeResult::write_failed;
    }
  }
  return pages.finish() ? EncodeResult::ok : EncodeResult::write_failed;
}

}  // namespace

namespace detail {

EncodeResult encode_pages_using(ScanPath path, ByteSource& source, ByteSink& records,
                                ByteSink& messages) {
#if defined(__SSE2__)
  if (path == ScanPath::sse2) return encode_with<scan_sse2>(source, records, messages);
#endif
  (void)path;
  return encode_with<scan_portable>(source, records, messages);
}

}  // namespace detail

EncodeResult encode_pages(ByteSource& source, ByteSink& records, ByteSink& messages) {
  return detail::encode_pages_using(detail::ScanPath::sse2, source, records, messages);
}

}  // namespace tolv
