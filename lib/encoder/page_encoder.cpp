// encode_pages: the pieces of a page source turned into page records, with the events told as
// they happen.
#include "encoder/line_packer.h"
#include "encoder/page_writer.h"
#include "simd/dispatch.h"
#include "tolv/pack.h"

namespace tolv {
namespace {

// The writer's hooks: every event goes to the consumer.
struct PackHooks {
  PackEvents* events;
  void titled(const PageTitled& title) const { events->titled(title); }
  void dropped(const RowDropped& row) const { events->dropped(row); }
  void closed(const RecordClosed& record) const { events->closed(record); }
};

// Reads the source and writes its records, the hot loop, inlined whole into each kernel's entry.
// With AVX2 and AVX-512 a line at a time, each row coded from its own bytes (packed by byte
// shuffles, or by compresses with VBMI2); the portable and SSE2 kernels read it through the block
// index, where a row's tests cost each byte once and a marked copy leaves only runs of blanks to
// fold.
struct PackLoop {
  static constexpr bool flatten = true;

  template <class Pages>
  static EncodeResult run_pages(Pages& pages, PackEvents& events) {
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

  template <class Pages>
  static EncodeResult run_as(ByteSource& source, ByteSink& records, PackEvents& events) {
    Pages pages(source, records, PackHooks{&events});
    return run_pages(pages, events);
  }

  template <Kernel kernel>
  static EncodeResult run(ByteSource& source, ByteSink& records, PackEvents& events) {
#if TOLV_X86
    using detail::LinePacker;
    if constexpr (kernel == Kernel::avx512) {
      return run_as<LinePacker<detail::Avx512Lines, detail::CompressRowCoder, PackHooks>>(
          source, records, events);
    } else if constexpr (kernel == Kernel::avx2) {
      return run_as<LinePacker<detail::Avx2Lines, detail::ShuffleRowCoder, PackHooks>>(
          source, records, events);
    } else
#endif
    {
      return run_as<detail::IndexedPages<kernel, detail::Classes::records, PackHooks>>(
          source, records, events);
    }
  }
};

}  // namespace

EncodeResult encode_pages(ByteSource& source, ByteSink& records, PackEvents& events,
                          Kernel kernel) {
  return dispatch<PackLoop>(kernel, source, records, events);
}

}  // namespace tolv
