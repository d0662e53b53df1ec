// The studio's entry points: what tolvpack, tolvcheck --html and tolvunpack make of the bytes the
// author edits, from the project's own code compiled to WebAssembly. Each call hands back an
// Output, whose parts the page reads out of the module's memory and then releases.
#include "html_page.h"
#include "html_preview.h"
#include "pack_messages.h"
#include "source_report.h"
#include "tolv/fix.h"
#include "tolv/forms.h"
#include "tolv/pack.h"
#include "tolv/records.h"

#include <emscripten/emscripten.h>

#include <algorithm>  // std::min
#include <array>
#include <climits>  // INT_MAX
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>  // std::move

namespace {

// What the tools make of one input, part by part: for a page source, tolvcheck's report,
// tolvpack's standard output and standard error, its records and the name it gives their file,
// or what tolvcheck --fix writes for it; for a record file, tolvunpack's preview and the page
// source its records describe; and why a table of forms of one's own is not used, where it is
// malformed. The page asks for the parts by these names.
enum Part {
  report,
  messages,
  warnings,
  records,
  text,
  records_name,
  fixed,
  forms_error,
  part_count
};
constexpr const char* part_names[part_count] = {"report", "messages",    "warnings", "records",
                                                "text",   "recordsName", "fixed",    "formsError"};

struct Output {
  std::array<std::string, part_count> parts;
  int status = 0;  // a record file's: 0 read whole, 1 a faulty record; a source fixed: the
                   // fixes made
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

// What the page shows stays small enough to lay out at once, whatever the input: of tolvpack's
// messages and warnings their first lines, of a report or a preview its first pages, each with a
// bounded list of findings; the rest is counted.
constexpr std::size_t shown_lines = 500;
constexpr tolv::ReportLimits shown_report{100, 100};

// Keeps the first `limit` lines of what is written to it, and counts the rest.
class FirstLines : public tolv::ByteSink {
 public:
  FirstLines(std::string& text, std::size_t limit) : text_(text), limit_(limit) {}

  bool write(const unsigned char* data, std::size_t size) override {
    for (std::size_t i = 0; i < size; ++i) {
      if (lines_ < limit_) text_ += static_cast<char>(data[i]);
      lines_ += data[i] == '\n';
    }
    return true;
  }

  // Says how many lines were not kept, if any.
  void finish() {
    if (lines_ <= limit_) return;
    text_ +=
        "\xE2\x80\xA6 and " + std::to_string(lines_ - limit_) + " more lines, not shown here\n";
  }

 private:
  std::string& text_;
  std::size_t limit_;
  std::uint64_t lines_ = 0;
};

// A record file's faults are shown in its preview.
class NoFaults : public tolv::RecordEvents {
 public:
  void faulty(const tolv::RecordPlace&, tolv::RecordFault) override {}
};

// The table of forms of one's own in the `size` bytes at `table` (none where `size` is 0), or,
// where it is malformed, nothing, and the line and why in the output's part forms_error.
std::optional<tolv::CharacterForms> forms_of(const unsigned char* table, std::size_t size,
                                             Output& output) {
  if (size == 0) return std::nullopt;
  tolv::FormsError error;
  std::optional<tolv::CharacterForms> forms = tolv::CharacterForms::parse(
      std::string_view(reinterpret_cast<const char*>(table), size), error);
  if (!forms) output.parts[forms_error] = std::to_string(error.line) + ": " + error.words;
  return forms;
}

// The part `part` of `output`, or null where there is no such part.
const std::string* part_of(const Output* output, int part) {
  if (output == nullptr || part < 0 || part >= part_count) return nullptr;
  return &output->parts[static_cast<std::size_t>(part)];
}

}  // namespace

extern "C" {

// A page source of `size` bytes called `name`: what tolvpack writes and prints for it, and,
// where `with_report` is not 0, tolvcheck --html's report of it, with the forms of one's own of
// the `forms_size` bytes at `forms` (as tolvcheck --forms reads a table).
EMSCRIPTEN_KEEPALIVE Output* studio_pack(const unsigned char* source, std::size_t size,
                                         const char* name, int with_report,
                                         const unsigned char* forms, std::size_t forms_size) {
  auto* output = new Output;
  const std::optional<tolv::CharacterForms> own = forms_of(forms, forms_size, *output);
  auto& parts = output->parts;
  parts[records_name] = tolv::output_name_for(name);
  parts[messages] = tolv::output_name_message(parts[records_name]);
  tolv::MemorySource in(source, size);
  Text records_out(parts[records]);
  FirstLines messages_out(parts[messages], shown_lines);
  FirstLines warnings_out(parts[warnings], shown_lines);
  tolv::PackMessages words(messages_out, warnings_out, name);
  tolv::encode_pages(in, records_out, words, tolv::widest_kernel());
  words.finish();
  messages_out.finish();
  warnings_out.finish();
  if (with_report != 0) {
    tolv::MemorySource again(source, size);
    Text html(parts[report]);
    tolv::SourceReport report(html, name, tolv::every_kind(), shown_report);
    const tolv::CheckOptions options{.kernel = tolv::widest_kernel(),
                                     .line_ends = tolv::line_ends_in(std::string_view(
                                         reinterpret_cast<const char*>(source), size)),
                                     .forms = own ? &*own : nullptr};
    report.finish(tolv::check_source(again, report, options));
  }
  return output;
}

// A record file of `size` bytes called `name`: tolvunpack --html's preview of it, and the page
// source its good records describe.
EMSCRIPTEN_KEEPALIVE Output* studio_unpack(const unsigned char* file, std::size_t size,
                                           const char* name) {
  auto* output = new Output;
  auto& parts = output->parts;
  NoFaults faults;
  tolv::MemorySource in(file, size);
  Text html(parts[report]);
  tolv::HtmlPreview preview(html, name, faults, shown_report.pages);
  const tolv::DecodeResult shown = tolv::read_pages(in, preview, tolv::widest_kernel());
  preview.finish(shown);
  tolv::MemorySource again(file, size);
  Text source(parts[text]);
  tolv::decode_pages(again, source, faults, tolv::widest_kernel());
  output->status = shown.faulty > 0 ? 1 : 0;
  return output;
}

// A page source of `size` bytes as tolvcheck --fix writes it, with --unsafe-fixes where `unsafe`
// is not 0, and the forms of one's own at `forms`: its part "fixed", and the number of fixes made
// as its status.
EMSCRIPTEN_KEEPALIVE Output* studio_fix(const unsigned char* source, std::size_t size, int unsafe,
                                        const unsigned char* forms, std::size_t forms_size) {
  auto* output = new Output;
  const std::optional<tolv::CharacterForms> own = forms_of(forms, forms_size, *output);
  const tolv::FixOptions options{.kernel = tolv::widest_kernel(),
                                 .fixes = unsafe != 0 ? tolv::Fixes::all : tolv::Fixes::safe,
                                 .forms = own ? &*own : nullptr};
  tolv::FixedSource result =
      tolv::fix_source(std::string_view(reinterpret_cast<const char*>(source), size), options);
  output->parts[fixed] = std::move(result.text);
  output->status = static_cast<int>(std::min<std::uint64_t>(result.made, INT_MAX));
  return output;
}

EMSCRIPTEN_KEEPALIVE int studio_part_count() { return part_count; }

// The name of part `part`, or null where there is none.
EMSCRIPTEN_KEEPALIVE const char* studio_part_name(int part) {
  return part >= 0 && part < part_count ? part_names[part] : nullptr;
}

// The part's bytes and their size; none where there is no such part.
EMSCRIPTEN_KEEPALIVE const char* studio_part(const Output* output, int part) {
  const std::string* bytes = part_of(output, part);
  return bytes != nullptr ? bytes->data() : nullptr;
}

EMSCRIPTEN_KEEPALIVE std::size_t studio_part_size(const Output* output, int part) {
  const std::string* bytes = part_of(output, part);
  return bytes != nullptr ? bytes->size() : 0;
}

EMSCRIPTEN_KEEPALIVE int studio_status(const Output* output) { return output->status; }

EMSCRIPTEN_KEEPALIVE void studio_release(Output* output) { delete output; }

// The style sheet of the tools' documents, kept to the element that shows them (#report), whose
// own rules the documents' root and body rules become.
EMSCRIPTEN_KEEPALIVE const char* studio_styles() {
  static const std::string sheet = tolv::html::style_sheet(true, "#report");
  return sheet.c_str();
}

}  // extern "C"
