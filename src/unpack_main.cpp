// tolvunpack: reads a file of page records back into the page source it describes.
#include "decoder/page_decoder.h"
#include "file_streams.h"

#include <unistd.h>  // STDOUT_FILENO, close

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>  // std::strerror

namespace {

// Exit statuses: the file was read whole, a record in it is faulty, or the tool could not do
// its job at all (usage, a file that can't be opened or read, output that can't be written).
constexpr int status_ok = 0;
constexpr int status_faulty_record = 1;
constexpr int status_trouble = 2;

int cannot_open(const char* name, int error) {
  std::fprintf(stderr, "tolvunpack: cannot open '%s': %s\n", name, std::strerror(error));
  return status_trouble;
}

}  // namespace

int main(int argc, char** argv) {
  // Standard output is the product: when its reader goes away there is nothing left to do, so
  // end quietly as cat does, even where the parent left SIGPIPE ignored.
  std::signal(SIGPIPE, SIG_DFL);
  if (argc != 2) {
    std::fprintf(stderr, "usage: tolvunpack <file.bin>\n");
    return status_trouble;
  }
  const char* name = argv[1];
  struct stat info;
  const int fd = tolv::open_for_reading(name, info);
  if (fd < 0) return cannot_open(name, errno);

  tolv::FileSource records(fd);
  tolv::FileSink text(STDOUT_FILENO);
  const tolv::DecodeResult result = tolv::decode_pages(records, text);
  const int error = errno;
  close(fd);
  switch (result.status) {
    case tolv::DecodeResult::Status::ok:
      return status_ok;
    case tolv::DecodeResult::Status::fault:
      std::fprintf(stderr, "tolvunpack: %s: offset %llu: %s\n", name,
                   static_cast<unsigned long long>(result.offset), tolv::describe(result.fault));
      return status_faulty_record;
    case tolv::DecodeResult::Status::read_failed:
      std::fprintf(stderr, "tolvunpack: %s: read error: %s\n", name, std::strerror(error));
      return status_trouble;
    case tolv::DecodeResult::Status::write_failed:
      std::fprintf(stderr, "tolvunpack: write error on standard output: %s\n",
                   std::strerror(error));
      return status_trouble;
  }
  return status_trouble;
}
