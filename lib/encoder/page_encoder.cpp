// encode_pages: the pieces of a page source turned into page records, and, when asked, into
// findings, with the events of both told as they happen.
#include "checker/piece_checker.h"
#include "encoder/line_packer.h"
#include "encoder/page_writer.h"
#include "simd/dispatch.h"
#include "tolv/pack.h"

namespace tolv {
namespace {

// The writer's hooks when it packs alone: every event goes to the consumer.
struct PackHooks {
  PackEvents* events;
  void titled(const PageTitled& title) const { events->titled(title); }
  void dropped(const RowDropped& row) const { events->dropped(row); }
  void closed(const RecordClosed& record) const { events->closed(record); }
};

// And beside the checker, which learns how each record reads back first, so that what it holds
// back for a record goes out before the record does.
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

// Reads the source through the writer and, with `check`, the checker. The writer alone is the
// hot loop, inlined whole into each kernel's entry.
template <bool check>
struct EncodeLoop {
  static constexpr bool flatten = true;

  template <Kernel kernel>
  static EncodeResult run(ByteSource& source, ByteSink& records, PackEvents& events,
                          const EncodeOptions& options) {
    constexpr auto classes = check ? detail::Classes::all : detail::Classes::records;
    using Hooks = std::conditional_t<check, CheckHooks, PackHooks>;
    detail::PageReaderFor<kernel, classes> reader(source);
    PieceChecker checker(events, options);
    const Hooks hooks = [&] {
      if constexpr (check) {
        return Hooks{&events, &checker};
      } else {
        return Hooks{&events};
      }
    }();
    detail::PageWriter<detail::RowCoderFor<kernel>, Hooks> pages(records, hooks);
    for (;;) {
      events.reading();  // a moment to show progress before a read that may wait
      if (pages.failed()) return EncodeResult::write_failed;
      if (!reader.refill()) {
        pages.flush_finished();
        checker.finish();
        return EncodeResult::read_failed;
      }
      if (reader.at_end()) break;
      if constexpr (check) {
        pages.take_pieces(reader,
                          [&checker](const SourcePiece& piece) { checker.take_piece(piece); });
      } else {
        pages.take_pieces(reader);
      }
    }
    const bool written = pages.finish(reader.page_holds_byte());
    checker.finish();  // after the last record is closed
    return written ? EncodeResult::ok : EncodeResult::write_failed;
  }
};

// Packs the source alone. With AVX2 a line at a time, each row coded from its own bytes; the
// other kernels read it through the block index, which is faster where a row can't be packed by
// byte shuffles (and AVX-512 VBMI2 codes a row from the index's masks without a branch).
struct PackLoop {
  static constexpr bool flatten = true;

  template <Kernel kernel>
  static EncodeResult run(ByteSource& source, ByteSink& records, PackEvents& events,
                          const EncodeOptions& options) {
#if TOLV_X86
    if constexpr (kernel == Kernel::avx2) {
      detail::LinePacker<detail::Avx2Lines, detail::ShuffleRowCoder, PackHooks> pages(
          source, records, PackHooks{&events});
      for (;;) {
        events.reading();  // a moment to show progress before a read that may wait
        if (pages.failed()) return EncodeResult::write_failed;
        if (!pages.refill()) {
          pages.flush_finished();
          return EncodeResult::read_failed;
        }
        if (pages.at_end()) break;
        pages.take_pieces();
      }
      return pages.finish() ? EncodeResult::ok : EncodeResult::write_failed;
    }
#endif
    return EncodeLoop<false>::run<kernel>(source, records, events, options);
  }
};

// Bytes that go nowhere.
class NoBytes : public ByteSink {
 public:
  bool write(const unsigned char*, std::size_t) override { return true; }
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

EncodeResult encode_pages(ByteSource& source, ByteSink& records, PackEvents& events,
                          const EncodeOptions& options) {
  if (!options.check) return dispatch<PackLoop>(options.kernel, source, records, events, options);
  if (options.line_ends == LineEnds::cr && options.fixes != Fixes::none) {
    CrAsLineFeed lines(source);
    return dispatch<EncodeLoop<true>>(options.kernel, lines, records, events, options);
  }
  return dispatch<EncodeLoop<true>>(options.kernel, source, records, events, options);
}

bool check_source(ByteSource& source, PackEvents& events, const EncodeOptions& options) {
  NoBytes records;
  EncodeOptions checking = options;
  checking.check = true;
  return encode_pages(source, records, events, checking) == EncodeResult::ok;
}

bool check_source(ByteSource& source, PackEvents& events, Kernel kernel) {
  EncodeOptions options;
  options.kernel = kernel;
  return check_source(source, events, options);
}

}  // namespace tolv
