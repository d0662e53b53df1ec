// check_records and list_records: a record file checked, or listed a line per record.
#include "decoder/record_list.h"

#include "buffered_sink.h"
#include "decoder/body_scan.h"
#include "simd/dispatch.h"

#include <cstdint>  // std::uint64_t

namespace tolv {
namespace {

using Status = DecodeResult::Status;

constexpr std::size_t output_block = 64 * 1024;

// The most a listing line takes: five numbers of up to 20 digits and a space each, and a title
// of 41 bytes escaped as \xNN.
constexpr std::size_t max_listing_line = 5 * 21 + 4 * max_title_size + 1;

// Copies the title without its title mark to `out`, one field of one line whatever it holds: a
// byte that is not printable, or a space, as \xNN, a backslash as \\. Returns the end.
unsigned char* put_listed_title(unsigned char* out, const Record& record) {
  static constexpr char hex_digits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < record.title_size; ++i) {
    unsigned char c = record.title[i];
    if (i + 1 == record.title_size) c &= static_cast<unsigned char>(~title_mark);
    if (c == '\\') {
      *out++ = '\\';
      *out++ = '\\';
    } else if (c <= ' ' || c == 0x7F) {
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

// The check's loop, on a kernel's stops.
struct CheckLoop {
  template <Kernel kernel>
  static DecodeResult run(ByteSource& records) {
    return for_each_record(records, [](const Record& record) {
      const auto nothing = [](std::size_t, const unsigned char*, std::size_t) {};
      return fault_at(record, scan_body<detail::StopsFor<kernel>>(record, nothing));
    });
  }
};

// The listing's loop, on a kernel's stops.
struct ListLoop {
  template <Kernel kernel>
  static DecodeResult run(ByteSource& records, ByteSink& listing) {
    BufferedSink out(listing, output_block);
    out.append(listing_header, sizeof listing_header - 1);
    const DecodeResult result = for_each_record(records, [&out](const Record& record) {
      std::size_t last = 0;  // just past the last cell that holds a character
      const auto look = [&](std::size_t cell, const unsigned char* bytes, std::size_t count) {
        std::size_t end = count;  // a run mostly ends with a character: look back from there
        while (end > 0 && is_blank_cell(bytes[end - 1])) --end;
        if (end > 0) last = cell + end;
      };
      const RecordFault fault = scan_body<detail::StopsFor<kernel>>(record, look);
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
    return written(out, result);
  }
};

}  // namespace

DecodeResult check_records(ByteSource& records, Kernel kernel) {
  return dispatch<CheckLoop>(kernel, records);
}

DecodeResult list_records(ByteSource& records, ByteSink& listing, Kernel kernel) {
  return dispatch<ListLoop>(kernel, records, listing);
}

}  // namespace tolv
