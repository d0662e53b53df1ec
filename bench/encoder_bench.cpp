// The encoder alone, in memory, on a generated corpus: bytes of page source per second.
#include "corpus.h"
#include "encoder/page_encoder_detail.h"
#include "source/block_index.h"
#include "reference_encoder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Measures the encoder on two scan paths, the indexing pass alone and a reference encoder, all on
// one corpus of at least 32 MiB that is built at the first call and then shared. Encoder runs read
// it through an in-memory source and write to sinks that only count, so disk speed stays out of
// the figures.
const std::string& corpus() {
  static const std::string text = tolv::bench::make_corpus(32 << 20, 1);
  return text;
}

class CorpusSource : public tolv::ByteSource {
 public:
  explicit CorpusSource(const std::string& text) : text_(text) {}
  std::ptrdiff_t read(unsigned char* into, std::size_t room) override {
    // The last read may be short, and once `at_` reaches the end every further read returns 0.
    const std::size_t size = std::min(room, text_.size() - at_);
    std::copy_n(text_.data() + at_, size, into);
    at_ += size;
    return static_cast<std::ptrdiff_t>(size);
  }

 private:
  // Borrowed, not copied: the string must outlive the source.
  const std::string& text_;
  std::size_t at_ = 0;
};

class CountingSink : public tolv::ByteSink {
 public:
  bool write(const unsigned char* data, std::size_t size) override {
    benchmark::DoNotOptimize(data);
    bytes += size;
    return true;
  }
  std::size_t bytes = 0;
};

void encode(benchmark::State& state, tolv::detail::ScanPath path) {
  for (auto _ : state) {
    // The source can't rewind, so each iteration needs a new one to read the corpus from its
    // start.
    CorpusSource source(corpus());
    CountingSink records;
    CountingSink messages;
    tolv::detail::encode_pages_using(path, source, records, messages);
    benchmark::DoNotOptimize(records.bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus().size()));
}

void BM_EncodeSse2(benchmark::State& state) { encode(state, tolv::detail::ScanPath::sse2); }
void BM_EncodePortable(benchmark::State& state) { encode(state, tolv::detail::ScanPath::portable); }

// The literal piece-at-a-time encoder on the same bytes, through in-memory streams.
void BM_Reference(benchmark::State& state) {
  for (auto _ : state) {
    // fmemopen() takes a non-const pointer; mode "rb" only reads, so the shared corpus stays
    // unchanged.
    std::FILE* source = fmemopen(const_cast<char*>(corpus().data()), corpus().size(), "rb");
    std::FILE* sink = std::fopen("/dev/null", "wb");
    tolv::reference::encode_pages(source, sink, sink);
    std::fclose(source);
    std::fclose(sink);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus().size()));
}

// The indexing pass alone, block by block as the encoder does it.
template <class Scan>
void index(benchmark::State& state) {
  constexpr std::size_t block = 128 * 1024;
  std::vector<unsigned char> marked(block + 128);
  const std::size_t words = block / 64 + 3;
  // Five bitmaps share one allocation, each `words` long: 131072 / 64 + 3 = 2051 words, so the
  // slices below start at 0, 2051, 4102, 6153 and 8204.
  std::vector<std::uint64_t> bits(5 * words);
  std::uint64_t* b = bits.data();
  const tolv::detail::BlockIndex to{marked.data(), b, b + words, b + 2 * words, b + 3 * words,
                                    b + 4 * words};
  const auto* bytes = reinterpret_cast<const unsigned char*>(corpus().data());
  for (auto _ : state) {
    // Asking for 64 bytes beyond the block keeps a read that far past its end inside the corpus. A
    // tail shorter than block + 64 bytes is not scanned.
    for (std::size_t at = 0; at + block + 64 <= corpus().size(); at += block) {
      Scan::index(bytes + at, block, to);
    }
    benchmark::DoNotOptimize(marked.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus().size()));
}

void BM_IndexSse2(benchmark::State& state) { index<tolv::detail::Sse2Scan>(state); }
void BM_IndexPortable(benchmark::State& state) { index<tolv::detail::PortableScan>(state); }

BENCHMARK(BM_IndexSse2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexPortable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeSse2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePortable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main(), so it must stand outside the unnamed namespace.
BENCHMARK_MAIN();
