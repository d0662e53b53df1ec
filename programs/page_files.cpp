// One conversion from a page source file to its page record file: naming, opening, clean-up.
#include "page_files.h"

#include "encoder/page_encoder.h"
#include "file_streams.h"
#include "output_file.h"

#include <sys/stat.h>  // struct stat
#include <unistd.h>    // close

#include <cstdio>

namespace tolv {
namespace {

constexpr int failure_status = -1;

// Messages share standard output's buffer with the driver's own, so they stay in order. They are
// a report, not the job: once standard output fails (its reader has gone, its device is full),
// no further message is tried, and the conversion carries on.
class StdoutSink : public ByteSink {
 public:
  bool write(const unsigned char* data, std::size_t size) override {
    if (std::ferror(stdout)) return false;
    return std::fwrite(data, 1, size, stdout) == size;
  }
};

int report(const char* what, const char* name) {
  std::printf("tolvpack: %s - '%s'.\n", what, name);
  return failure_status;
}

}  // namespace

std::string output_name_for(std::string_view source_name) {
  std::string name(source_name);
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.erase(dot);
  return name + ".bin";
}

int convert_file(const char* source_name, Kernel kernel) {
  struct stat source_info;
  const int source = open_for_reading(source_name, source_info);
  if (source < 0) return report("Could not open file", source_name);

  OutputFile output(output_name_for(source_name));
  std::printf("Output filename is %s.\n", output.name().c_str());
  switch (output.open(source_info)) {
    case OutputFile::Opened::failed:
      return report("Could not open file", output.name().c_str());
    case OutputFile::Opened::is_source:
      return report("Output would overwrite the page source", output.name().c_str());
    case OutputFile::Opened::yes:
      break;
  }

  FileSource in(source);
  FileSink out(output.fd());
  StdoutSink messages;
  const EncodeResult result = encode_pages(in, out, messages, kernel);
  ::close(source);
  if (result == EncodeResult::read_failed) {
    output.discard();
    return report("Could not read file", source_name);
  }
  if (result == EncodeResult::write_failed) {
    output.discard();
    return report("Could not write file", output.name().c_str());
  }
  if (!output.commit()) {
    output.discard();
    return report("Could not write file", output.name().c_str());
  }
  return 0;
}

}  // namespace tolv
