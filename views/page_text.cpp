// decode_pages: page records back into the page source they describe.
#include "page_text.h"

#include "bits.h"
#include "buffered_sink.h"
#include "decoder/body_scan.h"
#include "decoder/record_reader.h"
#include "simd/dispatch.h"
#include "simd/wide.h"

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

// Each kernel's way to lay cells and measure rows:
//   copy(out, run) copies the one-cell bytes of a run, a lone blank as a space; it may read and
//     write up to copy_overrun bytes past them, which the run's type must allow.
//   row_text_size(cells) gives the number of cells of the row at `cells` up to its last
//     character, 0 for a blank row; a row is read, and written out, as row_store bytes.
struct PortableCells {
  static constexpr Kernel kernel = Kernel::portable;
  static constexpr std::size_t copy_overrun = 0;
  static constexpr std::size_t row_store = grid_columns;

  template <std::size_t slack>
  static void copy(unsigned char* out, const BodyRun<slack>& run) {
    for (std::size_t i = 0; i < run.count; ++i) {
      out[i] = run.bytes[i] == lone_blank ? blank_cell : run.bytes[i];
    }
  }
  static std::size_t row_text_size(const unsigned char* cells) {
    std::size_t size = grid_columns;
    while (size > 0 && cells[size - 1] == blank_cell) --size;
    return size;
  }
};

#if TOLV_X86
// The number of cells of a row up to its last character, from the bits of its blank cells.
constexpr std::size_t text_size_of(std::uint64_t blanks) {
  const std::uint64_t filled = ~blanks & low_bits(grid_columns);
  return filled == 0 ? 0 : 64 - static_cast<std::size_t>(std::countl_zero(filled));
}

using detail::load;
using detail::splat;
using detail::store;

// 16 or 32 bytes at a time (simd/wide.h).
template <class Bytes>
struct WideCells {
  using Vector = typename Bytes::Vector;
  static constexpr Kernel kernel = Bytes::kernel;
  // Whole chunks, 32 bytes at least, so that the length of most runs takes no branch.
  static constexpr std::size_t copy_overrun = 32;
  static constexpr std::size_t row_store =
      (grid_columns + Bytes::width - 1) / Bytes::width * Bytes::width;

  template <std::size_t slack>
    requires(slack >= copy_overrun)
  static void copy(unsigned char* out, const BodyRun<slack>& run) {
    Vector lone, to_blank;
    splat(lone, lone_blank);
    splat(to_blank, lone_blank ^ blank_cell);
    for (std::size_t i = 0; i < copy_overrun || i < run.count; i += Bytes::width) {
      Vector cells;
      load(cells, run.bytes + i);
      store(out + i, Vector(cells ^ ((cells == lone) & to_blank)));
    }
  }

  static std::size_t row_text_size(const unsigned char* cells) {
    Vector blank;
    splat(blank, blank_cell);
    std::uint64_t blanks = 0;
    for (std::size_t i = 0; i < row_store; i += Bytes::width) {
      Vector chunk;
      load(chunk, cells + i);
      blanks |= Bytes::top_bits(Vector(chunk == blank)) << i;
    }
    return text_size_of(blanks);
  }
};

using Sse2Cells = WideCells<detail::Sse2Bytes>;

struct Avx2Cells {
  using Wide = WideCells<detail::Avx2Bytes>;
  static constexpr Kernel kernel = Kernel::avx2;
  static constexpr std::size_t copy_overrun = Wide::copy_overrun;
  static constexpr std::size_t row_store = Wide::row_store;

  template <std::size_t slack>
    requires(slack >= copy_overrun)
  TOLV_TARGET_AVX2 TOLV_INLINE_ALL static void copy(unsigned char* out, const BodyRun<slack>& run) {
    Wide::copy(out, run);
  }
  TOLV_TARGET_AVX2 TOLV_INLINE_ALL static std::size_t row_text_size(const unsigned char* cells) {
    return Wide::row_text_size(cells);
  }
};

// Masked loads and stores touch exactly the cells of a run.
struct Avx512Cells {
  static constexpr Kernel kernel = Kernel::avx512;
  static constexpr std::size_t copy_overrun = 0;
  static constexpr std::size_t row_store = 64;

  template <std::size_t slack>
  TOLV_TARGET_AVX512 static void copy(unsigned char* out, const BodyRun<slack>& run) {
    const unsigned char* in = run.bytes;
    const std::size_t count = run.count;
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

template <Kernel kernel>
using CellsFor = FormFor<kernel, PortableCells
#if TOLV_X86
                         ,
                         Sse2Cells, Avx2Cells, Avx512Cells
#endif
                         >;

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
  static_assert(Cells::row_store >= grid_columns);
  static constexpr std::size_t row_store = Cells::row_store;

  PageText() { cells_.fill(blank_cell); }

  template <std::size_t slack>
  void run(const BodyRun<slack>& run) {
    Cells::copy(cells_.data() + run.cell, run);
    // What the copy wrote past the run is blanked again.
    std::memset(cells_.data() + run.cell + run.count, blank_cell, Cells::copy_overrun);
    used_ = run.cell + run.count;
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
  static constexpr bool flatten = true;

  template <Kernel kernel>
  static DecodeResult run(ByteSource& records, ByteSink& text) {
    using Stops = detail::StopsFor<kernel>;
    using Text = PageText<CellsFor<kernel>>;
    BufferedSink out(text, output_block, Text::row_store);
    Text page;
    const DecodeResult result = for_each_record(records, [&out, &page](const FileRecord& record) {
      unsigned char* at = out.reserve<max_page_text>();
      if (out.failed()) return DecodeResult{Status::write_failed};
      if (record.number > 1) {
        std::memcpy(at, separator_line, sizeof separator_line - 1);
        at += sizeof separator_line - 1;
      }
      at = put_title(at, record);
      // A title line shorter than 41 bytes ends at once; one of 41 bytes goes on with row 0.
      const bool title_takes_row_0 = record.title_size == max_title_size;
      if (!title_takes_row_0) *at++ = '\n';
      const RecordFault fault =
          scan_body<Stops>(record, [&page](const auto& run) { page.run(run); });
      if (fault != RecordFault::none) {
        page.clear();  // its text is not kept
        return fault_at(record, fault);
      }
      unsigned char* end = page.write_rows(at);
      if (end != at || title_takes_row_0) *end++ = '\n';
      out.commit(end);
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
