// tolvunpack: reads a file of page records back into the page source it describes, checks it,
// lists it or previews it.
#include "file_streams.h"
#include "html_preview.h"
#include "read_back_text.h"
#include "record_list.h"
#include "shell_words.h"
#include "tolv/records.h"
#include "tool.h"

#include <getopt.h>
#include <unistd.h>  // STDIN_FILENO, isatty

#include <algorithm>  // std::min
#include <cerrno>
#include <cstdio>
#include <cstring>  // std::strcmp, std::strerror
#include <string>

namespace {

using tolv::status_found;
using tolv::status_ok;
using tolv::status_trouble;

enum class Mode { unpack, test, list, html };

constexpr char usage_text[] =
    "Usage: tolvunpack [-t | -l | --html] [FILE]\n"
    "Read a file of page records and write the page source it describes to standard output,\n"
    "checking every record. With no FILE, or FILE -, read standard input.\n"
    "\n"
    "  -t, --test     check every record and print nothing\n"
    "  -l, --list     list the records: number, offset, length, rows, cells and title\n"
    "      --html     write an HTML preview: each page as a 24 x 39 screen\n"
    "  -h, --help     print this help and exit\n"
    "  -V, --version  print the version of libtolv it is built with, and exit\n"
    "\n"
    "A faulty record is reported on standard error and read past, where its length field\n"
    "holds.\n"
    "Exit status: 0 when every record is good, 1 when one is faulty, 2 on trouble.\n";

// Asked to read records from a terminal, where nobody types them: the usage, on standard error.
int explain_usage() {
  std::fputs(usage_text, stderr);
  return status_trouble;
}

struct Options {
  Mode mode = Mode::unpack;
  const char* file = "-";  // "-": standard input
};

// Reads the command line into `options`; returns -1 to go on, or the status to end with.
int parse_options(int argc, char** argv, const tolv::Tool& tool, Options& options) {
  enum { html_option = 1 };
  const option long_options[] = {
      {"test", no_argument, nullptr, 't'},         {"list", no_argument, nullptr, 'l'},
      {"html", no_argument, nullptr, html_option}, {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},      {nullptr, 0, nullptr, 0}};
  opterr = 0;  // the messages below name the tool as users call it
  bool mode_given = false;
  for (int c; (c = getopt_long(argc, argv, "tlhV", long_options, nullptr)) != -1;) {
    Mode mode = Mode::unpack;
    switch (c) {
      case 't':
        mode = Mode::test;
        break;
      case 'l':
        mode = Mode::list;
        break;
      case html_option:
        mode = Mode::html;
        break;
      case 'h':
        std::fputs(usage_text, stdout);
        return printed(tool);
      case 'V':
        return print_version(tool);
      default:
        return usage_error(tool, tolv::option_refused(long_options, argv[optind - 1]));
    }
    if (mode_given && mode != options.mode)
      return usage_error(tool, "-t, -l and --html exclude each other");
    options.mode = mode;
    mode_given = true;
  }
  if (argc - optind > 1) return usage_error(tool, "one file at most");
  if (optind < argc) options.file = argv[optind];
  // Records are no text to type: with nothing named and a terminal as input, explain instead.
  if (optind == argc && isatty(STDIN_FILENO)) return explain_usage();
  return -1;
}

// The first bytes of what a source gives, kept as they are read.
class FirstBytes : public tolv::ByteSource {
 public:
  static constexpr std::size_t kept = tolv::page_source_sign_size;

  explicit FirstBytes(tolv::ByteSource& source) : source_(source) {}
  std::ptrdiff_t read(unsigned char* into, std::size_t room) override {
    const std::ptrdiff_t got = source_.read(into, room);
    if (got > 0 && bytes_.size() < kept) {
      bytes_.append(reinterpret_cast<const char*>(into),
                    std::min(static_cast<std::size_t>(got), kept - bytes_.size()));
    }
    return got;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  tolv::ByteSource& source_;
  std::string bytes_;
};

// Each faulty record, on standard error, as it is met; where the first is at the file's start and
// the file looks like a page source, a word on that.
class FaultReport : public tolv::RecordEvents {
 public:
  FaultReport(const char* name, const FirstBytes& first) : name_(name), first_(first) {}
  void faulty(const tolv::RecordPlace& place, tolv::RecordFault fault) override {
    std::fprintf(stderr, "tolvunpack: %s: offset %llu: record %llu: %s\n", name_,
                 static_cast<unsigned long long>(place.offset),
                 static_cast<unsigned long long>(place.number), tolv::describe(fault));
    if (place.offset != 0 || !tolv::looks_like_page_source(first_.bytes())) return;
    if (std::strcmp(name_, "<stdin>") == 0) {
      std::fputs(
          "tolvunpack: <stdin> looks like a page source, not page records: tolvpack packs "
          "a page source into records\n",
          stderr);
      return;
    }
    std::fprintf(stderr,
                 "tolvunpack: %s looks like a page source, not page records: 'tolvpack %s' packs "
                 "it into %s\n",
                 name_, tolv::shell_quoted(name_).c_str(), tolv::output_name_for(name_).c_str());
  }

  void uncarried(const tolv::RecordPlace& place, const tolv::Uncarried& where) override {
    std::string line = std::string("tolvunpack: ") + name_ + ": offset " +
                       std::to_string(place.offset) + ": warning: ";
    tolv::append_uncarried_words(line, place.number, where);
    std::fprintf(stderr, "%s\n", line.c_str());
  }

 private:
  const char* name_;
  const FirstBytes& first_;
};

// The listing and the preview are written through views of the records, which say at the end
// whether all of it was written.
tolv::DecodeResult run(Mode mode, const tolv::Tool& tool, FirstBytes& records, tolv::ByteSink& out,
                       const char* name) {
  FaultReport faults(name, records);
  switch (mode) {
    case Mode::test:
      return tolv::check_records(records, faults, tool.kernel);
    case Mode::list: {
      tolv::RecordListing listing(out, faults);
      tolv::DecodeResult result = tolv::list_records(records, listing, tool.kernel);
      if (!listing.finish() && result.status == tolv::DecodeResult::Status::ok) {
        result.status = tolv::DecodeResult::Status::write_failed;
      }
      return result;
    }
    case Mode::html: {
      tolv::HtmlPreview preview(out, name, faults);
      tolv::DecodeResult result = tolv::read_pages(records, preview, tool.kernel);
      if (!preview.finish(result) && result.status == tolv::DecodeResult::Status::ok) {
        result.status = tolv::DecodeResult::Status::write_failed;
      }
      return result;
    }
    case Mode::unpack:
      break;
  }
  return tolv::decode_pages(records, out, faults, tool.kernel);
}

int unpack(const Options& options, const tolv::Tool& tool) {
  const tolv::InputFile input(options.file, tool.streams.input_closed);
  const char* name = input.name();
  if (!input.is_open()) return tolv::cannot_open(tool, name, errno);

  tolv::FileSource records(input.fd());
  FirstBytes first(records);
  tolv::FileSink out(tool.streams.output_fd());
  const tolv::DecodeResult result = run(options.mode, tool, first, out, name);
  switch (result.status) {
    case tolv::DecodeResult::Status::ok:
      return result.faulty > 0 ? status_found : status_ok;
    case tolv::DecodeResult::Status::read_failed:
      std::fprintf(stderr, "tolvunpack: %s: read error: %s\n", name,
                   std::strerror(records.error()));
      return status_trouble;
    case tolv::DecodeResult::Status::write_failed:
      return write_error(tool, out.error());
  }
  return status_trouble;
}

}  // namespace

int main(int argc, char** argv) {
  tolv::Tool tool{"tolvunpack"};
  if (!tolv::start(tool)) return status_trouble;
  Options options;
  if (const int status = parse_options(argc, argv, tool, options); status >= 0) return status;
  return unpack(options, tool);
}
