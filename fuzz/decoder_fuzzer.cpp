// Any bytes as a page record file: no crash, no read outside the input, faults where they are.
#include "decoder/page_decoder.h"
#include "fuzz_check.h"
#include "memory_streams.h"

#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One record on its own, from a buffer of exactly its size, so that any read past it shows.
  if (size >= 2) {
    auto record = std::make_unique<unsigned char[]>(size);
    std::copy(data, data + size, record.get());
    tolv::Page page;
    const tolv::RecordFault fault = tolv::read_record(record.get(), size, page);
    if (fault == tolv::RecordFault::none) FUZZ_CHECK(page.title.size() <= tolv::max_title_size);
  }

  // The whole file.
  tolv::testing::StringSource in(std::string(reinterpret_cast<const char*>(data), size),
                                 1 + size % 7);
  tolv::testing::StringSink text;
  const tolv::DecodeResult result = tolv::decode_pages(in, text);
  FUZZ_CHECK(result.status == tolv::DecodeResult::Status::ok ||
             result.status == tolv::DecodeResult::Status::fault);
  if (result.status == tolv::DecodeResult::Status::fault) {
    FUZZ_CHECK(result.fault != tolv::RecordFault::none);
    FUZZ_CHECK(result.offset < size);
  }
  return 0;
}
