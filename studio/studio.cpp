// The studio's entry points: what tolvpack, tolvcheck --html and tolvunpack make of the bytes the
// author edits, from the project's own code compiled to WebAssembly. Each call hands back an
// Output, whose parts the page reads out of the module's memory and then releases.
#include "checker/source_check.h"
#include "encoder/page_encoder.h"
#include "html_preview.h"
#include "output_name.h"
#include "page_text.h"
#include "read_back_text.h"
#include "source_report.h"

#include <emscripten/emscripten.h>

#include <algorithm>  // std::min
#include <array>
#include <cstring>  // std::memcpy
#include <string>

namespace {

// What the tools make of one input, part by part: for a page source, tolvcheck's report,
// tolvpack's standard output and standard error, its records and the name it gives their file;
// for a record file, tolvunpack's preview and the page source its records describe.
enum Part { report, messages, warnings, records, text, records_name, part_count };

struct Output {
  std::array<std::string, part_count> parts;
  int status = 0;  // a record file's: 0 read whole, 1 a faulty record
};

class Bytes : public tolv::ByteSource {
 public:
  Bytes(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  std::ptrdiff_t read(unsigned char* into, std::size_t room) override {
    const std::size_t size = std::min(room, size_ - at_);
    std::memcpy(into, data_ + at_, size);
    at_ += size;
    return static_cast<std::ptrdiff_t>(size);
  }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

class Text : public tolv::ByteSink {
 public:
  explicit Text(std::string& text) : text_(text) {}
  bool write(const unsigned char* data, std::size_t size) override {
    text_.append(reinterpret_cast<const char*>(data), size);
    return true;
  }

 private:
  std::string& text_;
};

class Warnings : public tolv::ReadBackSink {
 public:
  Warnings(std::string& text, const char* source_name) : text_(text), name_(source_name) {}
  void found(const tolv::ReadBackIssue& issue) override {
    tolv::append_read_back_warning(text_, issue, name_);
  }

 private:
  std::string& text_;
  const char* name_;
};

}  // namespace

extern "C" {

// A page source of `size` bytes called `name`: what tolvpack writes and prints for it, and,
// where `with_report` is not 0, tolvcheck --html's report of it.
EMSCRIPTEN_KEEPALIVE Output* studio_pack(const unsigned char* source, std::size_t size,
                                         const char* name, int with_report) {
  auto* output = new Output;
  auto& parts = output->parts;
  parts[records_name] = tolv::output_name_for(name);
  parts[messages] = "Output filename is " + parts[records_name] + ".\n";
  Bytes in(source, size);
  Text records_out(parts[records]);
  Text messages_out(parts[messages]);
  Warnings warnings_out(parts[warnings], name);
  tolv::encode_pages(in, records_out, messages_out, warnings_out);
  if (with_report != 0) {
    Bytes again(source, size);
    Text html(parts[report]);
    tolv::KindSet all;
    all.fill(true);
    tolv::write_source_report(again, html, name, all);
  }
  return output;
}

// A record file of `size` bytes called `name`: tolvunpack --html's preview of it, and the page
// source it describes up to its first faulty record.
EMSCRIPTEN_KEEPALIVE Output* studio_unpack(const unsigned char* file, std::size_t size,
                                           const char* name) {
  auto* output = new Output;
  auto& parts = output->parts;
  Bytes in(file, size);
  Text html(parts[report]);
  const tolv::DecodeResult shown = tolv::write_html_preview(in, html, name);
  Bytes again(file, size);
  Text source(parts[text]);
  tolv::decode_pages(again, source);
  output->status = shown.status == tolv::DecodeResult::Status::fault ? 1 : 0;
  return output;
}

EMSCRIPTEN_KEEPALIVE const char* studio_part(const Output* output, int part) {
  return output->parts[static_cast<std::size_t>(part)].data();
}

EMSCRIPTEN_KEEPALIVE std::size_t studio_part_size(const Output* output, int part) {
  return output->parts[static_cast<std::size_t>(part)].size();
}

EMSCRIPTEN_KEEPALIVE int studio_status(const Output* output) { return output->status; }

EMSCRIPTEN_KEEPALIVE void studio_release(Output* output) { delete output; }

}  // extern "C"
