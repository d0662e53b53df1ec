// A record file read record by record through the C interface, as a loading program reads it:
// past a record whose body is faulty, to the next where its length field says, and no further
// than a faulty framing.
#pragma once

#include "grid_text.h"
#include "memory_streams.h"
#include "source/page_source.h"
#include "tolv.h"
#include "tolv/records.h"

#include <cstring>  // std::memcpy
#include <string>
#include <vector>

namespace tolv::testing {

// The text of the good records, each from its whole grid (page source text, as tolvunpack writes
// it), and the faulty records met.
struct RecordWalk {
  std::string text;
  std::vector<CollectFaults::Fault> faults;
  std::size_t records = 0;
  std::string trouble;  // what the interface did that it promises not to, if anything
};

// The walk, each record read by `read`, tolv_read_page() or the rows.
template <class Read>
RecordWalk walk_records(const std::string& file, Read&& read) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
  RecordWalk walk;
  tolv_page page;
  for (std::size_t at = 0; at < file.size();) {
    ++walk.records;
    std::size_t record_size = 0;
    const tolv_fault fault = read(bytes + at, file.size() - at, page, record_size, walk.trouble);
    if (fault != TOLV_OK) {
      const auto read_fault = static_cast<RecordFault>(fault);
      const bool goes_on = framing_holds(read_fault);
      walk.faults.push_back({{walk.records, at, goes_on ? record_size : 0}, read_fault});
      if (!goes_on) return walk;
      // A body's fault leaves its length field standing: the first two bytes, low byte first.
      if (record_size != (bytes[at] | (std::size_t{bytes[at + 1]} << 8))) {
        walk.trouble += "record " + std::to_string(walk.records) + ": a size not its length field; ";
      }
      at += record_size;
      continue;
    }
    if (!walk.text.empty()) walk.text += separator_line;
    append_grid_text(page, walk.text);
    at += record_size;
  }
  return walk;
}

// tolv_read_page(), with the record size left 0 where it is not set.
inline tolv_fault read_page_whole(const unsigned char* data, std::size_t size, tolv_page& page,
                                  std::size_t& record_size, std::string&) {
  return tolv_read_page(data, size, &page, &record_size);
}

// tolv_rows_begin() and tolv_rows_next() into a page: its title with the mark cleared, its rows
// one by one, and never more than 24.
inline tolv_fault read_page_by_rows(const unsigned char* data, std::size_t size, tolv_page& page,
                                    std::size_t& record_size, std::string& trouble) {
  tolv_rows rows;
  const unsigned char* title = nullptr;
  std::size_t title_size = 0;
  const tolv_fault fault = tolv_rows_begin(&rows, data, size, &title, &title_size, &record_size);
  unsigned char row[TOLV_COLUMNS];
  if (fault != TOLV_OK) {
    if (tolv_rows_next(&rows, row) != -1) trouble += "a row after a fault; ";
    return fault;
  }
  page.title_size = title_size;
  std::memcpy(page.title, title, title_size);
  if (title_size > 0) page.title[title_size - 1] &= 0x7F;
  for (int want = 0; want < TOLV_ROWS; ++want) {
    if (tolv_rows_next(&rows, row) != want) trouble += "row " + std::to_string(want) + " missing; ";
    std::memcpy(page.cells + want * TOLV_COLUMNS, row, sizeof row);
  }
  if (tolv_rows_next(&rows, row) != -1) trouble += "a row after row 23; ";
  return fault;
}

// The walk through tolv_read_page().
inline RecordWalk walk_records(const std::string& file) { return walk_records(file, read_page_whole); }

inline bool same_faults(const std::vector<CollectFaults::Fault>& a,
                        const std::vector<CollectFaults::Fault>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.fault == y.fault && x.place.offset == y.place.offset &&
           x.place.number == y.place.number;
  });
}

}  // namespace tolv::testing
