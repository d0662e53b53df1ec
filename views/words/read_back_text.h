// Why a record will not read back as it was written, in words: for tolvpack's warnings and for
// tolvcheck's report.
#pragma once

#include "tolv/pack.h"
#include "tolv/records.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tolv {

// "empty title: readers take byte 0x82 at record byte 2 for the title mark, and misread the
// page": also the words of tolvcheck's misread-title finding.
template <class Out>  // a std::string or a TextLine
void append_misread_title_words(Out& out, unsigned char byte, std::size_t record_offset);

// "record 3 is faulty (skip of 0 (0x80)): a reader that stops at a faulty record loses it and every
// page after it": also the words of tolvcheck's faulty-record finding.
template <class Out>  // a std::string or a TextLine
void append_faulty_words(Out& out, std::uint64_t record, RecordFault fault);

// What a reader that stops at the first faulty record, `first` of `records`, loses: "2 of 5 pages
// are lost to a reader that stops at the first faulty record, record 4".
void append_pages_lost_words(std::string& out, std::uint64_t first, std::uint64_t records);

// Why the text of record `record`'s page will not pack into the same record: "record 2: row 3,
// column 1 holds a backtick (0x60), which makes the line a separator: packing this text gives
// other records".
void append_uncarried_words(std::string& out, std::uint64_t record, const Uncarried& where);

// What `issue` is, in words.
void append_read_back_words(std::string& out, const ReadBackIssue& issue);

// tolvpack's warning about `issue`, a line of its own in the form compilers use, for the page
// source called `source_name`:
// "NAME:LINE:COLUMN: warning: record N will not read back as written: WORDS (tolvcheck NAME
// tells more)\n".
void append_read_back_warning(std::string& out, const ReadBackIssue& issue,
                              std::string_view source_name);

}  // namespace tolv
