// What tolvpack tells of a conversion.
#include "pack_messages.h"

#include "read_back_text.h"

#include <cstring>  // std::memcpy

namespace tolv {
namespace {

constexpr std::size_t message_block = 16 * 1024;

constexpr std::string_view title_prefix = "Tolvy Page: ";
constexpr std::string_view title_suffix = ".\n";
constexpr std::string_view too_many_lines = "Too many lines, ignored.\n";

}  // namespace

std::string output_name_message(std::string_view name) {
  std::string message = "Output filename is ";
  message += name;
  message += ".\n";
  return message;
}

PackMessages::PackMessages(ByteSink& messages, ByteSink& warnings, std::string_view source_name)
    : messages_(messages, message_block),
      warnings_(warnings, message_block),
      source_name_(source_name) {}

// Appends `text` at `out`; returns the new end.
unsigned char* put(unsigned char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// One message a page: written in one reservation, as there are as many as pages.
void PackMessages::titled(const PageTitled& title) {
  constexpr std::size_t longest = title_prefix.size() + max_title_size + title_suffix.size();
  unsigned char* out = messages_.reserve<longest>();
  out = put(out, title_prefix);
  out = put(out, title.title.substr(0, max_title_size));
  messages_.commit(put(out, title_suffix));
}

void PackMessages::dropped(const RowDropped&) {
  messages_.commit(put(messages_.reserve<too_many_lines.size()>(), too_many_lines));
}

void PackMessages::closed(const RecordClosed& record) {
  ++records_;
  if (record.issue == nullptr) return;
  if (record.issue->kind == ReadBackKind::faulty && first_faulty_ == no_record) {
    first_faulty_ = record.number;
  }
  line_.clear();
  append_read_back_warning(line_, *record.issue, source_name_);
  warnings_.append(line_);
}

void PackMessages::finish() {
  if (first_faulty_ != no_record) {
    line_ = source_name_ + ": warning: ";
    append_pages_lost_words(line_, first_faulty_, records_);
    line_ += '\n';
    warnings_.append(line_);
  }
  flush();
}

void PackMessages::flush() {
  messages_.flush();
  warnings_.flush();
}

}  // namespace tolv
