// A record file read record by record through the C interface, as a loading program reads it:
// past a record whose body is faulty, to the next where its length field says, and no further
// than a faulty framing.
#pragma once

#include "grid_text.h"
#include "memory_streams.h"
#include "source/page_source.h"
#include "tolv.h"
#include "tolv/records.h"

#include <string>
#include <vector>

namespace tolv::testing {

// The text of the good records, each from its whole grid (page source text, as tolvunpack writes
// it), and the faulty records met.
struct RecordWalk {
  std::string text;
  std::vector<CollectFaults::Fault> faults;
  std::size_t records = 0;
};

inline RecordWalk walk_records(const std::string& file) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
  RecordWalk walk;
  tolv_page page;
  for (std::size_t at = 0; at < file.size();) {
    ++walk.records;
    std::size_t record_size = 0;
    const tolv_fault fault = tolv_read_page(bytes + at, file.size() - at, &page, &record_size);
    if (fault != TOLV_OK) {
      const auto read_fault = static_cast<RecordFault>(fault);
      const bool goes_on = framing_holds(read_fault);
      // A body's fault leaves its length field standing: the first two bytes, low byte first.
      const std::size_t length = goes_on ? bytes[at] | (std::size_t{bytes[at + 1]} << 8) : 0;
      walk.faults.push_back({{walk.records, at, length}, read_fault});
      if (!goes_on) return walk;
      at += length;
      continue;
    }
    if (!walk.text.empty()) walk.text += separator_line;
    append_grid_text(page, walk.text);
    at += record_size;
  }
  return walk;
}

inline bool same_faults(const std::vector<CollectFaults::Fault>& a,
                        const std::vector<CollectFaults::Fault>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.fault == y.fault && x.place.offset == y.place.offset &&
           x.place.number == y.place.number;
  });
}

}  // namespace tolv::testing
