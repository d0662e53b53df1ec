// In-memory byte sources and sinks for driving the encoder without files.
#pragma once

#include "pack_messages.h"
#include "tolv/pack.h"
#include "tolv/records.h"
#include "tolv/streams.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace tolv::testing {

// Hands out `text` at most `chunk` bytes per read; after `fail_at` bytes, reading fails.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string text, std::size_t chunk = 1 << 20,
                        std::size_t fail_at = std::string::npos)
      : text_(std::move(text)), chunk_(chunk), fail_at_(fail_at) {}

  std::ptrdiff_t read(unsigned char* into, std::size_t room) override {
    if (at_ >= fail_at_) return -1;
    const std::size_t size =
        std::min({room, chunk_, text_.size() - at_, fail_at_ - std::min(fail_at_, at_)});
    std::memcpy(into, text_.data() + at_, size);
    at_ += size;
    return static_cast<std::ptrdiff_t>(size);
  }

  std::size_t consumed() const { return at_; }

 private:
  std::string text_;
  std::size_t chunk_;
  std::size_t fail_at_;
  std::size_t at_ = 0;
};

// Collects what is written; refuses any write once `room` bytes are taken.
class StringSink : public ByteSink {
 public:
  explicit StringSink(std::size_t room = std::string::npos) : room_(room) {}

  bool write(const unsigned char* data, std::size_t size) override {
    if (size > room_ - text.size()) return false;
    text.append(reinterpret_cast<const char*>(data), size);
    return true;
  }

  std::string text;

 private:
  std::size_t room_;
};

// Keeps every event the packer tells, and makes tolvpack's messages and warnings of them.
class PackCollector : public PackEvents {
 public:
  explicit PackCollector(std::string_view source_name = "pages.txt")
      : words_(message_sink_, warning_sink_, source_name) {}

  void reading() override { words_.reading(); }
  void titled(const PageTitled& title) override {
    words_.titled(title);
    titles.push_back(title);
    title_texts.emplace_back(title.title);
  }
  void dropped(const RowDropped& row) override {
    words_.dropped(row);
    dropped_rows.push_back(row);
  }
  void closed(const RecordClosed& record) override {
    words_.closed(record);
    records.push_back(record.number);
    if (record.issue != nullptr) issues.push_back(*record.issue);
  }
  void found(const Finding& finding) override { findings.push_back(finding); }

  // What tolvpack prints on standard output, but for its first line, and on standard error.
  const std::string& messages() {
    words_.flush();
    return message_sink_.text;
  }
  const std::string& warnings() {
    words_.flush();
    return warning_sink_.text;
  }

  std::vector<PageTitled> titles;  // their title views are stale once the call returns
  std::vector<std::string> title_texts;
  std::vector<RowDropped> dropped_rows;
  std::vector<std::uint64_t> records;  // closed, by number
  std::vector<ReadBackIssue> issues;
  std::vector<Finding> findings;

 private:
  StringSink message_sink_;
  StringSink warning_sink_;
  PackMessages words_;
};

// Keeps every faulty record a reader tells.
class CollectFaults : public RecordEvents {
 public:
  struct Fault {
    RecordPlace place;
    RecordFault fault;
  };
  void faulty(const RecordPlace& place, RecordFault fault) override {
    faults.push_back({place, fault});
  }
  std::vector<Fault> faults;
};

// Packs `source`, read `chunk` bytes at a time, with `kernel`: its records, and the events.
struct Packed {
  EncodeResult result;
  std::string records;
};

inline Packed pack_with(const std::string& source, PackCollector& events,
                        std::size_t chunk = 1 << 20, Kernel kernel = widest_kernel()) {
  StringSource in(source, chunk);
  StringSink records;
  const EncodeResult result = encode_pages(in, records, events, kernel);
  return {result, records.text};
}

}  // namespace tolv::testing
