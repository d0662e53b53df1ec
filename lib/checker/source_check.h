// check_source: finds where a page source loses or misreads text when it is packed.
#pragma once

#include "byte_stream.h"
#include "checker/finding.h"
#include "simd/kernel.h"

namespace tolv {

// Reads the page source to its end, applying tolvpack's rules for pieces, lines and pages, and
// reports every finding, in place order. Memory is constant whatever the size of the source.
// Returns false if reading failed; the findings before the failure have been reported. Runs
// `kernel`, or the widest narrower one that can run here.
bool check_source(ByteSource& source, FindingSink& findings, Kernel kernel = widest_kernel());

}  // namespace tolv
