// A record file read record by record through the C interface, as a loading program reads it.
#pragma once

#include "grid_text.h"
#include "page_text.h"
#include "tolv.h"

#include <string>

namespace tolv::testing {

// The text of the good records before the first fault, each from its whole grid (page source
// text, as tolvunpack writes it), and where the walk stopped.
struct RecordWalk {
  std::string text;
  DecodeResult result;
  std::size_t records = 0;
};

inline RecordWalk walk_records(const std::string& file) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
  RecordWalk walk;
  tolv_page page;
  for (std::size_t at = 0; at < file.size(); ++walk.records) {
    std::size_t record_size = 0;
    const tolv_fault fault = tolv_read_page(bytes + at, file.size() - at, &page, &record_size);
    if (fault != TOLV_OK) {
      walk.result = {DecodeResult::Status::fault, static_cast<RecordFault>(fault), at};
      return walk;
    }
    if (at > 0) walk.text += separator_line;
    append_grid_text(page, walk.text);
    at += record_size;
  }
  return walk;
}

inline bool same_result(const DecodeResult& a, const DecodeResult& b) {
  return a.status == b.status && a.fault == b.fault && a.offset == b.offset;
}

}  // namespace tolv::testing
