// tolvcheck's machine forms, made from the checker's events: JSON of its own, for editors and
// scripts, and SARIF 2.1.0, for code scanning in CI. Each holds every finding with its place,
// words, note and edit, and (JSON) the edits that --fix makes; the closing counts are the text
// form's.
#pragma once

#include "tolv/findings.h"
#include "tolv/fix.h"
#include "tolv/pack.h"
#include "tolv/streams.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolv {

enum class DataFormat { json, sarif };

// One document for every file checked: start() before the first, a CheckData for each file, and
// finish() after the last, with the counts.
class CheckDocument {
 public:
  CheckDocument(BufferedSink& out, DataFormat format, std::string_view version);

  void start();
  void finish(std::uint64_t findings, std::uint64_t errors);

  DataFormat format() const { return format_; }
  BufferedSink& out() { return out_; }
  // Whether an item, or a file, is the document's first, and so has no comma before it.
  bool first_item() {
    const bool first = first_item_;
    first_item_ = false;
    return first;
  }
  bool first_file() {
    const bool first = first_file_;
    first_file_ = false;
    return first;
  }

 private:
  BufferedSink& out_;
  DataFormat format_;
  std::string version_;
  bool first_item_ = true;
  bool first_file_ = true;
};

// The findings of kinds in `reported` of the page source `name`, whose bytes are `source`,
// written into `document` as they are told; finish() ends the file with `fixes`, the edits that
// --fix makes (JSON).
class CheckData : public PackEvents {
 public:
  CheckData(CheckDocument& document, std::string_view name, const KindSet& reported,
            std::string_view source);

  void closed(const RecordClosed& record) override;
  void found(const Finding& finding) override;
  void finish(const std::vector<SourceEdit>& fixes);

  std::uint64_t count() const { return count_; }
  std::uint64_t errors() const { return errors_; }

 private:
  void write_json(const Finding& finding);
  void write_sarif(const Finding& finding);
  std::uint64_t code_point_column(const SourcePlace& place) const;

  CheckDocument& document_;
  std::string name_;
  KindSet reported_;
  std::string_view source_;
  std::uint64_t count_ = 0;
  std::uint64_t errors_ = 0;
  std::uint64_t records_ = 0;
  std::uint64_t first_faulty_ = no_record;
  bool first_in_file_ = true;
  std::string item_;  // kept between findings, so that its room is reused
};

// `text` as the inside of a JSON string, valid UTF-8 whatever it holds: UTF-8 as it is, '"' and
// '\' escaped, control bytes as \u00XX, and each byte that is not part of valid UTF-8 as the text
// \xNN, as the findings show such bytes.
void append_json_string(std::string& out, std::string_view text);

}  // namespace tolv
