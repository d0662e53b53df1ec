// Any bytes as a page record file: no crash, no read outside the input, faults where they are;
// the text, the check, the listing, the HTML preview and the C interface agree on where a file
// goes wrong, on every kernel alike, the text is that of each record's grid as the C interface
// reads it, and the preview is always a closed document.
#include "fuzz_check.h"
#include "html_preview.h"
#include "memory_streams.h"
#include "page_text.h"
#include "record_list.h"
#include "record_walk.h"
#include "tolv.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

namespace {

using tolv::DecodeResult;
using tolv::testing::same_result;
using tolv::testing::StringSink;
using tolv::testing::StringSource;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One record on its own, from a buffer of exactly its size, so that any read past it shows.
  {
    auto record = std::make_unique<unsigned char[]>(size);
    std::copy(data, data + size, record.get());
    tolv_page page;
    std::size_t record_size = 0;
    if (tolv_read_page(record.get(), size, &page, &record_size) == TOLV_OK) {
      FUZZ_CHECK(record_size >= tolv::min_record_size && record_size <= size);
      FUZZ_CHECK(page.title_size <= TOLV_TITLE_MAX);
    } else {
      FUZZ_CHECK(record_size == 0);  // left as it was
    }
  }

  // The whole file, in each form, on every kernel: each the portable kernel's.
  const std::string file(reinterpret_cast<const char*>(data), size);
  const std::size_t chunk = 1 + size % 7;
  const tolv::testing::RecordWalk walked = tolv::testing::walk_records(file);
  std::string portable_text, portable_listing, portable_html;
  for (const tolv::Kernel kernel : tolv::all_kernels) {
    if (!tolv::can_run(kernel)) continue;
    StringSource text_in(file, chunk);
    StringSink text;
    const DecodeResult result = tolv::decode_pages(text_in, text, kernel);
    FUZZ_CHECK(result.status == DecodeResult::Status::ok ||
               result.status == DecodeResult::Status::fault);
    if (result.status == DecodeResult::Status::fault) {
      FUZZ_CHECK(result.fault != tolv::RecordFault::none);
      FUZZ_CHECK(result.offset < size);
    }
    FUZZ_CHECK(same_result(walked.result, result));
    FUZZ_CHECK(text.text == walked.text);

    StringSource check_in(file, chunk);
    FUZZ_CHECK(same_result(tolv::check_records(check_in, kernel), result));

    StringSource list_in(file, chunk);
    StringSink listing;
    FUZZ_CHECK(same_result(tolv::list_records(list_in, listing, kernel), result));
    const auto listed = std::count(listing.text.begin(), listing.text.end(), '\n') - 1;

    StringSource html_in(file, chunk);
    StringSink html;
    FUZZ_CHECK(same_result(tolv::write_html_preview(html_in, html, "fuzz.bin", kernel), result));
    FUZZ_CHECK(html.text.ends_with("</body>\n</html>\n"));
    std::ptrdiff_t sections = 0;
    for (std::size_t at = 0;
         (at = html.text.find("<section class=\"page\"", at)) != std::string::npos; ++at) {
      ++sections;
    }
    FUZZ_CHECK(sections == listed);  // one a good record, in the listing as in the preview

    if (kernel == tolv::Kernel::portable) {
      portable_text = text.text;
      portable_listing = listing.text;
      portable_html = html.text;
    }
    FUZZ_CHECK(text.text == portable_text);
    FUZZ_CHECK(listing.text == portable_listing);
    FUZZ_CHECK(html.text == portable_html);
  }
  return 0;
}
