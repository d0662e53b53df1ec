// check_source: finds where a page source loses or misreads text when it is packed.
#include "checker/source_check.h"

#include "checker/piece_checker.h"
#include "simd/dispatch.h"
#include "source/source_reader.h"

#include <string>

namespace tolv {
namespace {

constexpr bool kinds_in_order() {
  for (std::size_t i = 0; i < std::size(finding_kinds); ++i) {
    if (static_cast<std::size_t>(finding_kinds[i].kind) != i) return false;
  }
  return true;
}
static_assert(kinds_in_order(), "finding_kinds is indexed by FindingKind");

// The checker's loop, on a kernel's block index.
struct CheckSourceLoop {
  template <Kernel kernel>
  static bool run(ByteSource& source, FindingSink& findings) {
    SourceReader<detail::ScanFor<kernel>, detail::Classes::all> reader(source);
    PieceChecker checker(findings);
    for (;;) {
      if (!reader.refill()) return false;
      if (reader.at_end()) return true;
      reader.for_each_piece([&checker](const SourcePiece& piece) { checker.take_piece(piece); });
    }
  }
};

}  // namespace

void append_finding(std::string& out, const Finding& finding) {
  const FindingKindInfo& kind = info_of(finding.kind);
  out += std::to_string(finding.line);
  out += ':';
  out += std::to_string(finding.column);
  out += kind.is_error ? ": error: " : ": warning: ";
  out += finding.text;
  out += " [-W";
  out += kind.name;
  out += ']';
}

bool check_source(ByteSource& source, FindingSink& findings, Kernel kernel) {
  return dispatch<CheckSourceLoop>(kernel, source, findings);
}

}  // namespace tolv
