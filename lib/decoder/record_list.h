// check_records and list_records: a record file checked, or listed a line per record.
#pragma once

#include "byte_stream.h"
#include "decoder/record.h"
#include "simd/kernel.h"

namespace tolv {

// Checks every record, writing nothing. Runs `kernel`, or the widest narrower one that can run
// here, as the listing does.
DecodeResult check_records(ByteSource& records, Kernel kernel = widest_kernel());

// The listing's header line.
inline constexpr char listing_header[] = " RECORD      OFFSET LENGTH ROWS CELLS TITLE\n";

// Writes a listing: a header line, then for each record its number, offset, length, the number of
// its last row that holds a character (0 for none), the number of cells that hold one, and its
// title, if any, with bytes that are not printable and spaces as \xNN and a backslash as \\, so
// that it stays one field. Stops at the
// first faulty record, with the records before it listed.
DecodeResult list_records(ByteSource& records, ByteSink& listing, Kernel kernel = widest_kernel());

}  // namespace tolv
