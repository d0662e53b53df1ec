// Packing a page source in memory, for tests that need its records.
#pragma once

#include "memory_streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace tolv::testing {

// The records of `source`, and where `messages` is given, what tolvpack prints for it.
inline std::string pack(const std::string& source, std::string* messages = nullptr) {
  PackCollector events;
  const Packed packed = pack_with(source, events);
  EXPECT_EQ(packed.result, EncodeResult::ok);
  if (messages != nullptr) *messages = events.messages();
  return packed.records;
}

// True where every page of `source` has a title, by the packer's events.
inline bool every_page_titled(const std::string& source) {
  PackCollector events;
  pack_with(source, events);
  return std::none_of(events.title_texts.begin(), events.title_texts.end(),
                      [](const std::string& title) { return title.empty(); });
}

}  // namespace tolv::testing
