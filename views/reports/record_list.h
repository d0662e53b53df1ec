// A record file listed a line per record.
#pragma once

#include "tolv/records.h"
#include "tolv/streams.h"

namespace tolv {

// The listing's header line.
inline constexpr char listing_header[] = " RECORD      OFFSET LENGTH ROWS CELLS TITLE\n";

// Writes a listing to `out` as list_records() tells the records: the header line, then for each
// good record its number, offset, length, the number of its last row that holds a character (0
// for none), the number of cells that hold one, and its title, if any, escaped (escape.h) with a
// space as \x20 as well, so that it stays one field. A faulty record is not listed: it goes to
// `faults`.
class RecordListing : public ListEvents {
 public:
  RecordListing(ByteSink& out, RecordEvents& faults);

  bool listed(const RecordSummary& summary) override;
  void faulty(const RecordPlace& place, RecordFault fault) override {
    faults_.faulty(place, fault);
  }

  // Writes out what is gathered: false where writing failed, now or before.
  bool finish() { return out_.flush(); }

 private:
  BufferedSink out_;
  RecordEvents& faults_;
};

}  // namespace tolv
