// Any bytes as a page source: both scan paths and the literal encoder agree, the records tile
// the output exactly, and sources that can round-trip do.
#include "decoder/page_decoder.h"
#include "encoder/page_encoder.h"
#include "encoder/page_encoder_detail.h"
#include "fuzz_check.h"
#include "memory_streams.h"
#include "reference_encoder.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

using tolv::testing::StringSink;
using tolv::testing::StringSource;

using tolv::reference::Encoded;

Encoded encode(const std::string& source, tolv::detail::ScanPath path, std::size_t chunk) {
  StringSource in(source, chunk);
  StringSink records;
  StringSink messages;
  FUZZ_CHECK(tolv::detail::encode_pages_using(path, in, records, messages) ==
             tolv::EncodeResult::ok);
  return {records.text, messages.text};
}

// Every record is 4 to 980 bytes, ends with 0xFF, and the next starts where it ends.
void check_tiling(const std::string& records) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(records.data());
  std::size_t at = 0;
  while (at < records.size()) {
    FUZZ_CHECK(at + 2 <= records.size());
    const std::size_t size = bytes[at] | (std::size_t{bytes[at + 1]} << 8);
    FUZZ_CHECK(size >= tolv::min_record_size && size <= tolv::max_record_size);
    FUZZ_CHECK(at + size <= records.size());
    FUZZ_CHECK(bytes[at + size - 1] == tolv::end_mark);
    at += size;
  }
  FUZZ_CHECK(at == records.size());
}

std::string unpack(const std::string& records) {
  StringSource in(records);
  StringSink text;
  FUZZ_CHECK(tolv::decode_pages(in, text).status == tolv::DecodeResult::Status::ok);
  return text.text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string source(reinterpret_cast<const char*>(data), size);
  const Encoded want = tolv::reference::encode_string(source);
  const std::size_t chunk = 1 + (size > 0 ? data[0] % 64 : 0);
  for (auto path : {tolv::detail::ScanPath::portable, tolv::detail::ScanPath::sse2}) {
    const Encoded got = encode(source, path, chunk);
    FUZZ_CHECK(got.records == want.records);
    FUZZ_CHECK(got.messages == want.messages);
  }
  check_tiling(want.records);

  const bool low = std::all_of(source.begin(), source.end(),
                               [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const bool titled = want.messages.find("Tolvy Page: .\n") == std::string::npos;
  if (low && titled) {
    FUZZ_CHECK(encode(unpack(want.records), tolv::detail::ScanPath::sse2, 1 << 20).records ==
               want.records);
  }
  return 0;
}
