// RecordOutput: the records of a page source gathered for writing, one in the making at a time,
// each closed with its end mark and length field and told to the hooks with how it reads back.
// Both of the encoder's loops write their records through it.
#pragma once

#include "encoder/read_back.h"
#include "record_coding.h"
#include "tolv/format.h"
#include "tolv/pack.h"
#include "tolv/streams.h"

#include <cstddef>  // std::size_t
#include <cstdint>  // std::uint64_t
#include <cstring>  // std::memcpy

namespace tolv::detail {

// `Hooks` is told of each record as it is closed, before it is gathered for writing (closed).
template <class Hooks>
class RecordOutput {
  // Records leave in large blocks: one write for many of them.
  static constexpr std::size_t output_block = 256 * 1024;

 public:
  // A title is copied as a fixed 48 bytes, whatever its size.
  static constexpr std::size_t title_copy = 48;
  static_assert(title_copy >= max_title_size);

  // A writer may store up to `slack` bytes past the end of the record it writes.
  RecordOutput(ByteSink& records, std::size_t slack, Hooks hooks)
      : records_(records, output_block, slack), hooks_(hooks) {}

  // Room for the longest record at the end of the gathered ones; returns where its title goes,
  // after its length field.
  unsigned char* start_record() {
    record_ = records_.reserve<max_record_size>();
    return record_ + length_field_size;
  }

  // True where the record that ends at `end` so far holds a byte, a title or a character: a
  // blank cell is written only before a character.
  bool holds_byte(const unsigned char* end) const { return end - record_ > length_field_size; }

  // Starts the page of record `record` whose title line at `bytes`, which lies at `place`, keeps
  // `size` bytes, those of `high` (bit i for byte i) of 0x80 or above: tells the hooks, begins
  // `page`, and appends the title and its mark at `out`, the record's start. Returns the new end.
  unsigned char* title(unsigned char* out, const unsigned char* bytes, std::size_t size,
                       std::uint64_t high, const SourcePlace& place, std::uint64_t record,
                       PageNotes& page) {
    hooks_.titled(PageTitled{record, place, {reinterpret_cast<const char*>(bytes), size}});
    page = PageNotes{};
    page.record = record;
    page.title = place;
    page.title_size = size;
    page.note_high(bytes, high, place);
    std::memcpy(out, bytes, title_copy);
    out += size;
    mark_title(out, size);
    return out;
  }

  // Closes the record that ends at `end`, written for the page of `page`, with its end mark and
  // length field, tells the hooks, and starts the next one after it; returns where its title
  // goes.
  unsigned char* end_record(unsigned char* end, const PageNotes& page) {
    const std::size_t size = close_record(record_, end);
    if (reads_as_written(page)) {
      hooks_.closed(RecordClosed{page.record, record_, size, nullptr, nullptr});
    } else {
      tell_read_back(size, page);
    }
    records_.commit(record_ + size);
    return start_record();
  }

  // Writes out the records finished so far; the record being built, which ends at `end`, stays
  // in the making. Returns its new end.
  unsigned char* flush_finished(unsigned char* end) {
    const auto open = static_cast<std::size_t>(end - record_);
    unsigned char kept[max_record_size];
    std::memcpy(kept, record_, open);
    records_.commit(record_);
    records_.flush();
    end = start_record() - length_field_size;
    std::memcpy(end, kept, open);
    return end + open;
  }

  // True once a write of records failed; nothing is written after that.
  bool failed() const { return records_.failed(); }

 private:
  // Tells the hooks of the record of `size` bytes just closed, which may read back otherwise than
  // written. Out of line: it is rare, and what it holds is large.
  [[gnu::noinline]] void tell_read_back(std::size_t size, const PageNotes& page) {
    const ReadBack read = read_back_of(record_, size, page);
    hooks_.closed(RecordClosed{page.record, record_, size, read.first ? &*read.first : nullptr,
                               read.misread_title ? &*read.misread_title : nullptr});
  }

  BufferedSink records_;
  unsigned char* record_ = nullptr;  // the record being built, in records_: its length field
  Hooks hooks_;
};

}  // namespace tolv::detail
