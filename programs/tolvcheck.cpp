// tolvcheck: tells authors where a page source loses or misreads text, as compilers do.
#include "check_data.h"
#include "check_text.h"
#include "file_streams.h"
#include "finding_text.h"
#include "source_fixes.h"
#include "source_input.h"
#include "source_report.h"
#include "tolv.h"
#include "tolv/pack.h"
#include "tolv/streams.h"
#include "tool.h"

#include <getopt.h>

#include <algorithm>  // std::max
#include <cstdio>
#include <cstdlib>  // std::getenv
#include <cstring>  // std::strcmp, std::strerror, std::strncmp
#include <optional>

#include <unistd.h>  // isatty
#include <string>

namespace {

using tolv::status_found;
using tolv::status_trouble;
constexpr int status_clean = tolv::status_ok;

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
      "      --fix      write each FILE again with its safe fixes made (tabs as spaces,\n"
      "                 characters in ASCII, a CR or NUL that cuts a row taken out, CR line\n"
      "                 ends as line feeds), replacing it whole or not at all, then report\n"
      "                 what is left; with FILE -, write the source fixed to standard output\n"
      "      --unsafe-fixes  with --fix, --diff and --fixits, the fixes that move rows or\n"
      "                 lose a letter too: a row past column 39 wrapped at its last blank,\n"
      "                 \"?\" for a character without an ASCII form\n"
      "      --diff     print the fixes of each FILE as a unified diff, and write nothing\n"
      "      --fixits   after each note, the fix as GCC's parseable fix-it hint\n"
      "      --format=FORMAT  full (each finding's line, with a caret under it; the\n"
      "                 default on a terminal), gcc (the lines alone; the default\n"
      "                 elsewhere), json (one document of every file's findings, notes,\n"
      "                 edits and the fixes --fix makes), or sarif (SARIF 2.1.0)\n"
      "      --color=WHEN  colour the text form: auto (on a terminal, unless NO_COLOR is\n"
      "                 set), always or never\n"
      "      --forms=FILE  ASCII forms of one's own, used before Unicode's: a line each,\n"
      "                 a character, blanks, its form (up to 8 bytes); # comments\n"
      "  -Wno-KIND      do not report findings of KIND (-WKIND reports them again)\n"
      "  -h, --help     print this help and exit\n"
      "  -V, --version  print the version of libtolv it is built with, and exit\n"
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
      "Exit status: 0 when nothing was found (or is left, after --fix; or is to fix, with\n"
      "--diff), 1 when something was, 2 on trouble.\n",
      to);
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

 private:
  tolv::KindSet on_;
};

enum class Mode { text, html, fix, diff };

struct Run {
  tolv::Tool tool{"tolvcheck"};
  KindFilter filter;
  Mode mode = Mode::text;
  tolv::FixSettings fixes;
  std::optional<tolv::DataFormat> data;       // JSON or SARIF, where asked for
  std::optional<bool> show_source;            // by --format=full or gcc; else as the terminal says
  std::optional<bool> color;                  // by --color; else as the terminal says
  std::optional<tolv::CharacterForms> forms;  // by --forms
  std::uint64_t found = 0;                    // in every file
  std::uint64_t errors = 0;
};

// Reads the file that `argument` names with read(input, source), which returns the status it
// earns, or -1 where reading the source failed: then says so. A file that can't be opened is
// trouble.
template <class Read>
int with_file(const char* argument, Run& run, Read&& read) {
  const tolv::InputFile input(argument, run.tool.streams.input_closed);
  if (!input.is_open()) return tolv::cannot_open(run.tool, input.name(), errno);
  tolv::FileSource source(input.fd());
  const int status = read(input, source);
  if (status >= 0) return status;
  std::fprintf(stderr, "tolvcheck: %s: read error: %s\n", input.name(),
               std::strerror(source.error()));
  return status_trouble;
}

// Checks one file: the status it earns. Its findings are written out before a read error is
// told.
int check_file(const char* argument, Run& run, tolv::BufferedSink& out) {
  if (run.fixes.fixits || run.fixes.show_source) {
    return tolv::check_with_fixits(argument, run.tool, run.fixes, out, run.found, run.errors);
  }
  return with_file(argument, run, [&](const tolv::InputFile& input, tolv::FileSource& source) {
    const auto line_ends =
        tolv::cr_line_ends_of(input.fd()) ? tolv::LineEnds::cr : tolv::LineEnds::lf;
    return tolv::check_as_text(source, input.name(), line_ends, run.fixes, run.tool, out, run.found,
                               run.errors);
  });
}

// "tolvcheck: 9 findings (2 errors, 7 warnings)", as compilers close, on standard error.
void say_count(const Run& run) {
  if (run.found == 0) return;
  const auto count = [](std::uint64_t n, const char* one, const char* more) {
    return std::to_string(n) + ' ' + (n == 1 ? one : more);
  };
  std::fprintf(stderr, "tolvcheck: %s (%s, %s)%s\n",
               count(run.found, "finding", "findings").c_str(),
               count(run.errors, "error", "errors").c_str(),
               count(run.found - run.errors, "warning", "warnings").c_str(),
               run.mode == Mode::fix ? " left" : "");
}

// Checks every file into one JSON or SARIF document: the status of the worst.
int each_file_as_data(char** files, int count, Run& run, tolv::BufferedSink& out) {
  tolv::CheckDocument document(out, *run.data, tolv_version_string());
  document.start();
  int status = status_clean;
  for (int i = 0; i < count && !out.failed(); ++i) {
    status = std::max(status, tolv::check_as_data(files[i], run.tool, run.fixes, document,
                                                  run.found, run.errors));
  }
  document.finish(run.found, run.errors);
  return status;
}

// Checks, fixes or diffs every file, printing what it finds: the status of the worst.
int each_file(char** files, int count, Run& run) {
  tolv::FileSink stdout_sink(run.tool.streams.output_fd());
  tolv::BufferedSink out(stdout_sink, tolv::BufferedSink::text_block);
  if (run.data) {
    const int status = each_file_as_data(files, count, run, out);
    if (!out.flush()) return write_error(run.tool, stdout_sink.error());
    say_count(run);
    return status;
  }
  int status = status_clean;
  for (int i = 0; i < count && !out.failed(); ++i) {
    int file_status = status_trouble;
    switch (run.mode) {
      case Mode::fix:
        file_status = tolv::fix_file(files[i], run.tool, run.fixes, out, run.found, run.errors);
        break;
      case Mode::diff:
        file_status = tolv::diff_file(files[i], run.tool, run.fixes, out);
        break;
      case Mode::text:
      case Mode::html:
        file_status = check_file(files[i], run, out);
        break;
    }
    status = std::max(status, file_status);
  }
  if (!out.flush()) return write_error(run.tool, stdout_sink.error());
  say_count(run);
  return status;
}

// Writes the HTML report of one file: the status it earns.
int report_file(const char* argument, Run& run) {
  return with_file(argument, run, [&](const tolv::InputFile& input, tolv::FileSource& source) {
    tolv::FileSink out(run.tool.streams.output_fd());
    tolv::SourceReport report(out, input.name(), run.filter.kinds());
    const tolv::LineEnds line_ends =
        tolv::cr_line_ends_of(input.fd()) ? tolv::LineEnds::cr : tolv::LineEnds::lf;
    const tolv::CheckOptions options = tolv::check_options(run.tool, run.fixes, line_ends);
    const tolv::ReportResult result = report.finish(tolv::check_source(source, report, options));
    if (!result.written) return write_error(run.tool, out.error());
    if (!result.read) return -1;
    return result.findings > 0 ? status_found : status_clean;
  });
}

// Sets the format that --format names: false where it names none.
bool set_format(Run& run, std::string_view name) {
  if (name == "full" || name == "gcc") {
    run.data.reset();
    run.show_source = name == "full";
  } else if (name == "json") {
    run.data = tolv::DataFormat::json;
  } else if (name == "sarif") {
    run.data = tolv::DataFormat::sarif;
  } else {
    return false;
  }
  return true;
}

// Reads the table of forms that --forms names: false, said, where it can't be read or is
// malformed.
bool read_forms(Run& run, const char* name) {
  constexpr std::size_t most = 1 << 20;  // a table of 1 MiB is one of tens of thousands of lines
  tolv::SourceInput input;
  switch (input.read(name, run.tool.streams.input_closed, most)) {
    case tolv::SourceInput::Read::ok:
      break;
    case tolv::SourceInput::Read::cannot_open:
      usage_error(run.tool,
                  std::string("cannot open the forms '") + name + "': " + std::strerror(errno));
      return false;
    case tolv::SourceInput::Read::failed:
      usage_error(run.tool, std::string(input.name()) + ": read error: " + std::strerror(errno));
      return false;
    case tolv::SourceInput::Read::too_large:
      usage_error(run.tool, std::string(input.name()) + ": a table of forms of more than 1 MiB");
      return false;
  }
  tolv::FormsError error;
  run.forms = tolv::CharacterForms::parse(input.bytes(), error);
  if (!run.forms) {
    usage_error(run.tool,
                std::string(input.name()) + ":" + std::to_string(error.line) + ": " + error.words);
    return false;
  }
  run.fixes.forms = &*run.forms;
  return true;
}

// Sets when the text form is in colour, as --color says: false where it says none of the three.
bool set_color(Run& run, std::string_view when) {
  if (when == "auto") {
    run.color.reset();
  } else if (when == "always" || when == "never") {
    run.color = when == "always";
  } else {
    return false;
  }
  return true;
}

// What is left to the terminal: on one, the text form shows each finding's line, in colour
// unless NO_COLOR is set (and not empty).
void settle_terminal(Run& run) {
  const bool terminal = ::isatty(run.tool.streams.output_fd()) == 1;
  if (!run.show_source) run.show_source = terminal;
  const char* no_color = std::getenv("NO_COLOR");
  const bool colors = terminal && (no_color == nullptr || *no_color == '\0');
  run.fixes.show_source = *run.show_source && !run.data;
  run.fixes.color = run.color.value_or(colors) && !run.data;
}

// Sets the mode an option asks for: false where another was asked for already.
bool set_mode(Run& run, Mode mode) {
  if (run.mode != Mode::text && run.mode != mode) return false;
  run.mode = mode;
  return true;
}

int check(int argc, char** argv, Run& run) {
  enum {
    html_option = 1,
    fix_option,
    unsafe_option,
    diff_option,
    fixits_option,
    format_option,
    color_option,
    forms_option
  };
  const option long_options[] = {{"help", no_argument, nullptr, 'h'},
                                 {"version", no_argument, nullptr, 'V'},
                                 {"html", no_argument, nullptr, html_option},
                                 {"fix", no_argument, nullptr, fix_option},
                                 {"unsafe-fixes", no_argument, nullptr, unsafe_option},
                                 {"diff", no_argument, nullptr, diff_option},
                                 {"fixits", no_argument, nullptr, fixits_option},
                                 {"format", required_argument, nullptr, format_option},
                                 {"color", required_argument, nullptr, color_option},
                                 {"forms", required_argument, nullptr, forms_option},
                                 {nullptr, 0, nullptr, 0}};
  bool modes_agree = true;
  opterr = 0;  // the messages below name the tool as users call it
  for (int c; (c = getopt_long(argc, argv, "hVW:", long_options, nullptr)) != -1;) {
    switch (c) {
      case 'h':
        print_usage(stdout);
        return printed(run.tool);
      case 'V':
        return print_version(run.tool);
      case html_option:
        modes_agree = set_mode(run, Mode::html) && modes_agree;
        break;
      case fix_option:
        modes_agree = set_mode(run, Mode::fix) && modes_agree;
        break;
      case diff_option:
        modes_agree = set_mode(run, Mode::diff) && modes_agree;
        break;
      case unsafe_option:
        run.fixes.fixes = tolv::Fixes::all;
        break;
      case fixits_option:
        run.fixes.fixits = true;
        break;
      case format_option:
        if (!set_format(run, optarg)) {
          return usage_error(
              run.tool, "unknown format '" + std::string(optarg) + "': full, gcc, json or sarif");
        }
        break;
      case forms_option:
        if (!read_forms(run, optarg)) return status_trouble;
        break;
      case color_option:
        if (!set_color(run, optarg)) {
          return usage_error(run.tool,
                             "--color is auto, always or never, not '" + std::string(optarg) + "'");
        }
        break;
      case 'W':
        if (run.filter.set(optarg)) break;
        if (optarg == argv[optind - 1]) {  // "-W KIND": a word of its own
          return usage_error(run.tool,
                             "option '-W' takes its kind joined to it, as in -Wno-long-row: '" +
                                 std::string(optarg) + "' is no kind");
        }
        return usage_error(run.tool, "unknown kind in '-W" + std::string(optarg) + "'");
      default:
        if (optopt == 'W') return usage_error(run.tool, "option '-W' needs a kind");
        return usage_error(run.tool, tolv::option_refused(long_options, argv[optind - 1]));
    }
  }
  if (!modes_agree) return usage_error(run.tool, "--html, --fix and --diff exclude each other");
  if (run.data && run.mode != Mode::text) {
    return usage_error(run.tool,
                       "--format=json and --format=sarif report on the files as they "
                       "are: not with --html, --fix or --diff");
  }
  if (run.data && run.fixes.fixits) {
    return usage_error(run.tool, "--fixits is the gcc format's: json and sarif hold the edits");
  }
  if (optind == argc) return usage_error(run.tool, "no file given");
  run.fixes.reported = &run.filter.kinds();
  settle_terminal(run);
  if (run.mode != Mode::html) return each_file(argv + optind, argc - optind, run);
  if (argc - optind > 1) return usage_error(run.tool, "--html reports on one file");
  return report_file(argv[optind], run);
}

}  // namespace

int main(int argc, char** argv) {
  Run run;
  if (!tolv::start(run.tool)) return status_trouble;
  return check(argc, argv, run);
}
