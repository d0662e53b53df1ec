// tolvpack: packs a text file of Tolvy pages into a file of page records.
#include "kernel_choice.h"
#include "out_of_memory.h"
#include "output_file.h"
#include "page_files.h"
#include "shell_words.h"
#include "standard_streams.h"

#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

void print_usage() {
  std::printf("Usage: tolvpack <file>\n");
  std::printf("\nVersion 0.1\n");
}

// Hints on standard error, which tolvpack leaves to its warnings: its command line is fixed, and
// a user who comes with the habits of other tools learns what it does instead.

// More than one argument: only the first is packed, which a shell glob or xargs makes easy to
// miss. A few of the ignored names are shown, however many there are, and the ways to run
// tolvpack once a file.
void hint_ignored(int argc, char** argv) {
  constexpr int names_shown = 3;
  const int ignored = argc - 2;
  std::string names;
  for (int i = 2; i < argc && i < 2 + names_shown; ++i) {
    if (i > 2) names += ' ';
    names += tolv::shell_quoted(argv[i]);
  }
  if (ignored > names_shown) {
    names += " and ";
    names += std::to_string(ignored - names_shown);
    names += " more";
  }
  std::string others = "argument is";
  if (ignored > 1) {
    others = std::to_string(ignored);
    others += " arguments are";
  }
  std::fprintf(stderr,
               "tolvpack: only %s is packed, and the other %s ignored: %s. tolvpack packs one "
               "file a run: to pack each, give it one at a time (... | xargs -n1 tolvpack, or "
               "for f in FILE...; do tolvpack \"$f\"; done)\n",
               tolv::shell_quoted(argv[1]).c_str(), others.c_str(), names.c_str());
}

// Whether the argument looks like an option and names no file: tolvpack takes no options.
bool option_like(const char* argument) {
  struct stat info;
  return argument[0] == '-' && ::stat(argument, &info) != 0 && errno == ENOENT;
}

void hint_no_options(const char* argument) {
  const bool dash = argument[0] == '-' && argument[1] == '\0';
  std::fprintf(stderr,
               "tolvpack: no file is named %s, and tolvpack %s: its one argument is the page "
               "source to pack (tolvpack alone prints its usage; see tolvpack(1))\n",
               tolv::shell_quoted(argument).c_str(),
               dash ? "reads no standard input" : "takes no options");
}

int main(int argc, char** argv) {
  tolv::end_runs_out_of_memory("tolvpack", tolv::failure_status, tolv::tidy_output_files);
  // A descriptor left closed by the caller would be taken by the output file, which would then
  // get the messages among its records.
  tolv::StandardStreams streams;
  if (!tolv::open_standard_streams(streams)) return tolv::failure_status;
  // The messages are a report and the records the job: a reader of the messages that goes away
  // (tolvpack pages.txt | head) must not end the conversion half way. A failed write of a
  // message is then an error that the message writer stops at.
  std::signal(SIGPIPE, SIG_IGN);
  // The file size limit is a failure to write like a full disk: reported, with the previous
  // output kept, rather than the end of the process.
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc < 2) {
    print_usage();
    return 0;
  }
  // Further arguments are ignored.
  if (argc > 2) hint_ignored(argc, argv);
  const bool looks_like_option = option_like(argv[1]);
  const int status = tolv::convert_file(argv[1], tolv::kernel_for_run("tolvpack"));
  if (looks_like_option) hint_no_options(argv[1]);
  return status;
}
