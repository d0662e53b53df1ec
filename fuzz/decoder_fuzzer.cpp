// Any bytes as a page record file: no crash, no read outside the input, faults where they are;
// the text, the check, the listing, the HTML preview and the C interface agree on which records
// are faulty and read on alike past them, on every kernel alike, the text is that of each good
// record's grid as the C interface reads it, and the preview is always a closed document.
#include "fuzz_check.h"
#include "html_preview.h"
#include "memory_streams.h"
#include "record_list.h"
#include "record_walk.h"
#include "tolv.h"
#include "tolv/records.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

namespace {

using tolv::DecodeResult;
using tolv::testing::CollectFaults;
using tolv::testing::same_faults;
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
    const tolv_fault fault = tolv_read_page(record.get(), size, &page, &record_size);
    if (fault == TOLV_OK) {
      FUZZ_CHECK(record_size >= tolv::min_record_size && record_size <= size);
      FUZZ_CHECK(page.title_size <= TOLV_TITLE_MAX);
    } else if (tolv::framing_holds(static_cast<tolv::RecordFault>(fault))) {
      FUZZ_CHECK(record_size == tolv::length_field(record.get()) && record_size <= size);
    } else {
      FUZZ_CHECK(record_size == 0);  // left as it was
    }
  }

  // The whole file, in each form, on every kernel: each the portable kernel's.
  const std::string file(reinterpret_cast<const char*>(data), size);
  const std::size_t chunk = 1 + size % 7;
  const tolv::testing::RecordWalk walked = tolv::testing::walk_records(file);
  FUZZ_CHECK(walked.trouble.empty());
  // A row at a time, the same pages and faults.
  const tolv::testing::RecordWalk by_rows =
      tolv::testing::walk_records(file, tolv::testing::read_page_by_rows);
  FUZZ_CHECK(by_rows.trouble.empty());
  FUZZ_CHECK(same_faults(by_rows.faults, walked.faults));
  FUZZ_CHECK(by_rows.text == walked.text);
  std::string portable_text, portable_listing, portable_html;
  for (const tolv::Kernel kernel : tolv::all_kernels) {
    if (!tolv::can_run(kernel)) continue;
    StringSource text_in(file, chunk);
    StringSink text;
    CollectFaults faults;
    const DecodeResult result = tolv::decode_pages(text_in, text, faults, kernel);
    FUZZ_CHECK(result.status == DecodeResult::Status::ok);
    FUZZ_CHECK(result.faulty == faults.faults.size());
    for (const CollectFaults::Fault& fault : faults.faults) {
      FUZZ_CHECK(fault.fault != tolv::RecordFault::none);
      FUZZ_CHECK(fault.place.offset < size);
    }
    // Only the last can be a fault of the framing.
    for (std::size_t i = 0; i + 1 < faults.faults.size(); ++i) {
      FUZZ_CHECK(tolv::framing_holds(faults.faults[i].fault));
    }
    FUZZ_CHECK(same_faults(walked.faults, faults.faults));
    FUZZ_CHECK(text.text == walked.text);

    StringSource check_in(file, chunk);
    CollectFaults checked;
    FUZZ_CHECK(tolv::check_records(check_in, checked, kernel).status == DecodeResult::Status::ok);
    FUZZ_CHECK(same_faults(checked.faults, faults.faults));

    StringSource list_in(file, chunk);
    StringSink listing;
    CollectFaults listed_faults;
    tolv::RecordListing lister(listing, listed_faults);
    FUZZ_CHECK(tolv::list_records(list_in, lister, kernel).status == DecodeResult::Status::ok);
    FUZZ_CHECK(lister.finish());
    FUZZ_CHECK(same_faults(listed_faults.faults, faults.faults));
    const auto listed = std::count(listing.text.begin(), listing.text.end(), '\n') - 1;

    StringSource html_in(file, chunk);
    StringSink html;
    CollectFaults shown_faults;
    tolv::HtmlPreview preview(html, "fuzz.bin", shown_faults);
    const DecodeResult shown = tolv::read_pages(html_in, preview, kernel);
    FUZZ_CHECK(shown.status == DecodeResult::Status::ok);
    FUZZ_CHECK(preview.finish(shown));
    FUZZ_CHECK(same_faults(shown_faults.faults, faults.faults));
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
