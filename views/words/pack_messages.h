// What tolvpack tells of a conversion, made from the packer's events: its messages on standard
// output, byte for byte as they have always been, and its warnings on standard error. tolvpack
// and the studio both show these.
#pragma once

#include "tolv/pack.h"
#include "tolv/streams.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tolv {

// "Output filename is NAME.\n": the first message of a conversion, once the output is named.
std::string output_name_message(std::string_view name);

// The messages of each title line ("Tolvy Page: TITLE.\n") and of each row line dropped past the
// 24th of its page ("Too many lines, ignored.\n"), to `messages`; and a warning in the form
// compilers use for each record that will not read back as written, to `warnings`, about the
// page source `source_name`, and at the end, where a record is faulty, how many pages a reader
// that stops at it loses. Both leave in blocks.
class PackMessages : public PackEvents {
 public:
  PackMessages(ByteSink& messages, ByteSink& warnings, std::string_view source_name);

  void reading() override { flush(); }
  void titled(const PageTitled& title) override;
  void dropped(const RowDropped& row) override;
  void closed(const RecordClosed& record) override;

  // Writes out what is gathered. Messages and warnings are a report, not the job: once one of
  // them can't be written, no more of it is tried, and the conversion goes on.
  void flush();

  // Once every record is written: what a faulty record costs, and everything gathered.
  void finish();

 private:
  BufferedSink messages_;
  BufferedSink warnings_;
  std::string source_name_;
  std::string line_;  // a warning, kept for its room
  std::uint64_t records_ = 0;
  std::uint64_t first_faulty_ = 0;  // no_record while none is
};

}  // namespace tolv
