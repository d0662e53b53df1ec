// write_source_report: a page source's pages as they will be loaded, with what was lost beside
// them and every finding at its page, as one HTML document (tolvcheck --html).
#pragma once

#include "byte_stream.h"
#include "checker/source_check.h"
#include "simd/kernel.h"

#include <array>
#include <cstdint>
#include <iterator>  // std::size
#include <string_view>

namespace tolv {

// Which kinds of finding are reported: indexed by FindingKind.
using KindSet = std::array<bool, std::size(finding_kinds)>;

struct ReportResult {
  bool read = true;            // the source was read to its end
  bool written = true;         // the document was written whole
  std::uint64_t findings = 0;  // reported, of the kinds asked for
};

// Reads the page source to its end and writes an HTML5 document, UTF-8 with its styles inline and
// nothing fetched, about the file called `name`:
// - one <section class="page"> for each record that tolvpack writes from the source, in order,
//   with its title and its screen as tolvunpack --html shows the record (or, where the record
//   can't be read back, why), and beside the screen, the text that each row lost; below it, the
//   rows dropped past the 24th;
// - every finding of a kind in `reported`, once, as an element of class "finding" with the
//   attributes data-line, data-column and data-kind and the words of tolvcheck's text form, in the
//   section of the page that tolvpack was building when it read the byte the finding points at;
//   a finding in lines that end up in no record goes into one <section class="unplaced">;
// - a summary of the pages and the findings by kind, and a table of contents with a mark on
//   each page that has a finding.
// The document is closed whatever happens, unless writing it failed. Runs `kernel`, or the
// widest narrower one that can run here.
ReportResult write_source_report(ByteSource& source, ByteSink& html, std::string_view name,
                                 const KindSet& reported, Kernel kernel = widest_kernel());

}  // namespace tolv
