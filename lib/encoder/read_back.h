// How a record that the writer has just closed will read back: the one judgement of it, for
// tolvpack's warnings, tolvcheck's findings and its report alike.
#pragma once

#include "decoder/record.h"
#include "tolv/findings.h"
#include "tolv/pack.h"

#include <bit>      // std::countr_zero
#include <cstddef>  // std::size_t
#include <cstdint>  // std::uint64_t
#include <optional>

namespace tolv {

// What the writer knows of the page it is writing, that the record does not show: where its title
// line is, the title's size as written, and the first byte of 0x80 or above that it kept.
struct PageNotes {
  std::uint64_t record = no_record;
  SourcePlace title;
  std::size_t title_size = 0;
  bool high = false;
  SourcePlace high_place;
  unsigned char high_byte = 0;

  // Notes the first of the kept bytes `high_bits` (bit i for byte i) of the piece at `bytes`,
  // which lies at `piece`, where the page has none noted yet.
  void note_high(const unsigned char* bytes, std::uint64_t high_bits, const SourcePlace& piece) {
    if (high || high_bits == 0) return;
    const int at = std::countr_zero(high_bits);
    const auto from = static_cast<std::uint64_t>(at);
    high = true;
    high_place = {piece.offset + from, piece.line, piece.column + from};
    high_byte = bytes[at];
  }
};

// Whether the record written for the page of `notes` reads back as written, with no need to look
// at it: where its title is not empty and it keeps no byte of 0x80 or above. Most records do.
constexpr bool reads_as_written(const PageNotes& notes) {
  return notes.title_size > 0 && !notes.high;
}

// How a record reads back: the first thing that makes it read otherwise than written, and, where
// its title was written empty, whether readers take one of its first bytes for a title mark.
struct ReadBack {
  std::optional<ReadBackIssue> first;
  std::optional<ReadBackIssue> misread_title;
};

// How the `size` bytes of a record at `record`, written for the page of `notes`, read back. Only a
// kept byte of 0x80 or above can make a record faulty, which a careful reader finds; a record
// whose title was written empty is misread where a reader finds a title mark among its first 41
// bytes; a kept byte of 0x80 or above is read as a mark or a code.
inline ReadBack read_back_of(const unsigned char* record, std::size_t size,
                             const PageNotes& notes) {
  ReadBack read;
  if (notes.title_size == 0) {
    const unsigned char* content = record + length_field_size;
    const std::size_t misread = title_size_of(content, size - length_field_size - 1);
    if (misread > 0) {
      read.misread_title = ReadBackIssue{
          ReadBackKind::misread_title,     notes.record,     notes.title, content[misread - 1],
          length_field_size + misread - 1, RecordFault::none};
    }
  }
  if (!notes.high) {
    read.first = read.misread_title;
    return read;
  }
  std::size_t read_size = 0;
  // A record reads back alike on every kernel: the widest one here checks it, whichever wrote it.
  const RecordFault fault = read_record(record, size, nullptr, read_size, widest_kernel());
  const ReadBackKind kind =
      fault != RecordFault::none ? ReadBackKind::faulty : ReadBackKind::high_byte;
  if (kind == ReadBackKind::faulty || !read.misread_title) {
    read.first = ReadBackIssue{kind, notes.record, notes.high_place, notes.high_byte, 0, fault};
  } else {
    read.first = read.misread_title;
  }
  return read;
}

}  // namespace tolv
