// Packing a page source in memory, for tests that need its records.
#pragma once

#include "encoder/page_encoder.h"
#include "memory_streams.h"

#include <gtest/gtest.h>

#include <string>

namespace tolv::testing {

// The records of `source`, and where `messages` is given, what tolvpack prints for it.
inline std::string pack(const std::string& source, std::string* messages = nullptr) {
  StringSource in(source);
  StringSink records;
  StringSink printed;
  IgnoreReadBack read_back;
  EXPECT_EQ(encode_pages(in, records, printed, read_back), EncodeResult::ok);
  if (messages != nullptr) *messages = printed.text;
  return records.text;
}

}  // namespace tolv::testing
