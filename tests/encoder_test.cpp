// The encoder in memory: exact records and messages, both scan paths, any read sizes, failures.
#include "tolv/pack.h"

#include "corpus.h"
#include "kernels.h"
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
#include <utility>
#include <vector>

namespace tolv::testing {
namespace {

struct Encoded {
  EncodeResult result;
  std::string records;
  std::string messages;
  std::vector<ReadBackIssue> read_back;
};

Encoded encode(const std::string& source, Kernel kernel, std::size_t chunk = 1 << 20) {
  PackCollector events;
  const Packed packed = pack_with(source, events, chunk, kernel);
  return {packed.result, packed.records, events.messages(), events.issues};
}

// What the literal piece-at-a-time encoder makes of `source`.
Encoded encode_by_reference(const std::string& source) {
  reference::Encoded encoded = reference::encode_string(source);
  return {EncodeResult::ok, std::move(encoded.records), std::move(encoded.messages), {}};
}

class PageCaseTest : public ::testing::TestWithParam<std::tuple<PageCase, Kernel>> {};

TEST_P(PageCaseTest, GivesExactRecordsAndMessagesForAnyReadSize) {
  const auto& [c, kernel] = GetParam();
  SKIP_UNLESS_RUNNABLE(kernel);
  for (std::size_t chunk :
       {std::size_t{1} << 20, std::size_t{1}, std::size_t{7}, std::size_t{41}}) {
    SCOPED_TRACE("reads of " + std::to_string(chunk) + " bytes");
    const Encoded got = encode(c.source, kernel, chunk);
    EXPECT_EQ(got.result, EncodeResult::ok);
    EXPECT_EQ(got.records, c.records);
    EXPECT_EQ(got.messages, c.messages);
  }
}

TEST_P(PageCaseTest, AgreesWithTheReferenceEncoder) {
  const auto& [c, kernel] = GetParam();
  SKIP_UNLESS_RUNNABLE(kernel);
  const Encoded want = encode_by_reference(c.source);
  const Encoded got = encode(c.source, kernel);
  EXPECT_EQ(got.records, want.records);
  EXPECT_EQ(got.messages, want.messages);
}

INSTANTIATE_TEST_SUITE_P(Pages, PageCaseTest,
                         ::testing::Combine(::testing::ValuesIn(page_cases()), every_kernel),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  kernel_name(std::get<1>(info.param));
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

// Each kernel against the literal encoder, and its block index against the portable one.
class KernelTest : public ::testing::TestWithParam<Kernel> {
 protected:
  void SetUp() override { SKIP_UNLESS_RUNNABLE(GetParam()); }
};

TEST_P(KernelTest, RandomSourcesAgreeWithTheReference) {
  std::mt19937 rng(20261215);
  for (int round = 0; round < 300; ++round) {
    // A few large sources cross the encoder's block boundaries many times.
    const std::size_t size = round % 50 == 0 ? 600'000 : rng() % 4000;
    const std::string source = random_source(rng, size);
    const Encoded want = encode_by_reference(source);
    SCOPED_TRACE("round " + std::to_string(round));
    const Encoded got = encode(source, GetParam(), 1 + rng() % 70'000);
    ASSERT_EQ(got.records, want.records);
    ASSERT_EQ(got.messages, want.messages);
    ASSERT_TRUE(got.read_back == encode(source, Kernel::portable).read_back);
  }
}

TEST_P(KernelTest, BenchmarkCorpusAgreesWithTheReference) {
  for (std::uint32_t seed : {1u, 2u}) {
    const std::string source = bench::make_corpus(3'000'000, seed);
    const Encoded want = encode_by_reference(source);
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Encoded got = encode(source, GetParam(), 100'000);
    ASSERT_EQ(got.result, EncodeResult::ok);
    ASSERT_TRUE(got.records == want.records);
    ASSERT_TRUE(got.messages == want.messages);
  }
}

// A block index: the marked copy and the five bitmaps of 320 bytes.
struct Index {
  std::vector<unsigned char> marked = std::vector<unsigned char>(320);
  std::vector<std::uint64_t> bits = std::vector<std::uint64_t>(5 * 5);
  detail::BlockIndex to() {
    std::uint64_t* b = bits.data();
    return {marked.data(), b, b + 5, b + 10, b + 15, b + 20};
  }
};

using IndexFunction = void (*)(const unsigned char*, std::size_t, const detail::BlockIndex&);

// The kernel's form of the block index of `classes`, with the marked copy.
template <detail::Classes classes>
IndexFunction index_of(Kernel kernel) {
  switch (kernel) {
#if TOLV_X86
    case Kernel::sse2:
      return detail::ScanFor<Kernel::sse2>::index<classes, true>;
    case Kernel::avx2:
      return detail::ScanFor<Kernel::avx2>::index<classes, true>;
    case Kernel::avx512:
      return detail::ScanFor<Kernel::avx512>::index<classes, true>;
#endif
    default:
      return detail::ScanFor<Kernel::portable>::index<classes, true>;
  }
}

// The block index of the chunks that hold the first `size` bytes of `block`, of every class, a
// byte at a time.
Index index_by_bytes(const std::vector<unsigned char>& block, std::size_t size) {
  Index index;
  const detail::BlockIndex to = index.to();
  std::uint64_t* const maps[] = {to.line_feed, to.line_end, to.space, to.high, to.control};
  for (std::size_t chunk = 0; chunk * 64 < size; ++chunk) {
    std::uint64_t bits[5] = {};
    for (std::size_t i = 0; i < 64; ++i) {
      const unsigned char b = block[chunk * 64 + i];
      const bool is[5] = {b == '\n', b == '\n' || b == '\r' || b == 0, b == ' ', is_high(b),
                          is_control(b)};
      for (int map = 0; map < 5; ++map) bits[map] |= std::uint64_t{is[map]} << i;
      to.marked[chunk * 64 + i] = b == ' ' ? lone_blank : b;
    }
    for (int map = 0; map < 5; ++map) detail::store_bits(maps[map], chunk, bits[map]);
  }
  return index;
}

// Blocks of bytes of every class, and blocks mostly or only of common ones (which the portable
// kernel classifies by fewer tests where a chunk holds no other), indexed by the kernel for the
// checker's classes and for the encoder's: the marks and bitmaps that each byte's class gives.
TEST_P(KernelTest, BlockIndexGivesEachBytesClass) {
  std::mt19937 rng(7);
  static const unsigned char every[] = {' ',  '\n', '\r', '\0', 'a',  0x80, 0xFF, 0x8A,
                                        0xA0, 0x81, 0x7F, 0x1F, 0x09, 0x01, 0x20, 0x21};
  static const unsigned char common[] = {' ', '\n', 'a', '!', '~', '`', 'Z', '0'};
  std::vector<unsigned char> block(320);
  for (int round = 0; round < 5'000; ++round) {
    const int mix = round % 3;  // every class; common ones and a rare one in about 64; common
    for (unsigned char& b : block) {
      const bool rare = mix == 0 || (mix == 1 && rng() % 64 == 0);
      b = rare ? every[rng() % sizeof every] : common[rng() % sizeof common];
    }
    const std::size_t size = 1 + rng() % 320;
    Index want = index_by_bytes(block, size);
    Index all;
    Index records;
    index_of<detail::Classes::all>(GetParam())(block.data(), size, all.to());
    index_of<detail::Classes::records>(GetParam())(block.data(), size, records.to());
    ASSERT_EQ(all.marked, want.marked) << "size " << size;
    ASSERT_EQ(all.bits, want.bits) << "size " << size;
    // The encoder's classes are the same but for the control characters, which it does not ask.
    std::fill(want.bits.begin() + 20, want.bits.end(), 0);
    ASSERT_EQ(records.marked, want.marked) << "size " << size;
    ASSERT_EQ(records.bits, want.bits) << "size " << size;
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelTest, every_kernel, kernel_test_name);

// Pages whose records will not read back as written, and what the encoder tells of them.
struct ReadBackCase {
  const char* name;
  std::string source;
  std::vector<ReadBackIssue> issues;
};

void PrintTo(const ReadBackCase& c, std::ostream* out) { *out << c.name; }

// The place's offset is found from its line and column in the case's source.
ReadBackIssue high(std::uint64_t record, std::uint64_t line, std::uint64_t column,
                   unsigned char byte) {
  return {ReadBackKind::high_byte, record, {0, line, column}, byte, 0};
}

ReadBackIssue faulty(std::uint64_t record, std::uint64_t line, std::uint64_t column,
                     unsigned char byte, RecordFault fault) {
  return {ReadBackKind::faulty, record, {0, line, column}, byte, 0, fault};
}

ReadBackIssue misread(std::uint64_t record, std::uint64_t line, unsigned char byte,
                      std::size_t offset) {
  return {ReadBackKind::misread_title, record, {0, line, 1}, byte, offset};
}

// The offset of `line` and `column` in `source`.
std::uint64_t offset_of(const std::string& source, const SourcePlace& place) {
  std::size_t start = 0;
  for (std::uint64_t line = 1; line < place.line; ++line) start = source.find('\n', start) + 1;
  return start + place.column - 1;
}

std::vector<ReadBackCase> read_back_cases() {
  return {
      {"clean", "P1\nAB\n`\nP2\n  x\n", {}},
      {"utf8_in_a_row", "P1\nCaf\xC3\xA9 open\n`\nP2\nok\n", {high(1, 2, 4, 0xC3)}},
      {"utf8_with_a_skip_of_0",
       "P1\nCaf\xC3\xA9 \xE2\x80\x94 open\n`\nP2\nok\n",
       {faulty(1, 2, 4, 0xC3, RecordFault::zero_skip)}},
      {"first_high_byte_of_the_page_only", "P1\nA\xFE\n\x81\n", {high(1, 2, 2, 0xFE)}},
      {"faulty_at_the_pages_first_high_byte",
       "P1\nA\xC3\n\xFF\n",
       {faulty(1, 2, 2, 0xC3, RecordFault::early_end_mark)}},
      {"skips_past_the_grid",
       "P1\n" + times(8, "\xFE") + "\n",
       {faulty(1, 2, 1, 0xFE, RecordFault::too_many_cells)}},
      // The 0xFF ends the title a reader finds, and is no fault of the body.
      {"empty_title_before_an_end_mark", "\nA\xFF\n", {misread(1, 1, 0xFF, 3)}},
      {"empty_title_and_faulty",
       "\nA\xC3\xFF\n",
       {faulty(1, 2, 2, 0xC3, RecordFault::early_end_mark)}},
      {"high_byte_in_the_title", "P\xC3\xA9\nrow\n", {high(1, 1, 2, 0xC3)}},
      {"second_record", "P1\nok\n`\nP2\nx\n\x81\n", {high(2, 6, 1, 0x81)}},
      {"dropped_text_loses_nothing_to_a_reader",
       "P1\n" + times(39, "x") + "\xE9\n" + times(23, "\n") + "\xE9\n",
       {}},
      {"empty_title_with_an_early_blank_run", "\n  AB  CD\nrow1\n", {misread(1, 1, 0x82, 2)}},
      {"empty_title_with_a_character_first", "\nAB  CD\n", {misread(1, 1, 0x82, 4)}},
      {"empty_title_with_no_code_in_41_bytes", "\n" + times(39, "x") + "\nxx  y\n", {}},
      {"empty_title_with_a_high_character", "\nCaf\xC3\xA9\n", {misread(1, 1, 0xC3, 5)}},
      {"empty_title_after_a_page", "P1\nA\n`\n\n x\n", {misread(2, 4, 0x81, 2)}},
      {"empty_title_and_no_record", "\n\n`\n", {}},
      {"empty_title_carried_past_a_separator", "\n\n`\nK\nM\n", {misread(1, 1, 0xA6, 3)}},
  };
}

class ReadBackTest : public ::testing::TestWithParam<std::tuple<ReadBackCase, Kernel>> {};

TEST_P(ReadBackTest, TellsEachRecordThatWillNotReadBack) {
  const auto& [c, kernel] = GetParam();
  SKIP_UNLESS_RUNNABLE(kernel);
  const Encoded got = encode(c.source, kernel);
  EXPECT_EQ(got.result, EncodeResult::ok);
  ASSERT_EQ(got.read_back.size(), c.issues.size());
  for (std::size_t i = 0; i < c.issues.size(); ++i) {
    const ReadBackIssue& g = got.read_back[i];
    ReadBackIssue w = c.issues[i];
    w.place.offset = offset_of(c.source, w.place);
    EXPECT_TRUE(g == w) << "issue " << i << ": kind " << static_cast<int>(g.kind) << ", record "
                        << g.record << ", " << g.place.line << ":" << g.place.column << " ("
                        << g.place.offset << "), byte " << int{g.byte} << ", offset "
                        << g.record_offset;
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, ReadBackTest,
                         ::testing::Combine(::testing::ValuesIn(read_back_cases()), every_kernel),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  kernel_name(std::get<1>(info.param));
                         });

TEST(EncoderTest, ReadErrorStopsAfterWritingTheFinishedRecords) {
  const std::string source = "A\nx\n`\nB\n" + times(20, "yyyy\n");  // fails inside page B
  StringSource in(source, 1, source.size() - 10);
  StringSink records;
  PackCollector events;
  EXPECT_EQ(encode_pages(in, records, events, widest_kernel()), EncodeResult::read_failed);
  EXPECT_EQ(records.text, hex("05 00 C1 78 FF"));
  EXPECT_EQ(events.title_texts, (std::vector<std::string>{"A", "B"}));
}

TEST(EncoderTest, WriteErrorIsReported) {
  StringSource in("A\nx\n`\nB\ny\n");
  StringSink records(3);
  PackEvents events;
  EXPECT_EQ(encode_pages(in, records, events, widest_kernel()), EncodeResult::write_failed);
  EXPECT_EQ(records.text, "");
}

TEST(EncoderTest, WriteErrorStopsReadingALargeSource) {
  const std::string page = "P\n" + times(24, times(39, "z") + "\n") + "`\n";
  StringSource in(times(2000, page));
  StringSink records(0);
  PackEvents events;
  EXPECT_EQ(encode_pages(in, records, events, widest_kernel()), EncodeResult::write_failed);
  EXPECT_LT(in.consumed(), 2000 * page.size());
}

TEST(EncoderTest, FailingMessagesDoNotStopTheRecords) {
  StringSource in("A\nx\n");
  StringSink records;
  StringSink messages(0);
  StringSink warnings(0);
  PackMessages words(messages, warnings, "a.txt");
  EXPECT_EQ(encode_pages(in, records, words, widest_kernel()), EncodeResult::ok);
  words.flush();
  EXPECT_EQ(records.text, hex("05 00 C1 78 FF"));
}

}  // namespace
}  // namespace tolv::testing
