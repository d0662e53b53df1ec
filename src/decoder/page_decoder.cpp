// The page decoder: reads page records back, checking every one, into a page source, a check, a
// listing or a grid.
#include "decoder/page_decoder.h"

#include "decoder/body_scan.h"

#include <algorithm>  // std::min
#include <bit>        // std::countl_zero
#include <cstring>    // std::memcpy, std::memset

namespace tolv {
namespace {

using Status = DecodeResult::Status;

// A length field can give up to 65,535 bytes; the input buffer holds any record whole. Buffers
// stay under 128 KiB, where allocators (glibc's, AddressSanitizer's) turn to mmap for each one.
constexpr std::size_t largest_length = 0xFFFF;
constexpr std::size_t input_block = 96 * 1024;
static_assert(input_block > largest_length);

// The most text one page gives: a separator line, a title line of 41 bytes, 24 rows of 39
// cells, each with its line feed. The most a listing line takes: five numbers of up to 20
// digits and a space each, and a title of 41 bytes escaped as \xNN.
constexpr std::size_t max_page_text =
    sizeof page_separator + max_title_size + 1 + grid_rows * (grid_columns + 1);
// Cells are copied in whole 16-byte chunks, at least two, which may read and write up to 31 bytes
// past a run; a row of text is written as 48 bytes.
constexpr std::size_t copy_slack = 32;
constexpr std::size_t output_slack = 48;
constexpr std::size_t max_listing_line = 5 * 21 + 4 * max_title_size + 1;

// The size of the title at `content`, the record's bytes between its length field and its last
// byte: through the first byte with bit 7 set, if one of the first 41 has it, else 0.
std::size_t title_size(const unsigned char* content, std::size_t size) {
  const std::size_t limit = std::min<std::size_t>(size, max_title_size);
  for (std::size_t i = 0; i < limit; ++i) {
    if (content[i] & title_mark) return i + 1;
  }
  return 0;
}

// Copies the title without its title mark to `out`; returns the end.
unsigned char* put_title(unsigned char* out, const Record& record) {
  if (record.title_size == 0) return out;
  std::memcpy(out, record.title, record.title_size);
  out[record.title_size - 1] &= static_cast<unsigned char>(~title_mark);
  return out + record.title_size;
}

// Copies the title without its title mark to `out`, one line whatever it holds: a byte that is not
// printable as \xNN, a backslash as \\. Returns the end.
unsigned char* put_listed_title(unsigned char* out, const Record& record) {
  static constexpr char hex_digits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < record.title_size; ++i) {
    unsigned char c = record.title[i];
    if (i + 1 == record.title_size) c &= static_cast<unsigned char>(~title_mark);
    if (c == '\\') {
      *out++ = '\\';
      *out++ = '\\';
    } else if (c < 0x20 || c == 0x7F) {
      *out++ = '\\';
      *out++ = 'x';
      *out++ = static_cast<unsigned char>(hex_digits[c >> 4]);
      *out++ = static_cast<unsigned char>(hex_digits[c & 0xF]);
    } else {
      *out++ = c;
    }
  }
  return out;
}

// Writes `value` right-aligned in `width` columns, then a space.
unsigned char* put_number(unsigned char* out, std::uint64_t value, int width) {
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int pad = width - count; pad > 0; --pad) *out++ = ' ';
  while (count > 0) *out++ = static_cast<unsigned char>(digits[--count]);
  *out++ = ' ';
  return out;
}

// Copies `count` one-cell bytes to `out`, a lone blank as a space. Whole 16-byte chunks are
// read and written: up to 15 bytes past either end may be touched, which both buffers leave room
// for.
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

// Writes `count` (at most `store`) copies of `byte` as one fixed-size store of `store` bytes, which
// the output buffer leaves room for; returns the end of the copies.
template <std::size_t store>
unsigned char* put_repeated(unsigned char* out, unsigned char byte, std::size_t count) {
  unsigned char bytes[store];
  std::memset(bytes, byte, store);
  std::memcpy(out, bytes, store);
  return out + count;
}

// The number of cells of the row at `cells` up to its last character, 0 for a blank row. Reads
// 48 bytes.
std::size_t row_text_size(const unsigned char* cells) {
#if defined(__SSE2__)
  const __m128i blank = _mm_set1_epi8(static_cast<char>(blank_cell));
  std::uint64_t blanks = 0;
  for (int i = 0; i < 48; i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + i));
    blanks |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, blank)))}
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

// A page's rows as text: the runs of its body are laid into a grid of cells, lone blanks as
// blanks, and the grid is written out row by row, each row up to its last character.
class PageText {
 public:
  PageText() { cells_.fill(blank_cell); }

  void run(std::size_t cell, const unsigned char* bytes, std::size_t count) {
    copy_cells(cells_.data() + cell, bytes, count);
    put_repeated<copy_slack>(cells_.data() + cell + count, blank_cell, 0);  // past the copy
    used_ = cell + count;
  }

  // Writes the rows up to the last one that holds a character at `out`, each but the last with
  // its line feed, and leaves the grid blank for the next page. Returns the end of the text.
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
    std::memset(cells_.data(), blank_cell, (used_ + grid_columns - 1) / grid_columns * grid_columns);
    used_ = 0;
  }

 private:
  // A row is read and written 48 bytes at a time; a copy may write 32 bytes past a run.
  static constexpr std::size_t row_store = output_slack;
  std::array<unsigned char, grid_cells + row_store> cells_;
  std::size_t used_ = 0;  // cells from the first to just past the last one written
};

// What a run that ended with `result` ends with once `out` is written out: a write failure only
// where nothing else went wrong first.
DecodeResult flushed(OutputBuffer& out, const DecodeResult& result) {
  if (!out.flush() && result.status == Status::ok) return {Status::write_failed};
  return result;
}

}  // namespace

const char* describe(RecordFault fault) {
  switch (fault) {
    case RecordFault::none:
      return "no fault";
    case RecordFault::too_short:
      return "record shorter than 4 bytes";
    case RecordFault::past_end_of_file:
      return "record runs past the end of the file";
    case RecordFault::no_end_mark:
      return "no end mark (0xFF) where the length field says the record ends";
    case RecordFault::early_end_mark:
      return "end mark (0xFF) before the end the length field gives";
    case RecordFault::too_many_cells:
      return "body describes more than 936 cells";
    case RecordFault::zero_skip:
      return "skip of 0 (0x80)";
  }
  return "unknown fault";
}

RecordFault split_record(const unsigned char* bytes, std::size_t size, Record& record) {
  if (size < min_record_size) return RecordFault::too_short;
  if (bytes[size - 1] != end_mark) return RecordFault::no_end_mark;
  const unsigned char* content = bytes + length_field_size;
  const std::size_t content_size = size - length_field_size - 1;
  record.size = size;
  record.title = content;
  record.title_size = title_size(content, content_size);
  record.body = content + record.title_size;
  record.body_size = content_size - record.title_size;
  return RecordFault::none;
}

std::string title_of(const Record& record) {
  std::string title(max_title_size, '\0');
  unsigned char* start = reinterpret_cast<unsigned char*>(title.data());
  title.resize(static_cast<std::size_t>(put_title(start, record) - start));
  return title;
}

RecordFault read_page(const Record& record, Page& page) {
  page.title = title_of(record);
  page.cells.fill(blank_cell);
  return walk_body(record, [&page](std::size_t index, unsigned char byte) {
    page.cells[index] = byte;
  });
}

RecordFault read_record(const unsigned char* bytes, std::size_t size, Page& page) {
  Record record;
  if (const RecordFault fault = split_record(bytes, size, record); fault != RecordFault::none) {
    return fault;
  }
  return read_page(record, page);
}

RecordReader::RecordReader(ByteSource& source) : in_(source, input_block, copy_slack) {}

DecodeResult RecordReader::next(Record& record) {
  in_.skip(last_size_);
  last_size_ = 0;
  record.size = 0;
  if (!in_.fill(length_field_size)) return {Status::read_failed};
  if (in_.available() == 0) return {};
  const std::uint64_t offset = in_.offset();
  if (in_.available() < length_field_size) {
    return {Status::fault, RecordFault::past_end_of_file, offset};
  }
  const std::size_t size = in_.data()[0] | (std::size_t{in_.data()[1]} << 8);
  if (size < min_record_size) return {Status::fault, RecordFault::too_short, offset};
  if (!in_.fill(size)) return {Status::read_failed};
  if (in_.available() < size) return {Status::fault, RecordFault::past_end_of_file, offset};
  if (const RecordFault fault = split_record(in_.data(), size, record);
      fault != RecordFault::none) {
    return {Status::fault, fault, offset};  // record.size stays 0
  }
  record.number = ++number_;
  record.offset = offset;
  last_size_ = size;
  return {};
}

OutputBuffer::OutputBuffer(ByteSink& sink) : sink_(sink), data_(new unsigned char[block]) {}

void OutputBuffer::append(const void* bytes, std::size_t size) {
  if (size > block) {
    if (flush() && !sink_.write(static_cast<const unsigned char*>(bytes), size)) failed_ = true;
    return;
  }
  if (!reserve(size)) return;
  std::memcpy(end(), bytes, size);
  size_ += size;
}

bool OutputBuffer::flush() {
  if (size_ > 0 && !failed_) failed_ = !sink_.write(data_.get(), size_);
  size_ = 0;
  return !failed_;
}

DecodeResult decode_pages(ByteSource& records, ByteSink& text) {
  OutputBuffer out(text);
  PageText page;
  const DecodeResult result = for_each_record(records, [&out, &page](const Record& record) {
    if (!out.reserve(max_page_text + output_slack)) return DecodeResult{Status::write_failed};
    unsigned char* at = out.end();
    if (record.number > 1) {
      std::memcpy(at, page_separator, sizeof page_separator - 1);
      at += sizeof page_separator - 1;
    }
    at = put_title(at, record);
    // A title line shorter than 41 bytes ends at once; one of 41 bytes goes on with row 0.
    const bool title_takes_row_0 = record.title_size == max_title_size;
    if (!title_takes_row_0) *at++ = '\n';
    const RecordFault fault =
        scan_body(record, [&page](std::size_t cell, const unsigned char* bytes,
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
  return flushed(out, result);
}

DecodeResult check_records(ByteSource& records) {
  return for_each_record(records, [](const Record& record) {
    const auto nothing = [](std::size_t, const unsigned char*, std::size_t) {};
    return fault_at(record, scan_body(record, nothing));
  });
}

DecodeResult list_records(ByteSource& records, ByteSink& listing) {
  OutputBuffer out(listing);
  out.append(listing_header, sizeof listing_header - 1);
  const DecodeResult result = for_each_record(records, [&out](const Record& record) {
    std::size_t last = 0;  // just past the last cell that holds a character
    const RecordFault fault = scan_body(record, [&](std::size_t cell, const unsigned char* bytes,
                                                    std::size_t count) {
      std::size_t end = count;  // a run mostly ends with a character: look back from there
      while (end > 0 && is_blank_cell(bytes[end - 1])) --end;
      if (end > 0) last = cell + end;
    });
    if (fault != RecordFault::none) return fault_at(record, fault);
    // Every body byte below 0x80 is a cell with a character, unless it is a space.
    std::size_t cells = 0;
    for (std::size_t i = 0; i < record.body_size; ++i) {
      cells += record.body[i] < skip_base && record.body[i] != blank_cell;
    }
    if (!out.reserve(max_listing_line)) return DecodeResult{Status::write_failed};
    unsigned char* at = out.end();
    at = put_number(at, record.number, 7);
    at = put_number(at, record.offset, 11);
    at = put_number(at, record.size, 6);
    at = put_number(at, (last + grid_columns - 1) / grid_columns, 4);
    at = put_number(at, cells, 5);
    if (record.title_size == 0) --at;  // no space after CELLS without a title
    at = put_listed_title(at, record);
    *at++ = '\n';
    out.set_end(at);
    return DecodeResult{};
  });
  return flushed(out, result);
}

}  // namespace tolv
