// The C interface: reading agrees with tolvunpack's reader, writing is tolvpack's coding.
#include "tolv.h"

#include "corpus.h"
#include "decoder/page_text.h"
#include "encoder/page_encoder.h"
#include "memory_streams.h"
#include "packing.h"
#include "page_cases.h"
#include "record_walk.h"
#include "round_trip_sources.h"
#include "source_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace tolv::testing {
namespace {

// Expects the C interface to read `file` as tolvunpack does: the same pages, then the same fault
// at the same offset.
void expect_read_as_tolvunpack_does(const std::string& file) {
  StringSource in(file);
  StringSink text;
  const DecodeResult unpacked = decode_pages(in, text);
  const RecordWalk walk = walk_records(file);
  ASSERT_TRUE(same_result(walk.result, unpacked))
      << describe(walk.result.fault) << " at " << walk.result.offset << ", not "
      << describe(unpacked.fault) << " at " << unpacked.offset;
  ASSERT_TRUE(walk.text == text.text);
}

TEST(CReadTest, ReadsTolvpacksRecordsAsTolvunpackDoes) {
  const std::string records = pack(bench::make_corpus(2'000'000, 9));
  const RecordWalk walk = walk_records(records);
  EXPECT_EQ(walk.result.status, DecodeResult::Status::ok);
  EXPECT_GT(walk.records, 5000u);
  expect_read_as_tolvunpack_does(records);
}

TEST(CReadTest, ReadsMutatedRecordsAsTolvunpackDoes) {
  const std::string records = pack(bench::make_corpus(20'000, 10));
  std::mt19937 rng(11);
  for (int round = 0; round < 3000; ++round) {
    std::string file = records.substr(0, 1 + rng() % records.size());
    for (int flips = 1 + static_cast<int>(rng() % 3); flips > 0; --flips) {
      file[rng() % file.size()] = static_cast<char>(rng() % 2 ? 0x80 + rng() % 128 : rng());
    }
    SCOPED_TRACE("round " + std::to_string(round));
    expect_read_as_tolvunpack_does(file);
  }
}

TEST(CReadTest, ReadsRandomBytesAsTolvunpackDoes) {
  std::mt19937 rng(12);
  for (int round = 0; round < 3000; ++round) {
    // Short records of telling bytes, one after another.
    std::string file;
    for (int records = 1 + static_cast<int>(rng() % 4); records > 0; --records) {
      const std::size_t size = rng() % 12;
      file += static_cast<char>(size + rng() % 3);
      file += '\0';
      for (std::size_t i = 2; i < size; ++i) {
        static const char telling[] = {'A', ' ', '\x80', '\x81', '\xA7', '\xFE', '\xFF', '\xC1'};
        file += telling[rng() % sizeof telling];
      }
    }
    SCOPED_TRACE("round " + std::to_string(round));
    expect_read_as_tolvunpack_does(file);
  }
}

TEST(CReadTest, LeavesTheRecordSizeAsItWasAtAFault) {
  const std::string records = hex("05 00 D1 80 FF");
  tolv_page page;
  std::size_t size = 77;
  EXPECT_EQ(tolv_read_page(records.data(), records.size(), &page, &size), TOLV_ZERO_SKIP);
  EXPECT_EQ(size, 77u);
  EXPECT_EQ(tolv_read_page(records.data(), 1, &page, &size), TOLV_PAST_END);
  EXPECT_EQ(size, 77u);
}

TEST(CReadTest, ReadsTitleAndCells) {
  const std::string records = hex("0C 00 50 31 30 B0 82 41 42 A3 4B FF");
  tolv_page page;
  std::size_t size = 0;
  ASSERT_EQ(tolv_read_page(records.data(), records.size(), &page, &size), TOLV_OK);
  EXPECT_EQ(size, 12u);
  Page want = blank_page("P100");
  want.cells[2] = 'A';
  want.cells[3] = 'B';
  want.cells[39] = 'K';
  EXPECT_TRUE(same_page(page, want));
}

struct FaultText {
  tolv_fault fault;
  const char* text;
};

TEST(CFaultTest, EveryFaultHasTolvunpacksWords) {
  const FaultText texts[] = {
      {TOLV_OK, "no fault"},
      {TOLV_TOO_SHORT, "record shorter than 4 bytes"},
      {TOLV_PAST_END, "record runs past the end of the file"},
      {TOLV_NO_END_MARK, "no end mark (0xFF) where the length field says the record ends"},
      {TOLV_EARLY_END_MARK, "end mark (0xFF) before the end the length field gives"},
      {TOLV_TOO_MANY_CELLS, "body describes more than 936 cells"},
      {TOLV_ZERO_SKIP, "skip of 0 (0x80)"},
  };
  for (const FaultText& t : texts) EXPECT_STREQ(tolv_fault_text(t.fault), t.text);
}

TEST(CVersionTest, StringHasTheNumbersOfTheMacros) {
  EXPECT_EQ(std::string(tolv_version_string()), std::to_string(TOLV_VERSION_MAJOR) + "." +
                                                    std::to_string(TOLV_VERSION_MINOR) + "." +
                                                    std::to_string(TOLV_VERSION_PATCH));
}

// A page to write, and the record it must give ("" for a page that is refused).
struct WriteCase {
  const char* name;
  Page page;
  std::string record;
};

void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.name; }

// A page titled `title` with `text` laid into its cells from cell `at`.
Page page_with(std::string_view title, std::size_t at = 0, std::string_view text = "") {
  Page page = blank_page(title);
  std::memcpy(page.cells + at, text.data(), text.size());
  return page;
}

Page with_title_size(Page page, std::size_t size) {
  page.title_size = size;
  return page;
}

std::vector<WriteCase> write_cases() {
  const std::string t41 = times(41, "T");
  const std::string x936 = times(936, "x");
  return {
      {"title_alone", page_with("Q"), hex("04 00 D1 FF")},
      {"worked_example", page_with("P100", 2, "AB" + times(35, " ") + "K"),
       hex("0C 00 50 31 30 B0 82 41 42 A3 4B FF")},
      {"lone_blank", page_with("Q", 0, "A B"), hex("07 00 D1 41 81 42 FF")},
      {"run_of_126", page_with("Q", 126, "Z"), hex("06 00 D1 FE 5A FF")},
      {"run_of_127", page_with("Q", 127, "Z"), hex("07 00 D1 FE 81 5A FF")},
      {"run_of_252", page_with("Q", 252, "Z"), hex("07 00 D1 FE FE 5A FF")},
      {"run_across_rows", page_with("Q", 30, "A" + times(19, " ") + "B"),
       hex("08 00 D1 9E 41 93 42 FF")},
      {"blanks_after_the_last_character", page_with("Q", 0, "A   "), hex("05 00 D1 41 FF")},
      {"last_row_full_to_column_38", page_with("Q", 23 * 39, times(39, "z")),
       hex("33 00 D1 FE FE FE FE FE FE FE 8F") + times(39, "z") + hex("FF")},
      {"last_cell_only", page_with("T", 935, "Z"), hex("0D 00 D4 FE FE FE FE FE FE FE B5 5A FF")},
      {"longest_record", page_with(t41, 0, x936),
       hex("D4 03") + times(40, "T") + hex("D4") + x936 + hex("FF")},
      {"title_ending_in_7f", page_with("A\x7F"), hex("05 00 41 FF FF")},
      {"control_bytes_are_characters", page_with("Q", 0, std::string("\t\0\x01", 3)),
       hex("07 00 D1 09 00 01 FF")},
      // Pages that would not read back as themselves.
      {"empty_title", page_with(""), ""},
      {"title_of_42_bytes", with_title_size(page_with(t41), 42), ""},
      {"high_byte_in_title", page_with("P\xC3\xA9"), ""},
      {"high_byte_in_a_cell", page_with("Q", 5, "\x80"), ""},
      {"end_mark_in_a_cell", page_with("Q", 935, "\xFF"), ""},
  };
}

class CWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(CWriteTest, WritesTolvpacksCodingOrNothing) {
  const WriteCase& c = GetParam();
  unsigned char out[TOLV_RECORD_MAX];
  std::memset(out, 0xAA, sizeof out);
  const int size = tolv_write_page(&c.page, out);
  if (c.record.empty()) {
    EXPECT_EQ(size, -1);
    EXPECT_TRUE(
        std::all_of(std::begin(out), std::end(out), [](unsigned char b) { return b == 0xAA; }));
    return;
  }
  ASSERT_EQ(size, static_cast<int>(c.record.size()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), c.record.size()), c.record);
  tolv_page again;
  std::size_t record_size = 0;
  ASSERT_EQ(tolv_read_page(out, static_cast<std::size_t>(size), &again, &record_size), TOLV_OK);
  EXPECT_TRUE(same_page(again, c.page));
}

INSTANTIATE_TEST_SUITE_P(Pages, CWriteTest, ::testing::ValuesIn(write_cases()),
                         case_name<::testing::TestParamInfo<WriteCase>>);

// Every record that tolvpack writes from a source of bytes below 0x80 whose pages have titles
// reads as a page that is written again as the same bytes.
TEST(CWriteTest, RewritesTolvpacksRecordsByteForByte) {
  std::mt19937 rng(13);
  std::vector<std::string> sources;
  for (int round = 0; round < 2000; ++round) sources.push_back(random_titled_source(rng));
  for (const PageCase& c : page_cases()) {
    const bool low = std::all_of(c.source.begin(), c.source.end(),
                                 [](char b) { return static_cast<unsigned char>(b) < 0x80; });
    if (low && c.messages.find("Tolvy Page: .\n") == std::string::npos) sources.push_back(c.source);
  }
  for (const std::string& source : sources) {
    const std::string records = pack(source);
    const auto* bytes = reinterpret_cast<const unsigned char*>(records.data());
    for (std::size_t at = 0; at < records.size();) {
      tolv_page page;
      std::size_t size = 0;
      ASSERT_EQ(tolv_read_page(bytes + at, records.size() - at, &page, &size), TOLV_OK);
      unsigned char out[TOLV_RECORD_MAX];
      ASSERT_EQ(tolv_write_page(&page, out), static_cast<int>(size));
      ASSERT_EQ(std::memcmp(out, bytes + at, size), 0) << "record at " << at;
      at += size;
    }
  }
}

}  // namespace
}  // namespace tolv::testing
