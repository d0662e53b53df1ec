// What check_source() tells of each record, held against the records tolvpack writes for the same
// source: for the tests and the encoder fuzzer alike.
#pragma once

#include "tolv/pack.h"
#include "tolv/records.h"

#include <algorithm>  // std::equal
#include <optional>
#include <string>
#include <vector>

namespace tolv::testing {

// A record as the checker tells it: the page it reads back as, with what a careful reader finds,
// its bytes where the checker coded them, and the first thing that makes it read back otherwise.
struct ToldRecord {
  Page page;
  RecordFault fault;
  std::string bytes;
  std::optional<ReadBackIssue> issue;

  static ToldRecord of(const RecordClosed& record) {
    ToldRecord told;
    told.fault = record.read_back(told.page);
    if (record.bytes != nullptr) {
      told.bytes.assign(reinterpret_cast<const char*>(record.bytes), record.size);
    }
    if (record.issue != nullptr) told.issue = *record.issue;
    return told;
  }
};

// The first way the told records differ from `records`, tolvpack's for the same source, in
// words; empty where there is one told for each, each page reads back as its record does, and
// each record the checker coded is that record, byte for byte.
inline std::string read_back_difference(const std::string& records,
                                        const std::vector<ToldRecord>& told) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(records.data());
  std::size_t at = 0;
  for (std::size_t i = 0; i < told.size(); ++i) {
    const std::string record = "record " + std::to_string(i + 1) + ": ";
    if (at >= records.size()) return record + "told, but not packed";
    Page page{};
    std::size_t size = 0;
    const RecordFault fault =
        read_record(bytes + at, records.size() - at, &page, size, widest_kernel());
    if (fault != RecordFault::none && !framing_holds(fault)) return record + "packed unframed";
    if (fault != told[i].fault) return record + "another fault";
    if (fault == RecordFault::none &&
        (title_of(page) != title_of(told[i].page) ||
         !std::equal(page.cells, page.cells + sizeof page.cells, told[i].page.cells))) {
      return record + "reads back as another page";
    }
    if (!told[i].bytes.empty() && told[i].bytes != records.substr(at, size)) {
      return record + "coded otherwise";
    }
    at += size;
  }
  if (at != records.size()) return "more records packed than told";
  return {};
}

}  // namespace tolv::testing
