// check_source: finds where a page source loses or misreads text when it is packed.
#include "checker/source_check.h"

#include "checker/piece_checker.h"
#include "simd/dispatch.h"
#include "source/block_index.h"
#include "source/source_reader.h"

namespace tolv {
namespace {

// The checker's loop, on a kernel's block index.
struct CheckSourceLoop {
  static constexpr bool flatten = true;

  template <Kernel kernel>
  static bool run(ByteSource& source, FindingSink& findings) {
    SourceReader<detail::ScanFor<kernel>, detail::Classes::all> reader(source);
    PieceChecker checker(findings);
    for (;;) {
      if (!reader.refill()) {
        checker.stop();
        return false;
      }
      if (reader.at_end()) break;
      reader.for_each_piece([&checker](const SourcePiece& piece) { checker.take_piece(piece); });
    }
    checker.finish();
    return true;
  }
};

}  // namespace

bool check_source(ByteSource& source, FindingSink& findings, Kernel kernel) {
  return dispatch<CheckSourceLoop>(kernel, source, findings);
}

}  // namespace tolv
