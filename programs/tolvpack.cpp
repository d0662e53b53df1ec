// tolvpack: packs a text file of Tolvy pages into a file of page records.
#include "kernel_choice.h"
#include "out_of_memory.h"
#include "output_file.h"
#include "page_files.h"
#include "standard_streams.h"

#include <csignal>
#include <cstdio>

void print_usage() {
  std::printf("Usage: tolvpack <file>\n");
  std::printf("\nVersion 0.1\n");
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
  return tolv::convert_file(argv[1], tolv::kernel_for_run("tolvpack"));  // further arguments
                                                                         // are ignored
}
