// The encoder with a chosen scan, so that tests can hold the portable and vector paths side by
// side.
#pragma once

#include "encoder/page_encoder.h"

namespace tolv::detail {

enum class ScanPath { portable, sse2 };

// encode_pages with the given scan; ScanPath::sse2 falls back to the portable scan where the
// machine has no SSE2.
EncodeResult encode_pages_using(ScanPath path, ByteSource& source, ByteSink& records,
                                ByteSink& messages);

}  // namespace tolv::detail
