// list_records: a record file listed a line per record.
#pragma once

#include "byte_stream.h"
#include "decoder/record_reader.h"
#include "simd/kernel.h"

namespace tolv {

// The listing's header line.
inline constexpr char listing_header[] = " RECORD      OFFSET LENGTH ROWS CELLS TITLE\n";

// Writes a listing: a header line, then for each record its number, offset, length, the number of
// its last row that holds a character (0 for none), the number of cells that hold one, and its
// title, if any, escaped (escape.h) with a space as \x20 as well, so that it stays one field.
// Stops at the first faulty record, with the records before it listed. Runs `kernel`, or the
// widest narrower one that can run here.
DecodeResult list_records(ByteSource& records, ByteSink& listing, Kernel kernel = widest_kernel());

}  // namespace tolv
