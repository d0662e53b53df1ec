// encode_pages: packs a page source into page records, in memory or between any two streams.
#pragma once

#include "byte_stream.h"
#include "encoder/read_back.h"
#include "simd/kernel.h"

namespace tolv {

enum class EncodeResult { ok, read_failed, write_failed };

// Reads the page source to its end and writes one page record per page to `records`, in page
// order. Each title line and each dropped row line beyond the 24th of a page gets a line on
// `messages` ("Tolvy Page: P100.\n", "Too many lines, ignored.\n"); a failure to write them is
// not an error. Each record that will not read back as it was written is told to `read_back`
// once it is closed. Stops at the first failure to read the source or to write a record and says
// which; records written before it stay written. Opens and closes nothing. Runs `kernel`, or the
// widest narrower one that can run here; every kernel writes the same bytes.
EncodeResult encode_pages(ByteSource& source, ByteSink& records, ByteSink& messages,
                          ReadBackSink& read_back, Kernel kernel = widest_kernel());

// A ReadBackSink that lets every issue go.
class IgnoreReadBack : public ReadBackSink {
 public:
  void found(const ReadBackIssue&) override {}
};

}  // namespace tolv
