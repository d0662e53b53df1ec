// tolvunpack: reads a file of page records back into the page source it describes, checks it,
// lists it or previews it.
#include "file_streams.h"
#include "html_preview.h"
#include "kernel_choice.h"
#include "page_text.h"
#include "record_list.h"
#include "standard_streams.h"
#include "tolv.h"

#include <getopt.h>
#include <unistd.h>  // STDIN_FILENO, isatty

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>  // std::strerror
#include <new>      // std::bad_alloc

namespace {

// Exit statuses: the file was read whole, a record in it is faulty, or the tool could not do
// its job at all (usage, a file that can't be opened or read, output that can't be written).
constexpr int status_ok = 0;
constexpr int status_faulty_record = 1;
constexpr int status_trouble = 2;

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
    "Exit status: 0 when every record is good, 1 at a faulty record, 2 on trouble.\n";

// Ends a run whose only output is what it printed on standard output: status 0, unless that
// could not be written.
int printed() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status_ok;
  std::fprintf(stderr, "tolvunpack: write error on standard output: %s\n", std::strerror(errno));
  return status_trouble;
}

int usage_error(const char* why) {
  if (why != nullptr) std::fprintf(stderr, "tolvunpack: %s\n", why);
  std::fputs(usage_text, stderr);
  return status_trouble;
}

struct Options {
  Mode mode = Mode::unpack;
  const char* file = "-";  // "-": standard input
  tolv::Kernel kernel = tolv::Kernel::portable;
};

// Reads the command line into `options`; returns -1 to go on, or the status to end with.
int parse_options(int argc, char** argv, Options& options) {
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
        return printed();
      case 'V':
        std::printf("tolvunpack %s\nVector kernel: %s\n", tolv_version_string(),
                    tolv::kernel_name(options.kernel));
        return printed();
      default: {
        char why[128];
        std::snprintf(why, sizeof why, "unknown option '%s'", argv[optind - 1]);
        return usage_error(why);
      }
    }
    if (mode_given && mode != options.mode)
      return usage_error("-t, -l and --html exclude each other");
    options.mode = mode;
    mode_given = true;
  }
  if (argc - optind > 1) return usage_error("one file at most");
  if (optind < argc) options.file = argv[optind];
  // Records are no text to type: with nothing named and a terminal as input, explain instead.
  if (optind == argc && isatty(STDIN_FILENO)) return usage_error(nullptr);
  return -1;
}

tolv::DecodeResult run(const Options& options, tolv::ByteSource& records, tolv::ByteSink& out,
                       const char* name) {
  switch (options.mode) {
    case Mode::test:
      return tolv::check_records(records, options.kernel);
    case Mode::list:
      return tolv::list_records(records, out, options.kernel);
    case Mode::html:
      return tolv::write_html_preview(records, out, name, options.kernel);
    case Mode::unpack:
      break;
  }
  return tolv::decode_pages(records, out, options.kernel);
}

int unpack(const Options& options, const tolv::StandardStreams& streams) {
  const tolv::InputFile input(options.file, streams.input_closed);
  const char* name = input.name();
  if (!input.is_open()) {
    std::fprintf(stderr, "tolvunpack: cannot open '%s': %s\n", name, std::strerror(errno));
    return status_trouble;
  }

  tolv::FileSource records(input.fd());
  tolv::FileSink out(streams.output_fd());
  const tolv::DecodeResult result = run(options, records, out, name);
  switch (result.status) {
    case tolv::DecodeResult::Status::ok:
      return status_ok;
    case tolv::DecodeResult::Status::fault:
      std::fprintf(stderr, "tolvunpack: %s: offset %llu: %s\n", name,
                   static_cast<unsigned long long>(result.offset), tolv::describe(result.fault));
      return status_faulty_record;
    case tolv::DecodeResult::Status::read_failed:
      std::fprintf(stderr, "tolvunpack: %s: read error: %s\n", name,
                   std::strerror(records.error()));
      return status_trouble;
    case tolv::DecodeResult::Status::write_failed:
      std::fprintf(stderr, "tolvunpack: write error on standard output: %s\n",
                   std::strerror(out.error()));
      return status_trouble;
  }
  return status_trouble;
}

}  // namespace

int main(int argc, char** argv) {
  // A descriptor left closed by the caller must not be taken by a file the tool opens.
  tolv::StandardStreams streams;
  if (!tolv::open_standard_streams(streams)) return status_trouble;
  // Standard output is the product: when its reader goes away there is nothing left to do, so
  // end quietly as cat does, even where the parent left SIGPIPE ignored.
  std::signal(SIGPIPE, SIG_DFL);

  Options options;
  options.kernel = tolv::kernel_for_run("tolvunpack");
  if (const int status = parse_options(argc, argv, options); status >= 0) return status;
  try {
    return unpack(options, streams);
  } catch (const std::bad_alloc&) {
    std::fputs("tolvunpack: out of memory\n", stderr);
    return status_trouble;
  }
}
