// The decoder in memory: faults and their offsets, the text it writes, and round trips.
#include "decoder/body_scan.h"
#include "html_preview.h"
#include "kernels.h"
#include "memory_streams.h"
#include "packing.h"
#include "page_cases.h"
#include "record_list.h"
#include "round_trip_sources.h"
#include "source_reader.h"
#include "tolv/records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace tolv::testing {
namespace {

using Status = DecodeResult::Status;

struct Unpacked {
  DecodeResult result;
  std::string text;
  std::vector<CollectFaults::Fault> faults;
};

Unpacked unpack(const std::string& records, std::size_t chunk = 1 << 20,
                Kernel kernel = widest_kernel()) {
  StringSource in(records, chunk);
  StringSink text;
  CollectFaults faults;
  const DecodeResult result = decode_pages(in, text, faults, kernel);
  return {result, text.text, faults.faults};
}

// A file of records, what the decoder writes of it, and its faulty record, if any: the records
// after a faulty body are read on, and nothing after a faulty framing.
struct FileCase {
  const char* name;
  std::string records;
  std::string text;
  RecordFault fault = RecordFault::none;
  std::uint64_t offset = 0;
};

// The faults a reader told, as "OFFSET: FAULT" lines.
std::string faults_told(const std::vector<CollectFaults::Fault>& faults) {
  std::string told;
  for (const auto& [place, fault] : faults) {
    told += std::to_string(place.offset) + ": " + describe(fault) + "\n";
  }
  return told;
}

std::string fault_expected(const FileCase& c) {
  if (c.fault == RecordFault::none) return "";
  return std::to_string(c.offset) + ": " + describe(c.fault) + "\n";
}

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

std::vector<FileCase> file_cases() {
  const std::string t41 = times(40, "T") + hex("D4");
  const std::string q = hex("04 00 D1 FF");
  return {
      // What the decoder writes.
      {"worked_example", hex("0C 00 50 31 30 B0 82 41 42 A3 4B FF"), "P100\n  AB\nK\n"},
      {"two_pages", q + hex("06 00 D2 41 42 FF"), "Q\n`\nR\nAB\n"},
      {"empty_file", "", ""},
      {"title_alone", q, "Q\n"},
      {"no_title", hex("05 00 41 42 FF"), "\nAB\n"},
      {"first_row_blank", hex("06 00 D1 A8 58 FF"), "Q\n\n X\n"},
      {"title_of_41_then_row_0", hex("2E 00") + t41 + hex("41 42 FF"), times(41, "T") + "AB\n"},
      {"title_of_41_then_row_1", hex("2E 00") + t41 + hex("A7 58 FF"), times(41, "T") + "\nX\n"},
      {"title_of_41_alone", hex("2C 00") + t41 + hex("FF"), times(41, "T") + "\n"},
      {"no_title_in_first_41_bytes", hex("2E 00") + times(41, "a") + hex("81 62 FF"),
       times(1, "\n") + times(39, "a") + "\naa b\n"},
      {"all_936_cells", hex("0D 00 D4 FE FE FE FE FE FE FE B5 5A FF"),
       "T\n" + times(23, "\n") + times(38, " ") + "Z\n"},
      {"title_0x7f_marks_as_0xff", hex("05 00 41 FF FF"), "A\x7F\n"},
      // Bytes of 0x80 and above in a title or a cell read as marks and skip codes.
      {"high_bytes_read_as_codes", hex("0A 00 C3 A9 74 C3 A9 C3 A9 FF"), "C\n\n  t\n"},
      // Faults of the framing, with the pages before them written and nothing after.
      {"too_short", q + hex("03 00 FF") + q, "Q\n", RecordFault::too_short, 4},
      {"length_of_zero", hex("00 00"), "", RecordFault::too_short, 0},
      {"past_end_of_file", q + hex("0A 00 D1 41 FF"), "Q\n", RecordFault::past_end_of_file, 4},
      {"lone_byte_at_the_end", q + hex("04"), "Q\n", RecordFault::past_end_of_file, 4},
      {"no_end_mark", hex("05 00 D1 41 42") + q, "", RecordFault::no_end_mark, 0},
      // Faults of a body: its length field holds, and the records after it are read.
      {"early_end_mark", q + q + hex("06 00 D1 FF 41 FF"), "Q\n`\nQ\n", RecordFault::early_end_mark,
       8},
      {"faulty_body_between_good_records", q + hex("06 00 D2 80 41 FF") + hex("05 00 D3 42 FF"),
       "Q\n`\nS\nB\n", RecordFault::zero_skip, 4},
      {"faulty_first_record", hex("05 00 D2 FF FF") + q, "Q\n", RecordFault::early_end_mark, 0},
      {"cell_past_the_grid", hex("0D 00 D4 FE FE FE FE FE FE FE B6 5A FF"), "",
       RecordFault::too_many_cells, 0},
      {"skip_past_the_grid", hex("0C 00 D1 FE FE FE FE FE FE FE FE FF"), "",
       RecordFault::too_many_cells, 0},
      {"skip_to_the_grid_end", hex("0C 00 D1 FE FE FE FE FE FE FE B6 FF"), "Q\n"},
      {"zero_skip", hex("06 00 D1 41 80 FF"), "", RecordFault::zero_skip, 0},
  };
}

class FileCaseTest : public ::testing::TestWithParam<std::tuple<FileCase, Kernel>> {};

TEST_P(FileCaseTest, WritesTheTextOfTheGoodRecordsAndTellsTheFault) {
  const auto& [c, kernel] = GetParam();
  SKIP_UNLESS_RUNNABLE(kernel);
  for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE("reads of " + std::to_string(chunk) + " bytes");
    const Unpacked got = unpack(c.records, chunk, kernel);
    EXPECT_EQ(got.text, c.text);
    EXPECT_EQ(got.result.status, Status::ok);
    EXPECT_EQ(got.result.faulty, c.fault == RecordFault::none ? 0u : 1u);
    EXPECT_EQ(faults_told(got.faults), fault_expected(c));
  }
}

TEST_P(FileCaseTest, CheckFindsTheSameFaultAsTheText) {
  const auto& [c, kernel] = GetParam();
  SKIP_UNLESS_RUNNABLE(kernel);
  StringSource in(c.records, 3);
  CollectFaults faults;
  EXPECT_EQ(check_records(in, faults, kernel).status, Status::ok);
  EXPECT_EQ(faults_told(faults.faults), fault_expected(c));
}

INSTANTIATE_TEST_SUITE_P(Files, FileCaseTest,
                         ::testing::Combine(::testing::ValuesIn(file_cases()), every_kernel),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  kernel_name(std::get<1>(info.param));
                         });

TEST(DecoderTest, ReadErrorIsReported) {
  const std::string records = hex("04 00 D1 FF 04 00 D2 FF");
  StringSource in(records, 1, 5);
  StringSink text;
  CollectFaults faults;
  EXPECT_EQ(decode_pages(in, text, faults, widest_kernel()).status, Status::read_failed);
}

// The listing and the preview: what they write, through the reading that tells them.
DecodeResult list(ByteSource& in, ByteSink& out, RecordEvents& faults) {
  RecordListing listing(out, faults);
  DecodeResult result = list_records(in, listing, widest_kernel());
  if (!listing.finish() && result.status == Status::ok) result.status = Status::write_failed;
  return result;
}

DecodeResult preview(ByteSource& in, ByteSink& out, RecordEvents& faults) {
  HtmlPreview html(out, "a.bin", faults);
  DecodeResult result = read_pages(in, html, widest_kernel());
  if (!html.finish(result) && result.status == Status::ok) result.status = Status::write_failed;
  return result;
}

TEST(DecoderTest, WriteErrorIsReportedByEveryWriter) {
  using Writer = DecodeResult (*)(ByteSource&, ByteSink&, RecordEvents&);
  const Writer writers[] = {[](ByteSource& in, ByteSink& out, RecordEvents& faults) {
                              return decode_pages(in, out, faults, widest_kernel());
                            },
                            list, preview};
  for (const Writer write : writers) {
    StringSource in(times(20'000, hex("06 00 D1 41 42 FF")));
    StringSink out(10);
    CollectFaults faults;
    EXPECT_EQ(write(in, out, faults).status, Status::write_failed);
    EXPECT_LT(in.consumed(), 20'000u * 6) << "reading goes on once nothing can be written";
  }
}

// Every reader tells the same faulty records, and goes on past them alike.
TEST(DecoderTest, EveryReaderTellsTheSameFaults) {
  const std::string q = hex("04 00 D1 FF");
  const std::string records = q + hex("05 00 D2 80 FF") + q +
                              hex("0C 00 D3 FE FE FE FE FE FE FE FE FF") + hex("05 00 D4 41 FF") +
                              hex("03 00");
  const std::string want =
      "4: skip of 0 (0x80)\n13: body describes more than 936 cells\n"
      "30: record shorter than 4 bytes\n";
  using Reader = DecodeResult (*)(ByteSource&, ByteSink&, RecordEvents&);
  const Reader readers[] = {[](ByteSource& in, ByteSink& out, RecordEvents& faults) {
                              return decode_pages(in, out, faults, widest_kernel());
                            },
                            [](ByteSource& in, ByteSink&, RecordEvents& faults) {
                              return check_records(in, faults, widest_kernel());
                            },
                            list, preview};
  for (const Reader read : readers) {
    StringSource in(records);
    StringSink out;
    CollectFaults faults;
    const DecodeResult result = read(in, out, faults);
    EXPECT_EQ(result.status, Status::ok);
    EXPECT_EQ(result.faulty, 3u);
    EXPECT_EQ(faults_told(faults.faults), want);
  }
}

// A faulty record's section says whether pages follow it, which is known only from what comes
// next: a page, another faulty record, a record that can't be framed, or the end.
struct FaultyEndCase {
  const char* name;
  std::string records;
  bool pages_follow;
};

void PrintTo(const FaultyEndCase& c, std::ostream* out) { *out << c.name; }

class FaultySectionTest : public ::testing::TestWithParam<FaultyEndCase> {};

TEST_P(FaultySectionTest, SaysWhetherPagesFollow) {
  StringSource in(GetParam().records);
  StringSink out;
  CollectFaults faults;
  EXPECT_EQ(preview(in, out, faults).status, Status::ok);
  // The first faulty record's section ends in the first of the two sentences.
  const std::size_t follows = out.text.find("these go on after it.</p></section>");
  const std::size_t last = out.text.find("No page follows it.</p></section>");
  ASSERT_NE(std::min(follows, last), std::string::npos) << out.text;
  EXPECT_EQ(follows < last, GetParam().pages_follow) << out.text;
}

INSTANTIATE_TEST_SUITE_P(Preview, FaultySectionTest,
                         ::testing::ValuesIn(std::vector<FaultyEndCase>{
                             {"last", hex("04 00 D1 FF 05 00 D2 80 FF"), false},
                             {"page_follows", hex("05 00 D2 80 FF 04 00 D1 FF"), true},
                             {"faulty_follows", hex("05 00 D2 80 FF 05 00 D3 80 FF"), true},
                             {"unframed_follows", hex("05 00 D2 80 FF 03 00"), false},
                         }),
                         [](const ::testing::TestParamInfo<FaultyEndCase>& info) {
                           return info.param.name;
                         });

// A faulty first record whose bytes hold a line feed and no end mark within a record's greatest
// size is taken for a page source; an end mark further on is no record's.
TEST(PageSourceSignTest, IsALineFeedWithNoEndMarkInTheFirstRecordsRoom) {
  const std::string room(page_source_sign_size - 2, 'a');  // with a line feed and a last byte
  EXPECT_TRUE(looks_like_page_source("Title\nrow\n"));
  EXPECT_FALSE(looks_like_page_source("no line feed"));
  EXPECT_FALSE(looks_like_page_source("\n" + room + "\xFF"));
  EXPECT_TRUE(looks_like_page_source("\n" + room + "a\xFF"));
  EXPECT_FALSE(looks_like_page_source(hex("05 00 0A 41 FF")));
}

TEST(ListingTest, OneLinePerRecordWhateverItsTitleHolds) {
  // An empty title, a title of a tab, a line feed and a backslash, a full grid.
  const std::string records =
      hex("05 00 41 42 FF  06 00 09 0A DC FF  0D 00 D4 FE FE FE FE FE FE FE B5 5A FF");
  StringSource in(records);
  StringSink listing;
  CollectFaults faults;
  EXPECT_EQ(list(in, listing, faults).status, Status::ok);
  EXPECT_EQ(listing.text,
            " RECORD      OFFSET LENGTH ROWS CELLS TITLE\n"
            "      1           0      5    1     2\n"
            "      2           5      6    0     0 \\x09\\x0a\\\\\n"
            "      3          11     13   24     1 T\n");
}

// The sources whose records must come back byte for byte: all bytes below 0x80, every page
// with a title.
bool round_trips(const std::string& source) {
  const bool low = std::all_of(source.begin(), source.end(),
                               [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return low && every_page_titled(source);
}

std::vector<PageCase> round_trip_cases() {
  std::vector<PageCase> cases;
  for (const PageCase& c : page_cases()) {
    if (round_trips(c.source)) cases.push_back(c);
  }
  return cases;
}

class RoundTripTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(RoundTripTest, PackUnpackPackGivesTheSameBytes) {
  const std::string records = pack(GetParam().source);
  const Unpacked text = unpack(records);
  ASSERT_EQ(text.result.status, Status::ok);
  EXPECT_EQ(pack(text.text), records);
}

INSTANTIATE_TEST_SUITE_P(Pages, RoundTripTest, ::testing::ValuesIn(round_trip_cases()),
                         case_name<::testing::TestParamInfo<PageCase>>);

class KernelRoundTripTest : public ::testing::TestWithParam<Kernel> {
 protected:
  void SetUp() override { SKIP_UNLESS_RUNNABLE(GetParam()); }
};

TEST_P(KernelRoundTripTest, RandomSourcesComeBackByteForByte) {
  std::mt19937 rng(4);
  for (int round = 0; round < 2000; ++round) {
    const std::string source = random_titled_source(rng);
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string records = pack(source);
    const Unpacked text = unpack(records, 1 << 20, GetParam());
    ASSERT_EQ(text.result.status, Status::ok);
    ASSERT_EQ(pack(text.text), records);
  }
}

TEST_P(KernelRoundTripTest, UnpackedGridsMatchAnIndependentReadingOfTheSource) {
  std::mt19937 rng(5);
  for (int round = 0; round < 2000; ++round) {
    const std::string source = random_titled_source(rng);
    SCOPED_TRACE("round " + std::to_string(round));
    const std::vector<Page> want = read_source_pages(source);
    const std::string records = pack(source);
    std::vector<Page> got;
    for (std::size_t at = 0; at < records.size();) {
      const auto* record = reinterpret_cast<const unsigned char*>(records.data()) + at;
      std::size_t size = 0;
      got.emplace_back();
      ASSERT_EQ(read_record(record, records.size() - at, &got.back(), size, GetParam()),
                RecordFault::none);
      at += size;
    }
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_TRUE(same_page(got[i], want[i])) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelRoundTripTest, every_kernel, kernel_test_name);

// The runs a body scan hands out, and its fault, as "cell:count " each and the fault's number.
template <class Stops>
std::string scanned(const std::string& body) {
  Record record;
  record.body = reinterpret_cast<const unsigned char*>(body.data());
  record.body_size = body.size();
  std::string runs;
  const RecordFault fault = scan_body<Stops>(record, [&](const auto& run) {
    runs += std::to_string(run.cell) + ":" + std::to_string(run.count) + " ";
  });
  return runs + "fault " + std::to_string(static_cast<int>(fault));
}

// The byte loop that 32-bit machines run finds what the 64-bit words find, at every fault and
// at the grid's end.
TEST(BodyScanTest, ByteLoopFindsWhatWordsFind) {
  std::mt19937 rng(36);
  for (int round = 0; round < 20000; ++round) {
    static const unsigned char telling[] = {'A', ' ', 0x80, 0x81, 0x82, 0xA7, 0xFE, 0xFF, 0x00};
    std::string body;
    const std::size_t size = rng() % 200;
    for (std::size_t i = 0; i < size; ++i) {
      body +=
          static_cast<char>(rng() % 4 == 0 ? telling[rng() % sizeof telling] : 'a' + rng() % 26);
    }
    if (rng() % 2) body = std::string(rng() % 940, 'x') + body;
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(scanned<detail::ByteStops>(body), scanned<detail::SwarStops>(body));
  }
}

}  // namespace
}  // namespace tolv::testing
