// check_source: the pieces of a page source turned into findings, with the records they make
// written beside them into nothing, so that how each record reads back is judged on the record.
#include "checker/piece_checker.h"
#include "encoder/page_writer.h"
#include "simd/dispatch.h"
#include "tolv/pack.h"

namespace tolv {
namespace {

// The writer's hooks beside the checker, which learns how each record reads back first, so that
// what it holds back for a record goes out before the record does.
struct CheckHooks {
  PackEvents* events;
  PieceChecker* checker;
  void titled(const PageTitled& title) const { events->titled(title); }
  void dropped(const RowDropped& row) const { events->dropped(row); }
  void closed(const RecordClosed& record) const {
    checker->record_closed(record);
    events->closed(record);
  }
};

// Bytes that go nowhere.
class NoBytes : public ByteSink {
 public:
  bool write(const unsigned char*, std::size_t) override { return true; }
};

// Reads the source through the checker and the writer.
struct CheckLoop {
  static constexpr bool flatten = true;

  template <Kernel kernel>
  static bool run(ByteSource& source, PackEvents& events, const CheckOptions& options) {
    NoBytes records;
    PieceChecker checker(events, options);
    detail::IndexedPages<kernel, detail::Classes::all, CheckHooks> pages(
        source, records, CheckHooks{&events, &checker});
    for (;;) {
      events.reading();  // a moment to show progress before a read that may wait
      if (!pages.refill()) {
        checker.finish();
        return false;
      }
      if (pages.at_end()) break;
      pages.take_pieces([&checker](const SourcePiece& piece) { checker.take_piece(piece); });
    }
    pages.finish();
    checker.finish();  // after the last record is closed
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
