// decode_pages: page records back into the page source they describe.
#include "decoder/body_scan.h"
#include "decoder/cells.h"
#include "decoder/record_reader.h"
#include "simd/dispatch.h"
#include "source/page_source.h"
#include "tolv/records.h"
#include "tolv/streams.h"

#include <algorithm>  // std::max
#include <array>
#include <bit>      // std::countr_zero
#include <cstring>  // std::memcpy, std::memset

namespace tolv {
namespace {

// The most text one page gives: a separator line, a title line of 41 bytes, 24 rows of 39
// cells, each with its line feed.
constexpr std::size_t max_page_text =
    sizeof separator_line + max_title_size + 1 + grid_rows * (grid_columns + 1);

// The first byte of a title that a title line can't carry as it is: a backtick first, which makes
// the line a separator, or a byte that ends a title (a blank, CR, LF or NUL). Returns false where
// there is none.
bool uncarried_in_title(const Record& record, Uncarried& uncarried) {
  for (std::size_t i = 0; i < record.title_size; ++i) {
    const unsigned char byte = record.title[i];
    if (!carried_in_title(byte, i)) {
      uncarried = {-1, static_cast<int>(i), byte};
      return true;
    }
  }
  return false;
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
  // up to row_store bytes past it may have been written. Where a row holds what a line of a page
  // source can't carry as it is (a NUL, LF or CR, or a backtick first), `uncarried` tells the
  // first such cell.
  unsigned char* write_rows(unsigned char* out, Uncarried& uncarried) {
    unsigned char* text_end = out;  // just past the last row that holds a character
    const std::size_t rows = (used_ + grid_columns - 1) / grid_columns;
    for (std::size_t row = 0; row < rows; ++row) {
      const unsigned char* cells = cells_.data() + row * grid_columns;
      const detail::RowText text = Cells::row_text(cells);
      const std::uint64_t odd = text.breaks | (cells[0] == separator_mark);
      if (odd != 0 && !uncarried.any()) [[unlikely]] {
        const int column = std::countr_zero(odd);
        uncarried = {static_cast<int>(row), column, cells[column]};
      }
      std::memcpy(out, cells, row_store);
      out += text.size;
      if (text.size != 0) text_end = out;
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
  static DecodeResult run(ByteSource& records, ByteSink& text, RecordEvents& events) {
    using Stops = detail::StopsFor<kernel>;
    using Text = PageText<detail::CellsFor<kernel>>;
    BufferedSink out(text, BufferedSink::text_block, Text::row_store);
    Text page;
    bool first = true;  // no page written yet: no separator before it
    const DecodeResult result = for_each_record(records, events, [&](const FileRecord& record) {
      unsigned char* at = out.reserve<max_page_text>();
      if (out.failed()) return Taken{RecordFault::none, true};
      if (!first) {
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
        return Taken{fault};
      }
      Uncarried uncarried;
      uncarried_in_title(record, uncarried);
      unsigned char* end = page.write_rows(at, uncarried);
      if (end != at || title_takes_row_0) *end++ = '\n';
      out.commit(end);
      first = false;
      if (uncarried.any()) [[unlikely]] {
        events.uncarried(place_of(record), uncarried);
      }
      return Taken{};
    });
    return written(out, result);
  }
};

}  // namespace

DecodeResult decode_pages(ByteSource& records, ByteSink& text, RecordEvents& events,
                          Kernel kernel) {
  return dispatch<DecodeLoop>(kernel, records, text, events);
}

}  // namespace tolv
