// write_html_preview: the pages of a record file as one self-contained HTML document.
#pragma once

#include "byte_stream.h"
#include "decoder/record_reader.h"
#include "simd/kernel.h"

#include <string_view>

namespace tolv {

// Writes an HTML5 document, UTF-8 with its styles inline and nothing fetched from elsewhere, that
// shows every page of `records` as a 24 x 39 screen: a <section class="page"> each, holding its
// title in an element of class "title" and its cells in a <pre class="grid"> of 24 lines of 39
// characters. A cell that holds a control byte shows its Control Pictures symbol. A table of
// contents links to each page by its title. `name` is the file's name, for the heading. At a
// faulty record the pages before it are shown and the document says where it stopped; the
// document is closed whatever happens, unless writing it failed.
// Runs `kernel`, or the widest narrower one that can run here, to read the records.
DecodeResult write_html_preview(ByteSource& records, ByteSink& html, std::string_view name,
                                Kernel kernel = widest_kernel());

}  // namespace tolv
