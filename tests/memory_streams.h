// In-memory byte sources and sinks for driving the encoder without files.
#pragma once

#include "encoder/page_encoder.h"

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

// Keeps every read-back issue the encoder tells.
class CollectReadBack : public ReadBackSink {
 public:
  void found(const ReadBackIssue& issue) override { issues.push_back(issue); }
  std::vector<ReadBackIssue> issues;
};

}  // namespace tolv::testing
