// The page decoder: checks page records and writes the page source they describe.
#include "decoder/page_decoder.h"

#include "read_buffer.h"

#include <algorithm>  // std::min, std::find_if_not

namespace tolv {
namespace {

// A length field can give up to 65,535 bytes; the input buffer holds any record whole.
constexpr std::size_t largest_length = 0xFFFF;
constexpr std::size_t input_block = 2 * (largest_length + 1);
constexpr std::size_t text_block = 64 * 1024;

// The size of the title at `content`, the record's bytes between its length field and its last
// byte: through the first byte with bit 7 set, if one of the first 41 has it, else 0.
std::size_t title_size(const unsigned char* content, std::size_t size) {
  const std::size_t limit = std::min<std::size_t>(size, max_title_size);
  for (std::size_t i = 0; i < limit; ++i) {
    if (content[i] & title_mark) return i + 1;
  }
  return 0;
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

RecordFault read_record(const unsigned char* record, std::size_t size, Page& page) {
  if (size < min_record_size) return RecordFault::too_short;
  if (record[size - 1] != end_mark) return RecordFault::no_end_mark;
  const unsigned char* content = record + length_field_size;
  const std::size_t content_size = size - length_field_size - 1;

  const std::size_t title = title_size(content, content_size);
  page.title.assign(content, content + title);
  if (title > 0) page.title.back() = static_cast<char>(content[title - 1] & ~title_mark);

  page.cells.fill(blank_cell);
  std::size_t cursor = 0;  // the cell the next byte describes
  for (std::size_t i = title; i < content_size; ++i) {
    const unsigned char byte = content[i];
    if (byte == end_mark) return RecordFault::early_end_mark;
    if (byte == skip_base) return RecordFault::zero_skip;
    if (byte > skip_base) {
      cursor += byte - skip_base;
      if (cursor > grid_cells) return RecordFault::too_many_cells;
      continue;
    }
    if (cursor == grid_cells) return RecordFault::too_many_cells;
    page.cells[cursor++] = byte;
  }
  return RecordFault::none;
}

void append_page_text(const Page& page, std::string& text) {
  const auto is_blank = [](unsigned char cell) { return cell == blank_cell; };
  const auto last = std::find_if_not(page.cells.rbegin(), page.cells.rend(), is_blank);
  const std::size_t used_cells = static_cast<std::size_t>(page.cells.rend() - last);
  const std::size_t rows = (used_cells + grid_columns - 1) / grid_columns;

  text += page.title;
  if (page.title.size() < max_title_size || rows == 0) text += '\n';
  for (std::size_t row = 0; row < rows; ++row) {
    const auto begin = page.cells.begin() + static_cast<std::ptrdiff_t>(row * grid_columns);
    auto end = begin + grid_columns;
    while (end != begin && is_blank(end[-1])) --end;
    text.append(begin, end);
    text += '\n';
  }
}

DecodeResult decode_pages(ByteSource& records, ByteSink& text) {
  using Status = DecodeResult::Status;
  ReadBuffer in(records, input_block, 0);
  std::string out;
  Page page;
  const auto flush = [&] {
    const bool written = text.write(reinterpret_cast<const unsigned char*>(out.data()), out.size());
    out.clear();
    return written;
  };
  // Stops with what the records so far describe written out.
  const auto stop = [&](DecodeResult result) {
    flush();
    return result;
  };

  for (bool first = true;; first = false) {
    if (!in.fill(length_field_size)) return stop({Status::read_failed});
    if (in.available() == 0) break;
    const std::uint64_t offset = in.offset();
    if (in.available() < length_field_size) {
      return stop({Status::fault, RecordFault::past_end_of_file, offset});
    }
    const std::size_t size = in.data()[0] | (std::size_t{in.data()[1]} << 8);
    if (size < min_record_size) return stop({Status::fault, RecordFault::too_short, offset});
    if (!in.fill(size)) return stop({Status::read_failed});
    if (in.available() < size) {
      return stop({Status::fault, RecordFault::past_end_of_file, offset});
    }
    if (const RecordFault fault = read_record(in.data(), size, page); fault != RecordFault::none) {
      return stop({Status::fault, fault, offset});
    }
    if (!first) out += page_separator;
    append_page_text(page, out);
    in.skip(size);
    if (out.size() >= text_block && !flush()) return {Status::write_failed};
  }
  if (!flush()) return {Status::write_failed};
  return {};
}

}  // namespace tolv
