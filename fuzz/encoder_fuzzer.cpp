// Any bytes as a page source: every kernel and the literal encoder agree, the records tile
// the output exactly, and sources that can round-trip do. Every kernel tells the same records
// that will not read back, and a misread title is one that readers do find. The checker reads
// the same source: every place it gives lies inside the source, every finding names the record
// its byte went into, a misread title is found where the record is told to read back so, and it
// finds no more rows than tolvpack drops. Records of a source that can round-trip read back
// through the C interface as pages that it writes again as the same records, and every page the
// checker tells reads back as its record does. tolvcheck's report
// of it is a closed document with every finding once, listed or counted.
#include "decoder/record.h"
#include "finding_text.h"
#include "fuzz_check.h"
#include "memory_streams.h"
#include "reference_encoder.h"
#include "source_report.h"
#include "told_records.h"
#include "tolv.h"
#include "tolv/fix.h"
#include "tolv/pack.h"
#include "tolv/records.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace {

using tolv::testing::StringSink;
using tolv::testing::StringSource;

struct Encoded {
  std::string records;
  std::string messages;
  std::vector<tolv::ReadBackIssue> read_back;
  std::size_t dropped_rows = 0;
  bool titled = true;  // every page has a title
};

Encoded encode(const std::string& source, tolv::Kernel kernel, std::size_t chunk) {
  tolv::testing::PackCollector events;
  const tolv::testing::Packed packed = tolv::testing::pack_with(source, events, chunk, kernel);
  FUZZ_CHECK(packed.result == tolv::EncodeResult::ok);
  const bool titled = std::none_of(events.title_texts.begin(), events.title_texts.end(),
                                   [](const std::string& title) { return title.empty(); });
  return {packed.records, events.messages(), events.issues, events.dropped_rows.size(), titled};
}

// A misread title is told of a record in which readers do find a title, whose last byte is the
// byte told.
void check_misread_titles(const std::string& records,
                          const std::vector<tolv::ReadBackIssue>& issues) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(records.data());
  std::uint64_t number = 0;
  auto issue = issues.begin();
  for (std::size_t at = 0; at < records.size(); at += tolv::length_field(bytes + at)) {
    ++number;
    while (issue != issues.end() && issue->record < number) ++issue;
    if (issue == issues.end() || issue->record != number) continue;
    if (issue->kind != tolv::ReadBackKind::misread_title) continue;
    tolv::Record record;
    FUZZ_CHECK(tolv::frame_record(bytes + at, records.size() - at, record) ==
               tolv::RecordFault::none);
    FUZZ_CHECK(record.title_size > 0);
    FUZZ_CHECK(issue->record_offset == tolv::length_field_size + record.title_size - 1);
    FUZZ_CHECK(bytes[at + issue->record_offset] == issue->byte);
  }
}

// Every record is 4 to 980 bytes, ends with 0xFF, and the next starts where it ends.
void check_tiling(const std::string& records) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(records.data());
  std::size_t at = 0;
  while (at < records.size()) {
    FUZZ_CHECK(at + 2 <= records.size());
    const std::size_t size = bytes[at] | (std::size_t{bytes[at + 1]} << 8);
    FUZZ_CHECK(size >= tolv::min_record_size && size <= tolv::max_record_size);
    FUZZ_CHECK(at + size <= records.size());
    FUZZ_CHECK(bytes[at + size - 1] == tolv::end_mark);
    at += size;
  }
  FUZZ_CHECK(at == records.size());
}

std::string unpack(const std::string& records) {
  StringSource in(records);
  StringSink text;
  tolv::testing::CollectFaults faults;
  FUZZ_CHECK(tolv::decode_pages(in, text, faults, tolv::widest_kernel()).status ==
             tolv::DecodeResult::Status::ok);
  FUZZ_CHECK(faults.faults.empty());
  return text.text;
}

// Each record read back through the C interface and written again gives the same bytes.
void check_rewriting(const std::string& records) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(records.data());
  tolv_page page;
  unsigned char again[TOLV_RECORD_MAX];
  for (std::size_t at = 0; at < records.size();) {
    std::size_t size = 0;
    FUZZ_CHECK(tolv_read_page(bytes + at, records.size() - at, &page, &size) == TOLV_OK);
    std::size_t written = 0;
    FUZZ_CHECK(tolv_write_page(&page, again, sizeof again, &written) == TOLV_OK);
    FUZZ_CHECK(written == size);
    FUZZ_CHECK(std::equal(again, again + size, bytes + at));
    at += size;
  }
}

// Every finding's line and column are those of its offset, which lies inside the source, and
// the findings come in place order; its record is the one the literal encoder puts the byte's
// page into; a misread title is one the packer tells of its record, and the other way round.
class PlaceCheck : public tolv::PackEvents {
 public:
  PlaceCheck(const std::string& source, const std::vector<tolv::reference::Piece>& pieces)
      : source_(source), pieces_(pieces) {}

  void closed(const tolv::RecordClosed& record) override {
    if (record.misread_title != nullptr) misread_told.push_back(*record.misread_title);
    told.push_back(tolv::testing::ToldRecord::of(record));
  }

  void found(const tolv::Finding& f) override {
    FUZZ_CHECK(f.place.offset < source_.size());
    FUZZ_CHECK(f.place.offset >= at_);
    for (; at_ < f.place.offset; ++at_) {  // the places come in order: count the lines
      if (source_[at_] != '\n') continue;
      ++line_;
      line_start_ = at_ + 1;
    }
    FUZZ_CHECK(f.place.line == line_);
    FUZZ_CHECK(f.place.column == f.place.offset - line_start_ + 1);
    FUZZ_CHECK(f.record == record_of(f.place.offset));
    if (f.kind == tolv::FindingKind::misread_title) misread_found.push_back(f);
    extra_rows += f.kind == tolv::FindingKind::extra_row;
    all += std::to_string(f.place.offset) + " " + std::to_string(f.record) + " ";
    tolv::append_finding(all, f);
    all += "\n";
  }

  // Each misread title is told once, the same, by the packer and by the checker.
  void check_misread_titles() const {
    FUZZ_CHECK(misread_found.size() == misread_told.size());
    for (std::size_t i = 0; i < misread_found.size(); ++i) {
      const tolv::Finding& found = misread_found[i];
      const tolv::ReadBackIssue& told = misread_told[i];
      FUZZ_CHECK(found.record == told.record);
      FUZZ_CHECK(found.place == told.place);
      FUZZ_CHECK(found.byte == told.byte);
      FUZZ_CHECK(found.record_offset == told.record_offset);
    }
  }

  std::vector<tolv::testing::ToldRecord> told;  // each record, as the checker tells it

  std::size_t extra_rows = 0;
  std::string all;  // every finding, for comparing kernels
  std::vector<tolv::Finding> misread_found;
  std::vector<tolv::ReadBackIssue> misread_told;

 private:
  // The record of the literal encoder's piece that holds byte `offset`.
  std::uint64_t record_of(std::uint64_t offset) const {
    const auto after = std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                                        [](std::uint64_t at, const tolv::reference::Piece& piece) {
                                          return at < static_cast<std::uint64_t>(piece.offset);
                                        });
    FUZZ_CHECK(after != pieces_.begin());
    return std::prev(after)->record;
  }

  const std::string& source_;
  const std::vector<tolv::reference::Piece>& pieces_;
  std::uint64_t at_ = 0;  // the line and its start are those of this offset
  std::uint64_t line_ = 1;
  std::uint64_t line_start_ = 0;
};

// tolvcheck --html: a closed document that holds every finding once, listed or counted.
void check_report(const std::string& source, std::size_t findings, std::size_t chunk) {
  StringSource in(source, chunk);
  StringSink html;
  tolv::KindSet all;
  all.fill(true);
  tolv::SourceReport report(html, "fuzz.txt", all);
  const tolv::ReportResult result = report.finish(tolv::check_source(
      in, report, {.kernel = tolv::widest_kernel(), .line_ends = tolv::LineEnds::lf}));
  FUZZ_CHECK(result.read && result.written);
  FUZZ_CHECK(result.findings == findings);
  FUZZ_CHECK(html.text.ends_with("</body>\n</html>\n"));
  std::size_t shown = 0;
  for (std::size_t at = 0; (at = html.text.find("<li class=\"finding\"", at)) != std::string::npos;
       ++at) {
    ++shown;
  }
  const std::string more = "<li class=\"more\">and ";
  for (std::size_t at = 0; (at = html.text.find(more, at)) != std::string::npos; ++at) {
    shown += std::stoull(html.text.substr(at + more.size(), 20));
  }
  FUZZ_CHECK(shown == findings);
}

// The findings of every kernel are the portable kernel's, and lie where they say.
void check_findings(const std::string& source, const tolv::reference::Encoded& want,
                    std::size_t dropped, std::size_t chunk) {
  std::string portable;
  std::size_t findings = 0;
  for (const tolv::Kernel kernel : tolv::all_kernels) {
    if (!tolv::can_run(kernel)) continue;
    StringSource in(source, chunk);
    PlaceCheck places(source, want.pieces);
    FUZZ_CHECK(tolv::check_source(in, places, {.kernel = kernel, .line_ends = tolv::LineEnds::lf}));
    places.check_misread_titles();
    // Each page the checker tells reads back as the packer's record does, and a record it codes
    // is that record.
    FUZZ_CHECK(tolv::testing::read_back_difference(want.records, places.told).empty());
    FUZZ_CHECK(places.extra_rows <= dropped);  // a blank row dropped loses nothing
    if (kernel == tolv::Kernel::portable) portable = places.all;
    FUZZ_CHECK(places.all == portable);
    findings = static_cast<std::size_t>(std::count(places.all.begin(), places.all.end(), '\n'));
  }
  check_report(source, findings, chunk);
}

// The edits of one pass over the source, read `chunk` bytes at a time, and how many findings a
// fix of the kind asked for would cover.
struct Pass {
  std::vector<tolv::Edit> edits;
  std::size_t covered = 0;
};

Pass one_pass(const std::string& source, tolv::Fixes fixes, std::size_t chunk) {
  class Collect : public tolv::PackEvents {
   public:
    explicit Collect(tolv::Fixes fixes) : fixes_(fixes) {}
    void found(const tolv::Finding& f) override {
      pass.covered +=
          f.has_edit && (fixes_ == tolv::Fixes::all || f.edit.safety == tolv::Safety::safe);
    }
    void edited(const tolv::Edit& edit) override { pass.edits.push_back(edit); }
    Pass pass;

   private:
    tolv::Fixes fixes_;
  } collect(fixes);
  StringSource in(source, chunk);
  FUZZ_CHECK(tolv::check_source(
      in, collect,
      {.kernel = tolv::widest_kernel(), .line_ends = tolv::line_ends_in(source), .fixes = fixes}));
  return std::move(collect.pass);
}

// `source` with edits of [start, end) by text made: they come in the order of their bytes, and
// none overlaps another or reaches past the source's end.
template <class Edits, class Range>
std::string with_edits(const std::string& source, const Edits& edits, Range&& range) {
  std::string out;
  std::uint64_t at = 0;
  for (const auto& edit : edits) {
    const auto [start, end, text] = range(edit);
    FUZZ_CHECK(start >= at && start <= end && end <= source.size());
    out.append(source, static_cast<std::size_t>(at), static_cast<std::size_t>(start - at));
    out += text;
    at = end;
  }
  out.append(source, static_cast<std::size_t>(at), std::string::npos);
  return out;
}

std::string with_edits(const std::string& source, const std::vector<tolv::Edit>& edits) {
  return with_edits(source, edits, [](const tolv::Edit& e) {
    return std::tuple(e.start, e.end, std::string(e.replacement()));
  });
}

std::string with_edits(const std::string& source, const std::vector<tolv::SourceEdit>& edits) {
  return with_edits(source, edits, [](const tolv::SourceEdit& e) {
    return std::tuple(e.start.offset, e.end.offset, e.text);
  });
}

tolv::FixedSource fix_source(const std::string& source, tolv::Fixes fixes, tolv::Kernel kernel) {
  return tolv::fix_source(source, {.kernel = kernel, .fixes = fixes});
}

// Fixes are their own fix. The safe ones are all made in one pass, read in any pieces: the source
// fixed changes no more, and nothing a safe fix covers is left in it. The unsafe ones, made pass
// after pass, come to an end: nothing any fix covers is left. The edits fix_source() hands out,
// made, give what it writes.
void check_fixes(const std::string& source, std::size_t chunk) {
  const std::string once = with_edits(source, one_pass(source, tolv::Fixes::safe, chunk).edits);
  const Pass left = one_pass(once, tolv::Fixes::safe, 1 << 20);
  FUZZ_CHECK(left.edits.empty() && left.covered == 0);
  const tolv::FixedSource safe = fix_source(source, tolv::Fixes::safe, tolv::Kernel::portable);
  FUZZ_CHECK(safe.text == once);
  FUZZ_CHECK(with_edits(source, safe.edits) == once);

  const tolv::FixedSource all = fix_source(source, tolv::Fixes::all, tolv::widest_kernel());
  FUZZ_CHECK(with_edits(source, all.edits) == all.text);
  const Pass after = one_pass(all.text, tolv::Fixes::all, chunk);
  FUZZ_CHECK(after.edits.empty() && after.covered == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string source(reinterpret_cast<const char*>(data), size);
  const tolv::reference::Encoded want = tolv::reference::encode_string(source);
  const std::size_t chunk = 1 + (size > 0 ? data[0] % 64 : 0);
  const Encoded portable = encode(source, tolv::Kernel::portable, chunk);
  check_misread_titles(portable.records, portable.read_back);
  for (const tolv::Kernel kernel : tolv::all_kernels) {
    if (!tolv::can_run(kernel)) continue;
    const Encoded got = encode(source, kernel, chunk);
    FUZZ_CHECK(got.records == want.records);
    FUZZ_CHECK(got.messages == want.messages);
    FUZZ_CHECK(got.read_back == portable.read_back);
  }
  check_tiling(want.records);
  check_findings(source, want, portable.dropped_rows, chunk);
  check_fixes(source, chunk);

  const bool low = std::all_of(source.begin(), source.end(),
                               [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (low && portable.titled) {
    check_rewriting(want.records);
    FUZZ_CHECK(encode(unpack(want.records), tolv::widest_kernel(), 1 << 20).records ==
               want.records);
  }
  return 0;
}
