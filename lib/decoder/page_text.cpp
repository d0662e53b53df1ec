// decode_pages: page records back into the page source they describe.
#include "decoder/page_text.h"

#include "buffered_sink.h"
#include "decoder/body_scan.h"

#include <algorithm>  // std::max
#include <array>
#include <bit>      // std::countl_zero
#include <cstring>  // std::memcpy, std::memset

#if defined(__SSE2__)
#include <emmintrin.h>  // SSE2, part of every x86-64
#endif

namespace tolv {
namespace {

using Status = DecodeResult::Status;

constexpr std::size_t output_block = 64 * 1024;

// The most text one page gives: a separator line, a title line of 41 bytes, 24 rows of 39
// cells, each with its line feed.
constexpr std::size_t max_page_text =
    sizeof separator_line + max_title_size + 1 + grid_rows * (grid_columns + 1);

// copy_cells() copies whole 16-byte chunks, at least two: it reads and writes up to this many
// bytes past a run.
constexpr std::size_t cell_copy_overrun = 32;

// A row is looked at and written as one fixed-size block of this many bytes.
constexpr std::size_t row_store = 48;
static_assert(row_store >= grid_columns);

// Copies `count` one-cell bytes to `out`, a lone blank as a space, in whole 16-byte chunks.
void copy_cells(unsigned char* out, const unsigned char* in, std::size_t count) {
#if defined(__SSE2__)
  const __m128i lone = _mm_set1_epi8(static_cast<char>(lone_blank));
  const __m128i to_blank = _mm_set1_epi8(static_cast<char>(lone_blank ^ blank_cell));
  const auto copy_16 = [&](std::size_t i) {
    const __m128i cells = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i blanks = _mm_and_si128(_mm_cmpeq_epi8(cells, lone), to_blank);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_xor_si128(cells, blanks));
  };
  // Most runs are a word or a row: two chunks always, so that their length takes no branch.
  copy_16(0);
  copy_16(16);
  for (std::size_t i = 32; i < count; i += 16) copy_16(i);
#else
  for (std::size_t i = 0; i < count; ++i) out[i] = in[i] == lone_blank ? blank_cell : in[i];
#endif
}
static_assert(cell_copy_overrun <= RecordReader::read_slack);

// The number of cells of the row at `cells` up to its last character, 0 for a blank row. Reads
// row_store bytes.
std::size_t row_text_size(const unsigned char* cells) {
#if defined(__SSE2__)
  const __m128i blank = _mm_set1_epi8(static_cast<char>(blank_cell));
  std::uint64_t blanks = 0;
  for (std::size_t i = 0; i < row_store; i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + i));
    blanks |=
        std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, blank)))}
        << i;
  }
  const std::uint64_t filled = ~blanks & ((std::uint64_t{1} << grid_columns) - 1);
  return filled == 0 ? 0 : 64 - static_cast<std::size_t>(std::countl_zero(filled));
#else
  std::size_t size = grid_columns;
  while (size > 0 && cells[size - 1] == blank_cell) --size;
  return size;
#endif
}

// Copies the title without its title mark to `out`; returns the end.
unsigned char* put_title(unsigned char* out, const Record& record) {
  if (record.title_size == 0) return out;
  std::memcpy(out, record.title, record.title_size);
  out[record.title_size - 1] &= static_cast<unsigned char>(~title_mark);
  return out + record.title_size;
}

// A page's rows as text: the runs of its body are laid into a grid of cells, lone blanks as
// blanks, and the grid is written out row by row, each row up to its last character.
class PageText {
 public:
  PageText() { cells_.fill(blank_cell); }

  void run(std::size_t cell, const unsigned char* bytes, std::size_t count) {
    copy_cells(cells_.data() + cell, bytes, count);
    // What the copy wrote past the run is blanked again.
    std::memset(cells_.data() + cell + count, blank_cell, cell_copy_overrun);
    used_ = cell + count;
  }

  // Writes the rows up to the last one that holds a character at `out`, each but the last with
  // its line feed, and leaves the grid blank for the next page. Returns the end of the text;
  // up to row_store bytes past it may have been written.
  unsigned char* write_rows(unsigned char* out) {
    unsigned char* text_end = out;  // just past the last row that holds a character
    const std::size_t rows = (used_ + grid_columns - 1) / grid_columns;
    for (std::size_t row = 0; row < rows; ++row) {
      const unsigned char* cells = cells_.data() + row * grid_columns;
      const std::size_t size = row_text_size(cells);
      std::memcpy(out, cells, row_store);
      out += size;
      if (size != 0) text_end = out;
      *out++ = '\n';
    }
    clear();
    return text_end;
  }

  // Leaves the grid blank for the next page.
  void clear() {
    std::memset(cells_.data(), blank_cell,
                (used_ + grid_columns - 1) / grid_columns * grid_columns);
    used_ = 0;
  }

 private:
  // Room for a run's copy past the last cell, and for the last row's fixed-size read.
  static constexpr std::size_t margin = std::max(cell_copy_overrun, row_store);
  std::array<unsigned char, grid_cells + margin> cells_;
  std::size_t used_ = 0;  // cells from the first to just past the last one written
};

}  // namespace

DecodeResult decode_pages(ByteSource& records, ByteSink& text) {
  BufferedSink out(text, output_block, row_store);
  PageText page;
  const DecodeResult result = for_each_record(records, [&out, &page](const Record& record) {
    if (!out.reserve(max_page_text)) return DecodeResult{Status::write_failed};
    unsigned char* at = out.end();
    if (record.number > 1) {
      std::memcpy(at, separator_line, sizeof separator_line - 1);
      at += sizeof separator_line - 1;
    }
    at = put_title(at, record);
    // A title line shorter than 41 bytes ends at once; one of 41 bytes goes on with row 0.
    const bool title_takes_row_0 = record.title_size == max_title_size;
    if (!title_takes_row_0) *at++ = '\n';
    const RecordFault fault =
        scan_body(record, [&page](std::size_t cell, const unsigned char* bytes, std::size_t count) {
          page.run(cell, bytes, count);
        });
    if (fault != RecordFault::none) {
      page.clear();  // its text is not kept
      return fault_at(record, fault);
    }
    unsigned char* end = page.write_rows(at);
    if (end != at || title_takes_row_0) *end++ = '\n';
    out.set_end(end);
    return DecodeResult{};
  });
  return written(out, result);
}

}  // namespace tolv
