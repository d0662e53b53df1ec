// decode_pages: page records back into the page source they describe.
#pragma once

#include "byte_stream.h"
#include "decoder/record_reader.h"
#include "simd/kernel.h"
#include "source/page_source.h"

namespace tolv {

// Reads page records from `records` to their end and writes the page source they describe to
// `text`: for each record its title line, then its rows up to the last one that holds a
// character, each up to its last character, and separator_line between two pages. A title
// of 41 bytes is followed by row 0 on the same line, since tolvpack cuts a title line there
// anyway and a line feed after it would make a row of its own. Stops at the first faulty record;
// what the records before it describe has been written by then.
// Runs `kernel`, or the widest narrower one that can run here.
DecodeResult decode_pages(ByteSource& records, ByteSink& text, Kernel kernel = widest_kernel());

}  // namespace tolv
