// The library's loops alone, in memory, on each kernel this CPU runs: bytes of page source per
// second for the encoder and its block index, bytes of records per second for the decoder and
// the check (tolvunpack and tolvunpack -t).
#include "corpus.h"
#include "encoder/row_coding.h"
#include "pack_messages.h"
#include "reference_encoder.h"
#include "source/block_index.h"
#include "tolv/pack.h"
#include "tolv/records.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const std::string& corpus() {
  static const std::string text = tolv::bench::make_corpus(32 << 20, 1);
  return text;
}

// The corpus's records, from the widest kernel.
const std::string& records();

class CorpusSource : public tolv::ByteSource {
 public:
  explicit CorpusSource(const std::string& text) : text_(text) {}
  std::ptrdiff_t read(unsigned char* into, std::size_t room) override {
    const std::size_t size = std::min(room, text_.size() - at_);
    std::copy_n(text_.data() + at_, size, into);
    at_ += size;
    return static_cast<std::ptrdiff_t>(size);
  }

 private:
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

// The corpus's records are good.
class NoFaults : public tolv::RecordEvents {
 public:
  void faulty(const tolv::RecordPlace&, tolv::RecordFault) override {}
};

// Each kernel's encoder: the whole of encode_pages, in memory, with tolvpack's messages.
void encode(benchmark::State& state, tolv::Kernel kernel) {
  for (auto _ : state) {
    CorpusSource source(corpus());
    CountingSink records;
    CountingSink messages;
    CountingSink warnings;
    tolv::PackMessages words(messages, warnings, "corpus.txt");
    tolv::encode_pages(source, records, words, kernel);
    words.flush();
    benchmark::DoNotOptimize(records.bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus().size()));
}

// Each kernel's decoder, writing the page source text, and its check alone.
void decode(benchmark::State& state, tolv::Kernel kernel, bool check_only) {
  for (auto _ : state) {
    CorpusSource source(records());
    CountingSink text;
    NoFaults faults;
    if (check_only) {
      tolv::check_records(source, faults, kernel);
    } else {
      tolv::decode_pages(source, text, faults, kernel);
    }
    benchmark::DoNotOptimize(text.bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * records().size()));
}

// The literal piece-at-a-time encoder on the same bytes, through in-memory streams.
void reference(benchmark::State& state) {
  for (auto _ : state) {
    std::FILE* source = fmemopen(const_cast<char*>(corpus().data()), corpus().size(), "rb");
    std::FILE* sink = std::fopen("/dev/null", "wb");
    tolv::reference::encode_pages(source, sink, sink);
    std::fclose(source);
    std::fclose(sink);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus().size()));
}

// The block index alone, block by block as the reader makes it.
template <class Scan>
void index(benchmark::State& state) {
  constexpr std::size_t block = 96 * 1024;
  std::vector<unsigned char> marked(block + 128);
  const std::size_t words = block / 64 + 3;
  std::vector<std::uint64_t> bits(5 * words);
  std::uint64_t* b = bits.data();
  const tolv::detail::BlockIndex to{marked.data(), b, b + words, b + 2 * words, b + 3 * words,
                                    b + 4 * words};
  const auto* bytes = reinterpret_cast<const unsigned char*>(corpus().data());
  for (auto _ : state) {
    for (std::size_t at = 0; at + block + 64 <= corpus().size(); at += block) {
      constexpr bool marks = tolv::detail::RowCoderFor<Scan::kernel>::needs_marked;
      Scan::template index<tolv::detail::Classes::records, marks>(bytes + at, block, to);
    }
    benchmark::DoNotOptimize(bits.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus().size()));
}

void index(benchmark::State& state, tolv::Kernel kernel) {
  switch (kernel) {
#if TOLV_X86
    case tolv::Kernel::avx512:
      return index<tolv::detail::Avx512Scan>(state);
    case tolv::Kernel::avx2:
      return index<tolv::detail::Avx2Scan>(state);
    case tolv::Kernel::sse2:
      return index<tolv::detail::Sse2Scan>(state);
#endif
    default:
      return index<tolv::detail::PortableScan>(state);
  }
}

class StringSink : public tolv::ByteSink {
 public:
  bool write(const unsigned char* data, std::size_t size) override {
    text.append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  std::string text;
};

const std::string& records() {
  static const std::string bytes = [] {
    CorpusSource source(corpus());
    StringSink out;
    tolv::PackEvents events;
    tolv::encode_pages(source, out, events, tolv::widest_kernel());
    return out.text;
  }();
  return bytes;
}

}  // namespace

// encode/, index/, decode/ and check/ for each kernel this CPU runs, and the literal encoder.
int main(int argc, char** argv) {
  for (const tolv::Kernel kernel : tolv::all_kernels) {
    if (!tolv::can_run(kernel)) continue;
    const std::string name = tolv::kernel_name(kernel);
    benchmark::RegisterBenchmark(("encode/" + name).c_str(), [kernel](benchmark::State& state) {
      encode(state, kernel);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("index/" + name).c_str(), [kernel](benchmark::State& state) {
      index(state, kernel);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("decode/" + name).c_str(), [kernel](benchmark::State& state) {
      decode(state, kernel, false);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("check/" + name).c_str(), [kernel](benchmark::State& state) {
      decode(state, kernel, true);
    })->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("literal", reference)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
