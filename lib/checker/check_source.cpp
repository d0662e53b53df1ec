// check_source: the pieces of a page source turned into findings and the events of its pages.
#include "checker/piece_checker.h"
#include "simd/dispatch.h"
#include "tolv/pack.h"

namespace tolv {
namespace {

// Reads the source through the checker.
struct CheckLoop {
  static constexpr bool flatten = true;

  template <Kernel kernel>
  static bool run(ByteSource& source, PackEvents& events, const CheckOptions& options) {
    SourceReader<detail::ScanFor<kernel>, detail::Classes::all> reader(source);
    static_assert(decltype(reader)::piece_view >= grid_columns, "a row's 39 bytes are copied");
    PieceChecker checker(events, options);
    for (;;) {
      events.reading();  // a moment to show progress before a read that may wait
      if (!reader.refill()) {
        checker.finish(false);
        return false;
      }
      if (reader.at_end()) break;
      reader.for_each_piece([&checker](const SourcePiece& piece) { checker.take_piece(piece); });
    }
    checker.finish(reader.page_holds_byte());
    return true;
  }
};

// A source whose lines end with CR alone, read as lines: every CR a line feed, byte for byte.
class CrAsLineFeed : public ByteSource {
 public:
  explicit CrAsLineFeed(ByteSource& source) : source_(source) {}
  std::ptrdiff_t read(unsigned char* into, std::size_t room) override {
    const std::ptrdiff_t got = source_.read(into, room);
    for (std::ptrdiff_t i = 0; i < got; ++i) {
      if (into[i] == '\r') into[i] = '\n';
    }
    return got;
  }

 private:
  ByteSource& source_;
};

}  // namespace

bool check_source(ByteSource& source, PackEvents& events, const CheckOptions& options) {
  if (options.line_ends == LineEnds::cr && options.fixes != Fixes::none) {
    CrAsLineFeed lines(source);
    return dispatch<CheckLoop>(options.kernel, lines, events, options);
  }
  return dispatch<CheckLoop>(options.kernel, source, events, options);
}

}  // namespace tolv
