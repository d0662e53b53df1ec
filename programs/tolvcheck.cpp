// tolvcheck: tells authors where a page source loses or misreads text, as compilers do.
#include "checker/source_check.h"
#include "checker/source_report.h"
#include "file_streams.h"
#include "kernel_choice.h"
#include "tool_version.h"

#include <getopt.h>
#include <unistd.h>  // STDOUT_FILENO

#include <algorithm>  // std::max
#include <array>
#include <cerrno>
#include <charconv>  // std::to_chars
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>  // std::strcmp, std::strerror, std::strncmp
#include <string>

namespace {

// Exit statuses: nothing found, something found, or trouble (usage, a file that can't be opened
// or read, output that can't be written). Trouble wins over findings.
constexpr int status_clean = 0;
constexpr int status_found = 1;
constexpr int status_trouble = 2;

void print_usage(std::FILE* to) {
  std::fputs(
      "Usage: tolvcheck [OPTION]... FILE...\n"
      "  or:  tolvcheck --html [OPTION]... FILE\n"
      "Check page sources for text that tolvpack would lose or misread, and print one line\n"
      "per finding: FILE:LINE:COLUMN: SEVERITY: TEXT [-WKIND]. With FILE -, read standard\n"
      "input.\n"
      "\n"
      "      --html     write an HTML report of FILE instead: its pages as they will be\n"
      "                 loaded, what each row lost beside them, every finding at its page\n"
      "  -Wno-KIND      do not report findings of KIND (-WKIND reports them again)\n"
      "  -h, --help     print this help and exit\n"
      "      --version  print the version and exit\n"
      "\n",
      to);
  // The kinds, from the table that defines them, in lines of at most 80 columns.
  std::string line = "Kinds:";
  for (const tolv::FindingKindInfo& kind : tolv::finding_kinds) {
    std::string item = std::string(kind.name) + (kind.is_error ? " (an error)" : "");
    item += &kind == std::end(tolv::finding_kinds) - 1 ? "." : ",";
    if (line.size() + 1 + item.size() > 80) {
      std::fprintf(to, "%s\n", line.c_str());
      line = "      ";
    }
    line += " " + item;
  }
  std::fprintf(to, "%s\n", line.c_str());
  std::fputs(
      "\n"
      "Exit status: 0 when nothing was found, 1 when something was, 2 on trouble.\n",
      to);
}

int usage_error() {
  std::fputs("Try 'tolvcheck --help' for more information.\n", stderr);
  return status_trouble;
}

// The kinds that are reported, by -W and -Wno- options.
class KindFilter {
 public:
  KindFilter() { on_.fill(true); }

  const tolv::KindSet& kinds() const { return on_; }

  // Takes the argument of -W: "no-KIND" or "KIND". False for an unknown kind.
  bool set(const char* option) {
    const bool on = std::strncmp(option, "no-", 3) != 0;
    const char* name = on ? option : option + 3;
    for (const tolv::FindingKindInfo& kind : tolv::finding_kinds) {
      if (std::strcmp(name, kind.name) != 0) continue;
      on_[static_cast<std::size_t>(kind.kind)] = on;
      return true;
    }
    return false;
  }

  bool reports(tolv::FindingKind kind) const { return on_[static_cast<std::size_t>(kind)]; }

 private:
  tolv::KindSet on_;
};

// Prints the findings of one file on standard output, as FILE:LINE:COLUMN: SEVERITY: TEXT [-WKIND].
class FindingPrinter : public tolv::FindingSink {
 public:
  FindingPrinter(const char* name, const KindFilter& filter) : name_(name), filter_(filter) {}

  void found(const tolv::Finding& f) override {
    if (!filter_.reports(f.kind)) return;
    ++count_;
    line_.assign(name_);
    line_ += ':';
    tolv::append_finding(line_, f);
    line_ += '\n';
    std::fwrite(line_.data(), 1, line_.size(), stdout);
  }

  long long count() const { return count_; }

 private:
  const char* name_;
  const KindFilter& filter_;
  long long count_ = 0;
  std::string line_;  // kept between findings, so that its room is reused
};

// Reads the file that `argument` names with read(input, source), which returns the status it
// earns, or -1 where reading the source failed: then says so. A file that can't be opened is
// trouble.
template <class Read>
int with_file(const char* argument, Read&& read) {
  const tolv::InputFile input(argument);
  if (!input.is_open()) {
    std::fprintf(stderr, "tolvcheck: cannot open '%s': %s\n", argument, std::strerror(errno));
    return status_trouble;
  }
  tolv::FileSource source(input.fd());
  const int status = read(input, source);
  if (status >= 0) return status;
  std::fflush(stdout);
  std::fprintf(stderr, "tolvcheck: %s: read error: %s\n", input.name(),
               std::strerror(source.error()));
  return status_trouble;
}

// Checks one file: the status it earns.
int check_file(const char* argument, const KindFilter& filter, tolv::Kernel kernel) {
  return with_file(argument, [&](const tolv::InputFile& input, tolv::FileSource& source) {
    FindingPrinter printer(input.name(), filter);
    if (!tolv::check_source(source, printer, kernel)) return -1;
    return printer.count() > 0 ? status_found : status_clean;
  });
}

// Writes the HTML report of one file: the status it earns.
int report_file(const char* argument, const KindFilter& filter, tolv::Kernel kernel) {
  return with_file(argument, [&](const tolv::InputFile& input, tolv::FileSource& source) {
    tolv::FileSink out(STDOUT_FILENO);
    const tolv::ReportResult result =
        tolv::write_source_report(source, out, input.name(), filter.kinds(), kernel);
    if (!result.written) {
      std::fprintf(stderr, "tolvcheck: write error on standard output: %s\n",
                   std::strerror(out.error()));
      return status_trouble;
    }
    if (!result.read) return -1;
    return result.findings > 0 ? status_found : status_clean;
  });
}

}  // namespace

int main(int argc, char** argv) {
  // Standard output is the product: when its reader goes away, end quietly as grep does.
  std::signal(SIGPIPE, SIG_DFL);
  const tolv::Kernel kernel = tolv::kernel_for_run("tolvcheck");

  enum { version_option = 1, html_option };
  const option long_options[] = {{"help", no_argument, nullptr, 'h'},
                                 {"version", no_argument, nullptr, version_option},
                                 {"html", no_argument, nullptr, html_option},
                                 {nullptr, 0, nullptr, 0}};
  KindFilter filter;
  bool html = false;
  opterr = 0;  // the messages below name the tool as users call it
  for (int c; (c = getopt_long(argc, argv, "hW:", long_options, nullptr)) != -1;) {
    switch (c) {
      case 'h':
        print_usage(stdout);
        return status_clean;
      case version_option:
        std::printf("tolvcheck %s\nVector kernel: %s\n", tolv::tool_version,
                    tolv::kernel_name(kernel));
        return status_clean;
      case html_option:
        html = true;
        break;
      case 'W':
        if (filter.set(optarg)) break;
        std::fprintf(stderr, "tolvcheck: unknown kind in '-W%s'\n", optarg);
        return usage_error();
      default:
        if (optopt == 'W') {
          std::fputs("tolvcheck: option '-W' needs a kind\n", stderr);
        } else {
          std::fprintf(stderr, "tolvcheck: unknown option '%s'\n", argv[optind - 1]);
        }
        return usage_error();
    }
  }
  if (optind == argc) {
    std::fputs("tolvcheck: no file given\n", stderr);
    return usage_error();
  }
  if (html) {
    if (argc - optind > 1) {
      std::fputs("tolvcheck: --html reports on one file\n", stderr);
      return usage_error();
    }
    return report_file(argv[optind], filter, kernel);
  }

  int status = status_clean;
  for (int i = optind; i < argc; ++i) {
    status = std::max(status, check_file(argv[i], filter, kernel));
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "tolvcheck: write error on standard output: %s\n", std::strerror(errno));
    return status_trouble;
  }
  return status;
}
