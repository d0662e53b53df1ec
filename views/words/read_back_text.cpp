// Why a record will not read back as it was written, in words.
#include "read_back_text.h"

#include "escape.h"
#include "text_line.h"

namespace tolv {
namespace {

// A byte as a record holds it: "0x82".
template <class Out>
void append_byte_value(Out& out, unsigned char byte) {
  char digits[2];
  out += "0x";
  out.append(digits, static_cast<std::size_t>(put_hex(digits, byte) - digits));
}

}  // namespace

template <class Out>
void append_misread_title_words(Out& out, unsigned char byte, std::size_t record_offset) {
  out += "empty title: readers take byte ";
  append_byte_value(out, byte);
  out += " at record byte " + std::to_string(record_offset) +
         " for the title mark, and misread the page";
}

template void append_misread_title_words(std::string&, unsigned char, std::size_t);
template void append_misread_title_words(TextLine&, unsigned char, std::size_t);

template <class Out>
void append_faulty_words(Out& out, std::uint64_t record, RecordFault fault) {
  out += "record " + std::to_string(record) + " is faulty (";
  out += describe(fault);
  out += "): a reader that stops at a faulty record loses it and every page after it";
}

template void append_faulty_words(std::string&, std::uint64_t, RecordFault);
template void append_faulty_words(TextLine&, std::uint64_t, RecordFault);

void append_pages_lost_words(std::string& out, std::uint64_t first, std::uint64_t records) {
  const std::uint64_t lost = records - first + 1;
  out += std::to_string(lost) + " of " + std::to_string(records) +
         (records == 1 ? " page " : " pages ") + (lost == 1 ? "is" : "are") +
         " lost to a reader that stops at the first faulty record, record " + std::to_string(first);
}

void append_uncarried_words(std::string& out, std::uint64_t record, const Uncarried& where) {
  out += "record " + std::to_string(record) + ": ";
  if (where.row < 0) {
    out += "title byte " + std::to_string(where.column + 1);
  } else {
    out += "row " + std::to_string(where.row) + ", column " + std::to_string(where.column);
  }
  out += " holds ";
  append_byte_value(out, where.byte);
  if (where.byte == '`') {
    out += ", a backtick, which makes its line a separator";
  } else {
    out += where.row < 0 ? ", which ends a title line's title" : ", which ends a line's text";
  }
  out += ": packing this text gives other records";
}

void append_read_back_words(std::string& out, const ReadBackIssue& issue) {
  switch (issue.kind) {
    case ReadBackKind::faulty:
      out += "it is faulty (";
      out += describe(issue.fault);
      out += "), and a reader that stops at a faulty record loses it and every page after it";
      return;
    case ReadBackKind::misread_title:
      append_misread_title_words(out, issue.byte, issue.record_offset);
      return;
    case ReadBackKind::high_byte:
      out += "byte ";
      append_byte_value(out, issue.byte);
      out += " is stored as it is, and readers take it for a mark or a code";
      return;
  }
}

void append_read_back_warning(std::string& out, const ReadBackIssue& issue,
                              std::string_view source_name) {
  out += source_name;
  out += ':' + std::to_string(issue.place.line) + ':' + std::to_string(issue.place.column) +
         ": warning: record " + std::to_string(issue.record) + " will not read back as written: ";
  append_read_back_words(out, issue);
  out += " (tolvcheck ";
  out += source_name;
  out += " tells more)\n";
}

}  // namespace tolv
