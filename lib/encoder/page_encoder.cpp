// The page encoder: turns the pieces of a page source into page records.
#include "encoder/page_encoder.h"

#include "encoder/page_writer.h"
#include "encoder/row_coding.h"
#include "simd/dispatch.h"
#include "source/source_reader.h"

namespace tolv {
namespace {

// The encoder's loop, on a kernel's block index and row coder.
struct EncodeLoop {
  template <Kernel kernel>
  static EncodeResult run(ByteSource& source, ByteSink& records, ByteSink& messages) {
    using Reader = SourceReader<detail::ScanFor<kernel>, detail::Classes::records>;
    using Rows = detail::RowCoderFor<kernel>;
    static_assert(detail::PageWriter<Rows>::reads_from_piece <= Reader::piece_view);
    Reader reader(source);
    detail::PageWriter<Rows> pages(records, messages);
    for (;;) {
      pages.flush_messages();  // show progress before a read that may wait
      if (pages.failed()) return EncodeResult::write_failed;
      if (!reader.refill()) {
        pages.flush();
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
                          Kernel kernel) {
  return dispatch<EncodeLoop>(kernel, source, records, messages);
}

}  // namespace tolv
