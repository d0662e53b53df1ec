// Why a record will not read back as it was written, in words: for tolvpack's warnings and for
// tolvcheck's report.
#pragma once

#include "tolv/pack.h"

#include <string>
#include <string_view>

namespace tolv {

// "empty title: readers take byte 0x82 at record byte 2 for the title mark, and misread the
// page": also the words of tolvcheck's misread-title finding.
void append_misread_title_words(std::string& out, unsigned char byte, std::size_t record_offset);

// What `issue` is, in words.
void append_read_back_words(std::string& out, const ReadBackIssue& issue);

// tolvpack's warning about `issue`, a line of its own in the form compilers use, for the page
// source called `source_name`:
// "NAME:LINE:COLUMN: warning: record N will not read back as written: WORDS (tolvcheck NAME
// tells more)\n".
void append_read_back_warning(std::string& out, const ReadBackIssue& issue,
                              std::string_view source_name);

}  // namespace tolv
