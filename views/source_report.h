// write_source_report: a page source's pages as they will be loaded, with what was lost beside
// them and every finding at its page, as one HTML document (tolvcheck --html).
#pragma once

#include "byte_stream.h"
#include "finding_text.h"
#include "simd/kernel.h"

#include <cstdint>
#include <string_view>

namespace tolv {

struct ReportResult {
  bool read = true;            // the source was read to its end
  bool written = true;         // the document was written whole
  std::uint64_t findings = 0;  // reported, of the kinds asked for
};

// Reads the page source to its end and writes an HTML5 document, UTF-8 with its styles inline and
// nothing fetched, about the file called `name`:
// - one <section class="page"> for each record that tolvpack writes from the source, in order,
//   with its title and its screen as tolvunpack --html shows the record (or, where the record
//   can't be read back, why: p.unreadable), and beside the screen, the text that each row lost;
//   below it, the rows dropped past the 24th that held text;
// - every finding of a kind in `reported` as an element of class "finding" with the attributes
//   data-line, data-column and data-kind and the words of tolvcheck's text form, in the section
//   of the page that tolvpack was building when it read the byte the finding points at; a
//   finding in lines that end up in no record goes into one <section class="unplaced">;
// - a summary of the pages and the findings by kind, and a table of contents with a mark on
//   each page that has a finding.
// Each page is written as soon as its record is, so that memory stays bounded whatever the
// source: a section lists its first max_listed findings and dropped rows and counts the rest, the
// summary links to the first max_listed pages of each kind, and the contents lists its first
// html::Contents::max_entries pages. The document is closed whatever happens, unless writing it
// failed. Runs `kernel`, or the widest narrower one that can run here.
inline constexpr std::uint64_t max_listed = 1000;
ReportResult write_source_report(ByteSource& source, ByteSink& html, std::string_view name,
                                 const KindSet& reported, Kernel kernel = widest_kernel());

}  // namespace tolv
