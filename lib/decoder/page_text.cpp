// decode_pages: page records back into the page source they describe.
#include "decoder/page_text.h"

#include "buffered_sink.h"
#include "decoder/body_scan.h"
#include "simd/dispatch.h"

#include <algorithm>  // std::max
#include <array>
#include <bit>      // std::countl_zero
#include <cstring>  // std::memcpy, std::memset

#if TOLV_X86
#include <immintrin.h>
#endif

namespace tolv {
namespace {

using Status = DecodeResult::Status;

constexpr std::size_t output_block = 64 * 1024;

// The most text one page gives: a separator line, a title line of 41 bytes, 24 rows of 39
// cells, each with its line feed.
constexpr std::size_t max_page_text =
    sizeof separator_line + max_title_size + 1 + grid_rows * (grid_columns + 1);

// The bits of the 39 columns of a row.
constexpr std::uint64_t row_columns = (std::uint64_t{1} << grid_columns) - 1;

// The number of cells of a row up to its last character, from the bits of its blank cells.
constexpr std::size_t text_size_of(std::uint64_t blanks) {
  const std::uint64_t filled = ~blanks & row_columns;
  return filled == 0 ? 0 : 64 - static_cast<std::size_t>(std::countl_zero(filled));
}

// Each kernel's way to lay cells and measure rows:
//   copy(out, in, count) copies `count` one-cell bytes, a lone blank as a space; it may read and
//     write up to copy_overrun bytes past them.
//   row_text_size(cells) gives the number of cells of the row at `cells` up to its last
//     character, 0 for a blank row; a row is read, and written out, as row_store bytes.
struct PortableCells {
  static constexpr std::size_t copy_overrun = 0;
  static constexpr std::size_t row_store = grid_columns;

  static void copy(unsigned char* out, const unsigned char* in, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = in[i] == lone_blank ? blank_cell : in[i];
  }
  static std::size_t row_text_size(const unsigned char* cells) {
    std::size_t size = grid_columns;
    while (size > 0 && cells[size - 1] == blank_cell) --size;
    return size;
  }
};

#if TOLV_X86
struct Sse2Cells {
  // Whole 16-byte chunks, at least two, so that the length of most runs takes no branch.
  static constexpr std::size_t copy_overrun = 32;
  static constexpr std::size_t row_store = 48;

  TOLV_TARGET_SSE2 static void copy(unsigned char* out, const unsigned char* in,
                                    std::size_t count) {
    const __m128i lone = _mm_set1_epi8(static_cast<char>(lone_blank));
    const __m128i to_blank = _mm_set1_epi8(static_cast<char>(lone_blank ^ blank_cell));
    for (std::size_t i = 0; i < 32 || i < count; i += 16) {
      const __m128i cells = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
      const __m128i blanks = _mm_and_si128(_mm_cmpeq_epi8(cells, lone), to_blank);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_xor_si128(cells, blanks));
    }
  }
  TOLV_TARGET_SSE2 static std::size_t row_text_size(const unsigned char* cells) {
    const __m128i blank = _mm_set1_epi8(static_cast<char>(blank_cell));
    std::uint64_t blanks = 0;
    for (std::size_t i = 0; i < row_store; i += 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + i));
      blanks |=
          std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, blank)))}
          << i;
    }
    return text_size_of(blanks);
  }
};

struct Avx2Cells {
  // Whole 32-byte chunks, at least one.
  static constexpr std::size_t copy_overrun = 32;
  static constexpr std::size_t row_store = 64;

  TOLV_TARGET_AVX2 static void copy(unsigned char* out, const unsigned char* in,
                                    std::size_t count) {
    const __m256i lone = _mm256_set1_epi8(static_cast<char>(lone_blank));
    const __m256i to_blank = _mm256_set1_epi8(static_cast<char>(lone_blank ^ blank_cell));
    for (std::size_t i = 0; i < 32 || i < count; i += 32) {
      const __m256i cells = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
      const __m256i blanks = _mm256_and_si256(_mm256_cmpeq_epi8(cells, lone), to_blank);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_xor_si256(cells, blanks));
    }
  }
  TOLV_TARGET_AVX2 static std::size_t row_text_size(const unsigned char* cells) {
    const __m256i blank = _mm256_set1_epi8(static_cast<char>(blank_cell));
    const auto blanks_in = [&](std::size_t i) TOLV_TARGET_AVX2 {
      const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells + i));
      return std::uint64_t{
          static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(chunk, blank)))};
    };
    return text_size_of(blanks_in(0) | blanks_in(32) << 32);
  }
};

// Masked loads and stores touch exactly the cells of a run.
struct Avx512Cells {
  static constexpr std::size_t copy_overrun = 0;
  static constexpr std::size_t row_store = 64;

  TOLV_TARGET_AVX512 static void copy(unsigned char* out, const unsigned char* in,
                                      std::size_t count) {
    const __m512i lone = _mm512_set1_epi8(static_cast<char>(lone_blank));
    const __m512i blank = _mm512_set1_epi8(static_cast<char>(blank_cell));
    for (std::size_t i = 0; i < count; i += 64) {
      const __mmask64 there =
          count - i >= 64 ? ~__mmask64{0} : _bzhi_u64(~std::uint64_t{0}, count - i);
      const __m512i cells = _mm512_maskz_loadu_epi8(there, in + i);
      const __m512i laid = _mm512_mask_mov_epi8(cells, _mm512_cmpeq_epi8_mask(cells, lone), blank);
      _mm512_mask_storeu_epi8(out + i, there, laid);
    }
  }
  TOLV_TARGET_AVX512 static std::size_t row_text_size(const unsigned char* cells) {
    return text_size_of(_mm512_cmpeq_epi8_mask(_mm512_loadu_si512(cells),
                                               _mm512_set1_epi8(static_cast<char>(blank_cell))));
  }
};
#endif

#if TOLV_X86
template <Kernel kernel>
using CellsFor = KernelForm<kernel, PortableCells, Sse2Cells, Avx2Cells, Avx512Cells>;
#else
template <Kernel>
using CellsFor = PortableCells;
#endif

// Copies the title without its title mark to `out`; returns the end.
unsigned char* put_title(unsigned char* out, const Record& record) {
  if (record.title_size == 0) return out;
  std::memcpy(out, record.title, record.title_size);
  out[record.title_size - 1] &= static_cast<unsigned char>(~title_mark);
  return out + record.title_size;
}

// A page's rows as text: the runs of its body are laid into a grid of cells, lone blanks as
// blanks, and the grid is written out row by row, each row up to its last character.
template <class Cells>
class PageText {
 public:
  static_assert(Cells::copy_overrun <= RecordReader::read_slack);
  static_assert(Cells::row_store >= grid_columns);
  static constexpr std::size_t row_store = Cells::row_store;

  PageText() { cells_.fill(blank_cell); }

  void run(std::size_t cell, const unsigned char* bytes, std::size_t count) {
    Cells::copy(cells_.data() + cell, bytes, count);
    // What the copy wrote past the run is blanked again.
    std::memset(cells_.data() + cell + count, blank_cell, Cells::copy_overrun);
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
      const std::size_t size = Cells::row_text_size(cells);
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
  static constexpr std::size_t margin = std::max(Cells::copy_overrun, row_store);
  std::array<unsigned char, grid_cells + margin> cells_;
  std::size_t used_ = 0;  // cells from the first to just past the last one written
};

// The decoder's loop, on a kernel's stops and cells.
struct DecodeLoop {
  template <Kernel kernel>
  static DecodeResult run(ByteSource& records, ByteSink& text) {
    using Stops = detail::StopsFor<kernel>;
    using Text = PageText<CellsFor<kernel>>;
    BufferedSink out(text, output_block, Text::row_store);
    Text page;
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
          scan_body<Stops>(record, [&page](std::size_t cell, const unsigned char* bytes,
                                           std::size_t count) { page.run(cell, bytes, count); });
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
};

}  // namespace

DecodeResult decode_pages(ByteSource& records, ByteSink& text, Kernel kernel) {
  return dispatch<DecodeLoop>(kernel, records, text);
}

}  // namespace tolv
