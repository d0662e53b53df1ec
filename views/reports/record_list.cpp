// A record file listed a line per record.
#include "record_list.h"

#include "escape.h"

#include <cstdint>  // std::uint64_t

namespace tolv {
namespace {

// The most a listing line takes: five numbers of up to 20 digits and a space each, and a title
// of 41 bytes escaped.
constexpr std::size_t max_listing_line = 5 * 21 + max_escaped * max_title_size + 1;

// Writes `value` right-aligned in `width` columns, then a space.
char* put_number(char* out, std::uint64_t value, int width) {
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int pad = width - count; pad > 0; --pad) *out++ = ' ';
  while (count > 0) *out++ = digits[--count];
  *out++ = ' ';
  return out;
}

}  // namespace

RecordListing::RecordListing(ByteSink& out, RecordEvents& faults)
    : out_(out, BufferedSink::text_block), faults_(faults) {
  out_.append(listing_header, sizeof listing_header - 1);
}

bool RecordListing::listed(const RecordSummary& summary) {
  char* const line = reinterpret_cast<char*>(out_.reserve<max_listing_line>());
  char* at = put_number(line, summary.place.number, 7);
  at = put_number(at, summary.place.offset, 11);
  at = put_number(at, summary.place.size, 6);
  at = put_number(at, static_cast<std::uint64_t>(summary.rows), 4);
  at = put_number(at, static_cast<std::uint64_t>(summary.cells), 5);
  if (summary.title.empty()) --at;  // no space after CELLS without a title
  for (const char c : summary.title) at = put_escaped(at, static_cast<unsigned char>(c), " ");
  *at++ = '\n';
  out_.commit(reinterpret_cast<unsigned char*>(at));
  return !out_.failed();
}

}  // namespace tolv
