// Any bytes as a page record file: no crash, no read outside the input, faults where they are;
// the text, the check, the listing and the HTML preview agree on where a file goes wrong, the
// text is that of each record's grid, and the preview is always a closed document.
#include "decoder/html_preview.h"
#include "decoder/page_decoder.h"
#include "fuzz_check.h"
#include "grid_text.h"
#include "memory_streams.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

namespace {

using tolv::DecodeResult;
using tolv::testing::StringSink;
using tolv::testing::StringSource;

bool same(const DecodeResult& a, const DecodeResult& b) {
  return a.status == b.status && a.fault == b.fault && a.offset == b.offset;
}

// The text of the good records before the first fault, each from its whole grid.
std::string grid_text(const std::string& file) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
  std::string text;
  tolv::Page page;
  for (std::size_t at = 0, number = 0; at + 2 <= file.size(); ++number) {
    const std::size_t size = bytes[at] | (std::size_t{bytes[at + 1]} << 8);
    if (size < tolv::min_record_size || at + size > file.size()) break;
    if (tolv::read_record(bytes + at, size, page) != tolv::RecordFault::none) break;
    if (number > 0) text += tolv::page_separator;
    tolv::testing::append_grid_text(page, text);
    at += size;
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One record on its own, from a buffer of exactly its size, so that any read past it shows.
  if (size >= 2) {
    auto record = std::make_unique<unsigned char[]>(size);
    std::copy(data, data + size, record.get());
    tolv::Page page;
    const tolv::RecordFault fault = tolv::read_record(record.get(), size, page);
    if (fault == tolv::RecordFault::none) FUZZ_CHECK(page.title.size() <= tolv::max_title_size);
  }

  // The whole file, in each form.
  const std::string file(reinterpret_cast<const char*>(data), size);
  const std::size_t chunk = 1 + size % 7;
  StringSource text_in(file, chunk);
  StringSink text;
  const DecodeResult result = tolv::decode_pages(text_in, text);
  FUZZ_CHECK(result.status == DecodeResult::Status::ok ||
             result.status == DecodeResult::Status::fault);
  if (result.status == DecodeResult::Status::fault) {
    FUZZ_CHECK(result.fault != tolv::RecordFault::none);
    FUZZ_CHECK(result.offset < size);
  }
  FUZZ_CHECK(text.text == grid_text(file));

  StringSource check_in(file, chunk);
  FUZZ_CHECK(same(tolv::check_records(check_in), result));

  StringSource list_in(file, chunk);
  StringSink listing;
  FUZZ_CHECK(same(tolv::list_records(list_in, listing), result));
  const auto listed = std::count(listing.text.begin(), listing.text.end(), '\n') - 1;

  StringSource html_in(file, chunk);
  StringSink html;
  FUZZ_CHECK(same(tolv::write_html_preview(html_in, html, "fuzz.bin"), result));
  FUZZ_CHECK(html.text.ends_with("</body>\n</html>\n"));
  std::ptrdiff_t sections = 0;
  for (std::size_t at = 0; (at = html.text.find("<section class=\"page\"", at)) != std::string::npos;
       ++at) {
    ++sections;
  }
  FUZZ_CHECK(sections == listed);  // one a good record, in the listing as in the preview
  return 0;
}
