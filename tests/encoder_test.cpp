// The encoder in memory: exact records and messages, both scan paths, any read sizes, failures.
#include "encoder/page_encoder.h"

#include "corpus.h"
#include "encoder/page_encoder_detail.h"
#include "memory_streams.h"
#include "page_cases.h"
#include "reference_encoder.h"
#include "source/block_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace tolv::testing {
namespace {

using detail::ScanPath;

struct Encoded {
  EncodeResult result;
  std::string records;
  std::string messages;
};

Encoded encode(const std::string& source, ScanPath path, std::size_t chunk = 1 << 20) {
  StringSource in(source, chunk);
  StringSink records;
  StringSink messages;
  const EncodeResult result = detail::encode_pages_using(path, in, records, messages);
  return {result, records.text, messages.text};
}

// What the literal piece-at-a-time encoder makes of `source`.
Encoded encode_by_reference(const std::string& source) {
  reference::Encoded encoded = reference::encode_string(source);
  return {EncodeResult::ok, std::move(encoded.records), std::move(encoded.messages)};
}

const char* path_name(ScanPath path) { return path == ScanPath::sse2 ? "sse2" : "portable"; }

class PageCaseTest : public ::testing::TestWithParam<std::tuple<PageCase, ScanPath>> {};

TEST_P(PageCaseTest, GivesExactRecordsAndMessagesForAnyReadSize) {
  const auto& [c, path] = GetParam();
  for (std::size_t chunk :
       {std::size_t{1} << 20, std::size_t{1}, std::size_t{7}, std::size_t{41}}) {
    SCOPED_TRACE("reads of " + std::to_string(chunk) + " bytes");
    const Encoded got = encode(c.source, path, chunk);
    EXPECT_EQ(got.result, EncodeResult::ok);
    EXPECT_EQ(got.records, c.records);
    EXPECT_EQ(got.messages, c.messages);
  }
}

TEST_P(PageCaseTest, AgreesWithTheReferenceEncoder) {
  const auto& [c, path] = GetParam();
  const Encoded want = encode_by_reference(c.source);
  const Encoded got = encode(c.source, path);
  EXPECT_EQ(got.records, want.records);
  EXPECT_EQ(got.messages, want.messages);
}

INSTANTIATE_TEST_SUITE_P(Pages, PageCaseTest,
                         ::testing::Combine(::testing::ValuesIn(page_cases()),
                                            ::testing::Values(ScanPath::portable, ScanPath::sse2)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  path_name(std::get<1>(info.param));
                         });

// Random sources built from the bytes and lines that matter: spaces, CR, LF, NUL, backticks,
// high bytes, and lines around the 39-column and 41-byte limits.
std::string random_source(std::mt19937& rng, std::size_t size) {
  static const char alphabet[] = {' ',  ' ',  ' ', ' ',  'a',    'b',   '\n',
                                  '\r', '\0', '`', '\t', '\x80', '\xFF'};
  std::string text;
  while (text.size() < size) {
    const int kind = static_cast<int>(rng() % 8);
    if (kind == 0) {
      text += "`\n";
    } else if (kind == 1) {
      text += std::string(rng() % 3, '\n');
    } else {
      const std::size_t length = rng() % 90;
      for (std::size_t i = 0; i < length; ++i) text += alphabet[rng() % sizeof alphabet];
      text += (rng() % 4 == 0) ? "\r\n" : "\n";
    }
  }
  return text;
}

TEST(EncoderTest, RandomSourcesAgreeWithTheReferenceOnBothPaths) {
  std::mt19937 rng(20261215);
  for (int round = 0; round < 300; ++round) {
    // A few large sources cross the encoder's block boundaries many times.
    const std::size_t size = round % 50 == 0 ? 600'000 : rng() % 4000;
    const std::string source = random_source(rng, size);
    const Encoded want = encode_by_reference(source);
    for (ScanPath path : {ScanPath::portable, ScanPath::sse2}) {
      SCOPED_TRACE(std::string(path_name(path)) + ", round " + std::to_string(round));
      const Encoded got = encode(source, path, 1 + rng() % 70'000);
      ASSERT_EQ(got.records, want.records);
      ASSERT_EQ(got.messages, want.messages);
    }
  }
}

TEST(EncoderTest, BenchmarkCorpusAgreesWithTheReferenceOnBothPaths) {
  for (std::uint32_t seed : {1u, 2u}) {
    const std::string source = bench::make_corpus(3'000'000, seed);
    const Encoded want = encode_by_reference(source);
    for (ScanPath path : {ScanPath::portable, ScanPath::sse2}) {
      SCOPED_TRACE(std::string(path_name(path)) + ", seed " + std::to_string(seed));
      const Encoded got = encode(source, path, 100'000);
      ASSERT_EQ(got.result, EncodeResult::ok);
      ASSERT_TRUE(got.records == want.records);
      ASSERT_TRUE(got.messages == want.messages);
    }
  }
}

// Both forms of the block index, side by side on random bytes of random sizes.
TEST(EncoderTest, VectorIndexIsThePortableIndex) {
  if (!detail::have_sse2) GTEST_SKIP() << "no SSE2 on this machine";
#if defined(__SSE2__)
  struct Index {
    std::vector<unsigned char> marked = std::vector<unsigned char>(320);
    std::vector<std::uint64_t> bits = std::vector<std::uint64_t>(5 * 5);
    detail::BlockIndex to() {
      std::uint64_t* b = bits.data();
      return {marked.data(), b, b + 5, b + 10, b + 15, b + 20};
    }
  };
  std::mt19937 rng(7);
  static const unsigned char bytes[] = {' ',  '\n', '\r', '\0', 'a',  0x80, 0xFF, 0x8A,
                                        0xA0, 0x81, 0x7F, 0x1F, 0x09, 0x01, 0x20, 0x21};
  std::vector<unsigned char> block(320);
  for (int round = 0; round < 5'000; ++round) {
    for (unsigned char& b : block) b = bytes[rng() % sizeof bytes];
    const std::size_t size = 1 + rng() % 320;
    Index portable;
    Index sse2;
    detail::PortableScan::index(block.data(), size, portable.to());
    detail::Sse2Scan::index(block.data(), size, sse2.to());
    ASSERT_EQ(portable.marked, sse2.marked) << "size " << size;
    ASSERT_EQ(portable.bits, sse2.bits) << "size " << size;
  }
#endif
}

TEST(EncoderTest, ReadErrorStopsAfterWritingTheFinishedRecords) {
  const std::string source = "A\nx\n`\nB\n" + times(20, "yyyy\n");  // fails inside page B
  StringSource in(source, 1, source.size() - 10);
  StringSink records;
  StringSink messages;
  EXPECT_EQ(encode_pages(in, records, messages), EncodeResult::read_failed);
  EXPECT_EQ(records.text, hex("05 00 C1 78 FF"));
  EXPECT_EQ(messages.text, "Tolvy Page: A.\nTolvy Page: B.\n");
}

TEST(EncoderTest, WriteErrorIsReported) {
  StringSource in("A\nx\n`\nB\ny\n");
  StringSink records(3);
  StringSink messages;
  EXPECT_EQ(encode_pages(in, records, messages), EncodeResult::write_failed);
  EXPECT_EQ(records.text, "");
}

TEST(EncoderTest, WriteErrorStopsReadingALargeSource) {
  const std::string page = "P\n" + times(24, times(39, "z") + "\n") + "`\n";
  StringSource in(times(2000, page));
  StringSink records(0);
  StringSink messages;
  EXPECT_EQ(encode_pages(in, records, messages), EncodeResult::write_failed);
  EXPECT_LT(in.consumed(), 2000 * page.size());
}

TEST(EncoderTest, FailingMessagesDoNotStopTheRecords) {
  StringSource in("A\nx\n");
  StringSink records;
  StringSink messages(0);
  EXPECT_EQ(encode_pages(in, records, messages), EncodeResult::ok);
  EXPECT_EQ(records.text, hex("05 00 C1 78 FF"));
}

}  // namespace
}  // namespace tolv::testing
