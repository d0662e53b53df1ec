// The C interface: reading agrees with tolvunpack's reader, writing is tolvpack's coding.
#include "tolv.h"

#include "corpus.h"
#include "memory_streams.h"
#include "packing.h"
#include "page_cases.h"
#include "record_walk.h"
#include "round_trip_sources.h"
#include "source_reader.h"

#include <gtest/gtest.h>

#include <sys/mman.h>  // mmap, mprotect
#include <unistd.h>    // sysconf

#include <algorithm>
#include <cstdio>  // std::sscanf
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace tolv::testing {
namespace {

// Expects the C interface to read `file` as tolvunpack does: the same pages, and the same faults
// at the same offsets.
void expect_read_as_tolvunpack_does(const std::string& file) {
  StringSource in(file);
  StringSink text;
  CollectFaults faults;
  const DecodeResult unpacked = decode_pages(in, text, faults, widest_kernel());
  ASSERT_EQ(unpacked.status, DecodeResult::Status::ok);
  for (const bool by_rows : {false, true}) {
    SCOPED_TRACE(by_rows ? "tolv_rows_next" : "tolv_read_page");
    const RecordWalk walk = by_rows ? walk_records(file, read_page_by_rows) : walk_records(file);
    ASSERT_TRUE(same_faults(walk.faults, faults.faults))
        << walk.faults.size() << " faults, not " << faults.faults.size();
    ASSERT_TRUE(walk.text == text.text);
    ASSERT_EQ(walk.trouble, "");
  }
}

TEST(CReadTest, ReadsTolvpacksRecordsAsTolvunpackDoes) {
  const std::string records = pack(bench::make_corpus(2'000'000, 9));
  const RecordWalk walk = walk_records(records);
  EXPECT_TRUE(walk.faults.empty());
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

// After a fault of the body the record size is where the next record starts; after a fault of
// the framing there is none, and it is left as it was. The rows say the same.
TEST(CReadTest, SetsTheRecordSizeWhereTheLengthFieldHolds) {
  const std::string records = hex("05 00 D1 80 FF");
  tolv_page page;
  std::size_t size = 77;
  EXPECT_EQ(tolv_read_page(records.data(), 1, &page, &size), TOLV_PAST_END);
  EXPECT_EQ(size, 77u);
  EXPECT_EQ(tolv_read_page(records.data(), records.size(), &page, &size), TOLV_ZERO_SKIP);
  EXPECT_EQ(size, 5u);
  tolv_rows rows;
  const unsigned char* title = nullptr;
  std::size_t title_size = 99;
  size = 77;
  EXPECT_EQ(tolv_rows_begin(&rows, records.data(), 4, &title, &title_size, &size), TOLV_PAST_END);
  EXPECT_EQ(size, 77u);
  EXPECT_EQ(tolv_rows_begin(&rows, records.data(), records.size(), &title, &title_size, &size),
            TOLV_ZERO_SKIP);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(title, nullptr);
  EXPECT_EQ(title_size, 99u);
}

// The title is the record's own bytes, mark and all; rows cross skip codes that run on past the
// row's end, and the cells after the last character are blank.
TEST(CRowsTest, ReadsTitleAndRows) {
  const std::string records = hex("0C 00 50 31 30 B0 82 41 42 A3 4B FF");
  tolv_rows rows;
  const unsigned char* title = nullptr;
  std::size_t title_size = 0;
  std::size_t size = 0;
  ASSERT_EQ(tolv_rows_begin(&rows, records.data(), records.size(), &title, &title_size, &size),
            TOLV_OK);
  EXPECT_EQ(size, 12u);
  ASSERT_EQ(title_size, 4u);
  EXPECT_EQ(title, reinterpret_cast<const unsigned char*>(records.data()) + 2);
  EXPECT_EQ(title[3], 0xB0);
  unsigned char row[TOLV_COLUMNS];
  ASSERT_EQ(tolv_rows_next(&rows, row), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(row), sizeof row), "  AB" + times(35, " "));
  ASSERT_EQ(tolv_rows_next(&rows, row), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(row), sizeof row), "K" + times(38, " "));
  for (int next = 2; next < TOLV_ROWS; ++next) {
    ASSERT_EQ(tolv_rows_next(&rows, row), next);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(row), sizeof row), times(39, " "));
  }
  EXPECT_EQ(tolv_rows_next(&rows, row), -1);
  EXPECT_EQ(tolv_rows_next(nullptr, row), -1);
  // Checked alone, without an iterator or a title.
  EXPECT_EQ(tolv_rows_begin(nullptr, records.data(), records.size(), nullptr, nullptr, nullptr),
            TOLV_OK);
  EXPECT_EQ(tolv_rows_begin(&rows, nullptr, 12, &title, &title_size, &size), TOLV_PAST_END);
}

// The rows never read past the record, even one changed after it was checked: a 0xFF or a 0x80
// in its body reads as a skip, and the rows still end after row 23.
TEST(CRowsTest, ARecordChangedAfterItsCheckStaysWithin) {
  std::string records = hex("07 00 D1 41 42 43 FF");
  tolv_rows rows;
  ASSERT_EQ(tolv_rows_begin(&rows, records.data(), records.size(), nullptr, nullptr, nullptr),
            TOLV_OK);
  records[3] = '\xFF';
  records[4] = '\x80';
  unsigned char row[TOLV_COLUMNS];
  int count = 0;
  while (tolv_rows_next(&rows, row) >= 0) ++count;
  EXPECT_EQ(count, TOLV_ROWS);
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

TEST(CFaultTest, EveryFaultHasItsWords) {
  const FaultText texts[] = {
      {TOLV_OK, "no fault"},
      {TOLV_TOO_SHORT, "record shorter than 4 bytes"},
      {TOLV_PAST_END, "record runs past the end of the file"},
      {TOLV_NO_END_MARK, "no end mark (0xFF) where the length field says the record ends"},
      {TOLV_EARLY_END_MARK, "end mark (0xFF) before the end the length field gives"},
      {TOLV_TOO_MANY_CELLS, "body describes more than 936 cells"},
      {TOLV_ZERO_SKIP, "skip of 0 (0x80)"},
      {TOLV_BAD_TITLE, "title empty, longer than 41 bytes, or not one a title line can hold"},
      {TOLV_HIGH_BYTE, "byte of 0x80 or above in the title or a cell"},
      {TOLV_NO_ROOM, "record longer than the room for it"},
      // Values that name no fault.
      {static_cast<tolv_fault>(10), "unknown fault"},
      {static_cast<tolv_fault>(15), "unknown fault"},
  };
  for (const FaultText& t : texts) EXPECT_STREQ(tolv_fault_text(t.fault), t.text);
}

// From C, a tolv_fault may hold any int.
extern "C" const char* fault_text_of(int value);

TEST(CFaultTest, AnyIntFromCIsUnknownOrAFault) {
  for (const int value : {16, 255, 256, 1 << 30, -1, -100}) {
    EXPECT_STREQ(fault_text_of(value), "unknown fault") << value;
  }
  EXPECT_STREQ(fault_text_of(TOLV_ZERO_SKIP), "skip of 0 (0x80)");
}

// A record with several faults gives the first in the order tolv.h states: the framing first
// (a length field that can't be read, then too short, past the end, no end mark), then the body,
// byte by byte.
struct OrderCase {
  const char* name;
  std::string record;
  tolv_fault fault;
};

void PrintTo(const OrderCase& c, std::ostream* out) { *out << c.name; }

class CFaultOrderTest : public ::testing::TestWithParam<OrderCase> {};

// The reader of rows finds the same fault; both give the record's size where its framing holds.
TEST_P(CFaultOrderTest, GivesTheFirstFaultInTheStatedOrder) {
  const std::string& record = GetParam().record;
  const tolv_fault fault = GetParam().fault;
  const std::size_t want = framing_holds(static_cast<RecordFault>(fault)) ? record.size() : 7;
  tolv_page page;
  std::size_t size = 7;
  EXPECT_EQ(tolv_read_page(record.data(), record.size(), &page, &size), fault);
  EXPECT_EQ(size, want);
  tolv_rows rows;
  size = 7;
  EXPECT_EQ(tolv_rows_begin(&rows, record.data(), record.size(), nullptr, nullptr, &size), fault);
  EXPECT_EQ(size, want);
}

INSTANTIATE_TEST_SUITE_P(
    Records, CFaultOrderTest,
    ::testing::ValuesIn(std::vector<OrderCase>{
        {"one_byte_too_short_for_a_length_field", hex("03"), TOLV_PAST_END},
        {"too_short_and_past_the_end", hex("03 00"), TOLV_TOO_SHORT},
        {"past_the_end_without_an_end_mark", hex("09 00 D1 80 41"), TOLV_PAST_END},
        {"no_end_mark_and_a_faulty_body", hex("06 00 D1 80 FF 41"), TOLV_NO_END_MARK},
        {"skip_of_0_before_an_early_end_mark", hex("07 00 D1 80 FF 41 FF"), TOLV_ZERO_SKIP},
        {"early_end_mark_before_a_skip_of_0", hex("07 00 D1 FF 80 41 FF"), TOLV_EARLY_END_MARK},
        {"too_many_cells_before_a_skip_of_0", hex("0D 00 D1 FE FE FE FE FE FE FE FE 80 FF"),
         TOLV_TOO_MANY_CELLS},
        {"skip_of_0_before_too_many_cells", hex("0D 00 D1 80 FE FE FE FE FE FE FE FE FF"),
         TOLV_ZERO_SKIP},
        {"too_many_cells_before_an_early_end_mark", hex("0D 00 D1 FE FE FE FE FE FE FE FE FF FF"),
         TOLV_TOO_MANY_CELLS},
    }),
    case_name<::testing::TestParamInfo<OrderCase>>);

TEST(CVersionTest, NumberAndStringAreTheProjectsVersion) {
  // The version the build was configured with, read from the header by CMake: the number, the
  // string and the macros all say it.
  unsigned major = 0, minor = 0, patch = 0;
  ASSERT_EQ(std::sscanf(TOLV_PROJECT_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);
  const unsigned number = major * 10000 + minor * 100 + patch;
  EXPECT_EQ(static_cast<unsigned>(TOLV_VERSION_NUMBER), number);
  EXPECT_EQ(tolv_version_number(), number);
  EXPECT_STREQ(tolv_version_string(), TOLV_PROJECT_VERSION);
}

TEST(CReadTest, NullArguments) {
  const std::string record = hex("04 00 D1 FF");
  tolv_page page;
  std::size_t size = 77;
  // No data is no byte, whatever the size says.
  EXPECT_EQ(tolv_read_page(nullptr, 4, &page, &size), TOLV_PAST_END);
  EXPECT_EQ(size, 77u);
  // No page: the record is checked alone.
  EXPECT_EQ(tolv_read_page(record.data(), record.size(), nullptr, &size), TOLV_OK);
  EXPECT_EQ(size, 4u);
  const std::string faulty = hex("05 00 D1 80 FF");
  EXPECT_EQ(tolv_read_page(faulty.data(), faulty.size(), nullptr, &size), TOLV_ZERO_SKIP);
  EXPECT_EQ(size, 5u);
  // No size: the page is read all the same.
  EXPECT_EQ(tolv_read_page(record.data(), record.size(), &page, nullptr), TOLV_OK);
  EXPECT_EQ(title_of(page), "Q");
}

// A page to write, and the record it must give, or the fault it is refused with.
struct WriteCase {
  const char* name;
  Page page;
  std::string record;
  tolv_fault fault = TOLV_OK;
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
      // Pages that would not read back as themselves, checked in this order.
      {"empty_title", page_with(""), "", TOLV_BAD_TITLE},
      {"title_of_42_bytes", with_title_size(page_with(t41), 42), "", TOLV_BAD_TITLE},
      {"empty_title_before_a_high_byte", page_with("", 5, "\x80"), "", TOLV_BAD_TITLE},
      // Titles that no title line can hold: tolvpack would cut them, or read a separator.
      {"blank_in_title", page_with("A B", 0, "xy"), "", TOLV_BAD_TITLE},
      {"line_feed_in_title", page_with("A\nB"), "", TOLV_BAD_TITLE},
      {"cr_in_title", page_with("AB\r"), "", TOLV_BAD_TITLE},
      {"nul_in_title", page_with(std::string_view("A\0B", 3)), "", TOLV_BAD_TITLE},
      {"backtick_first_in_title", page_with("`AB"), "", TOLV_BAD_TITLE},
      {"blank_in_title_before_a_high_byte", page_with("A B\xC3"), "", TOLV_BAD_TITLE},
      {"backtick_later_in_title", page_with("A`B"), hex("06 00 41 60 C2 FF")},
      {"high_byte_in_title", page_with("P\xC3\xA9"), "", TOLV_HIGH_BYTE},
      {"high_byte_in_a_cell", page_with("Q", 5, "\x80"), "", TOLV_HIGH_BYTE},
      {"end_mark_in_a_cell", page_with("Q", 935, "\xFF"), "", TOLV_HIGH_BYTE},
  };
}

// `capacity` bytes for a record that end where an unreadable page begins, so that a write past
// them faults, and a canary before them.
class GuardedBuffer {
 public:
  static constexpr unsigned char canary = 0xAA;
  static constexpr std::size_t before = 64;

  explicit GuardedBuffer(std::size_t capacity) : capacity_(capacity) {
    page_size_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    span_ = (before + capacity + page_size_ - 1) / page_size_ * page_size_ + page_size_;
    void* map = ::mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(map, MAP_FAILED);
    map_ = static_cast<unsigned char*>(map);
    EXPECT_EQ(::mprotect(map_ + span_ - page_size_, page_size_, PROT_NONE), 0);
    std::memset(map_, canary, span_ - page_size_);
  }
  ~GuardedBuffer() { ::munmap(map_, span_); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  unsigned char* out() const { return map_ + span_ - page_size_ - capacity_; }
  std::size_t capacity() const { return capacity_; }

  // True where the bytes from `from` on, within the buffer and the canary before it, are as they
  // were made.
  bool untouched_from(std::size_t from) const {
    const unsigned char* start = map_;
    const unsigned char* end = out() + capacity_;
    for (const unsigned char* b = start; b < end; ++b) {
      if (b >= out() && b < out() + from) continue;
      if (*b != canary) return false;
    }
    return true;
  }

 private:
  std::size_t capacity_;
  std::size_t page_size_ = 0;
  std::size_t span_ = 0;
  unsigned char* map_ = nullptr;
};

class CWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(CWriteTest, WritesTolvpacksCodingOrNothing) {
  const WriteCase& c = GetParam();
  GuardedBuffer buffer(TOLV_RECORD_MAX);
  std::size_t size = 12345;
  ASSERT_EQ(tolv_write_page(&c.page, buffer.out(), buffer.capacity(), &size), c.fault);
  if (c.fault != TOLV_OK) {
    EXPECT_EQ(size, 12345u);
    EXPECT_TRUE(buffer.untouched_from(0));
    return;
  }
  ASSERT_EQ(size, c.record.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.out()), size), c.record);
  EXPECT_TRUE(buffer.untouched_from(size));
  tolv_page again;
  std::size_t record_size = 0;
  ASSERT_EQ(tolv_read_page(buffer.out(), size, &again, &record_size), TOLV_OK);
  EXPECT_TRUE(same_page(again, c.page));
}

INSTANTIATE_TEST_SUITE_P(Pages, CWriteTest, ::testing::ValuesIn(write_cases()),
                         case_name<::testing::TestParamInfo<WriteCase>>);

// A record written into exactly `capacity` bytes that end at an unreadable page.
struct RoomCase {
  const char* name;
  Page page;
  std::size_t capacity;
  tolv_fault fault;
};

void PrintTo(const RoomCase& c, std::ostream* out) { *out << c.name; }

std::vector<RoomCase> room_cases() {
  const Page example = page_with("P100", 2, "AB" + times(35, " ") + "K");  // 12 bytes
  const Page longest = page_with(times(41, "T"), 0, times(936, "x"));      // 980 bytes
  return {
      {"no_room", example, 0, TOLV_NO_ROOM},
      {"one_short", example, 11, TOLV_NO_ROOM},
      {"exactly", example, 12, TOLV_OK},
      {"more_than_enough", example, 13, TOLV_OK},
      {"longest_one_short", longest, TOLV_RECORD_MAX - 1, TOLV_NO_ROOM},
      {"longest_exactly", longest, TOLV_RECORD_MAX, TOLV_OK},
      {"a_bad_title_before_no_room", page_with(""), 0, TOLV_BAD_TITLE},
      {"a_high_byte_before_no_room", page_with("Q", 0, "\xFF"), 2, TOLV_HIGH_BYTE},
  };
}

class CWriteRoomTest : public ::testing::TestWithParam<RoomCase> {};

TEST_P(CWriteRoomTest, NeverWritesPastTheCapacity) {
  const RoomCase& c = GetParam();
  GuardedBuffer buffer(c.capacity);
  std::size_t size = 12345;
  ASSERT_EQ(tolv_write_page(&c.page, buffer.out(), c.capacity, &size), c.fault);
  if (c.fault != TOLV_OK) {
    EXPECT_EQ(size, 12345u);
    EXPECT_TRUE(buffer.untouched_from(0));
    return;
  }
  EXPECT_LE(size, c.capacity);
  EXPECT_EQ(length_field(buffer.out()), size);
  EXPECT_TRUE(buffer.untouched_from(size));
}

INSTANTIATE_TEST_SUITE_P(Capacities, CWriteRoomTest, ::testing::ValuesIn(room_cases()),
                         case_name<::testing::TestParamInfo<RoomCase>>);

TEST(CWriteTest, NullArguments) {
  const Page page = page_with("Q");
  unsigned char out[TOLV_RECORD_MAX];
  std::size_t size = 77;
  EXPECT_EQ(tolv_write_page(nullptr, out, sizeof out, &size), TOLV_BAD_TITLE);
  EXPECT_EQ(tolv_write_page(&page, nullptr, 0, &size), TOLV_NO_ROOM);
  EXPECT_EQ(tolv_write_page(&page, nullptr, sizeof out, &size), TOLV_NO_ROOM);
  EXPECT_EQ(size, 77u);
  EXPECT_EQ(tolv_write_page(&page, out, sizeof out, nullptr), TOLV_OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), 4), hex("04 00 D1 FF"));
}

// Every record that tolvpack writes from a source of bytes below 0x80 whose pages have titles
// reads as a page that is written again as the same bytes.
TEST(CWriteTest, RewritesTolvpacksRecordsByteForByte) {
  std::mt19937 rng(13);
  std::vector<std::string> sources;
  for (int round = 0; round < 2000; ++round) sources.push_back(random_titled_source(rng));
  for (const PageCase& c : page_cases()) {
    const bool low = std::all_of(c.source.begin(), c.source.end(),
                                 [](char b) { return static_cast<unsigned char>(b) < 0x80; });
    if (low && every_page_titled(c.source)) sources.push_back(c.source);
  }
  for (const std::string& source : sources) {
    const std::string records = pack(source);
    const auto* bytes = reinterpret_cast<const unsigned char*>(records.data());
    for (std::size_t at = 0; at < records.size();) {
      tolv_page page;
      std::size_t size = 0;
      ASSERT_EQ(tolv_read_page(bytes + at, records.size() - at, &page, &size), TOLV_OK);
      unsigned char out[TOLV_RECORD_MAX];
      std::size_t written = 0;
      ASSERT_EQ(tolv_write_page(&page, out, sizeof out, &written), TOLV_OK);
      ASSERT_EQ(written, size);
      ASSERT_EQ(std::memcmp(out, bytes + at, size), 0) << "record at " << at;
      // Measured first where the room may be short: exactly its size is enough, one less none.
      std::memset(out, 0x55, sizeof out);
      ASSERT_EQ(tolv_write_page(&page, out, size - 1, &written), TOLV_NO_ROOM);
      ASSERT_TRUE(std::all_of(out, out + sizeof out, [](unsigned char b) { return b == 0x55; }));
      ASSERT_EQ(tolv_write_page(&page, out, size, &written), TOLV_OK);
      ASSERT_EQ(std::memcmp(out, bytes + at, size), 0) << "record at " << at;
      at += size;
    }
  }
}

}  // namespace
}  // namespace tolv::testing
