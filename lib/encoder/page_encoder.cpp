// The page encoder: turns the pieces of a page source into page records.
#include "encoder/page_encoder.h"

#include "encoder/page_writer.h"
#include "simd/dispatch.h"

namespace tolv {
namespace {

// The encoder's loop, on a kernel's block index and row coder.
struct EncodeLoop {
  static constexpr bool flatten = true;

  template <Kernel kernel>
  static EncodeResult run(ByteSource& source, ByteSink& records, ByteSink& messages,
                          ReadBackSink& read_back) {
    detail::PageReaderFor<kernel, detail::Classes::records> reader(source);
    detail::PageWriter<detail::RowCoderFor<kernel>> pages(records, messages, read_back);
    for (;;) {
      pages.flush_messages();  // show progress before a read that may wait
      if (pages.failed()) return EncodeResult::write_failed;
      if (!reader.refill()) {
        pages.flush_finished();
        return EncodeResult::read_failed;
      }
      if (reader.at_end()) break;
      pages.take_pieces(reader);
    }
    return pages.finish(reader.page_holds_byte()) ? EncodeResult::ok : EncodeResult::write_failed;
  }
};

}  // namespace

EncodeResult encode_pages(ByteSource& source, ByteSink& records, ByteSink& messages,
                          ReadBackSink& read_back, Kernel kernel) {
  return dispatch<EncodeLoop>(kernel, source, records, messages, read_back);
}

}  // namespace tolv
