// One conversion from a page source file to its page record file: opening, clean-up, messages.
#include "page_files.h"

#include "file_streams.h"
#include "output_file.h"
#include "pack_messages.h"
#include "tolv/pack.h"

#include <unistd.h>  // close

#include <cerrno>
#include <cstdio>
#include <cstring>  // std::strerror
#include <string>

namespace tolv {
namespace {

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

// Warnings go to standard error, which writes at once what it is given: they come gathered.
class StderrSink : public ByteSink {
 public:
  bool write(const unsigned char* data, std::size_t size) override {
    return std::fwrite(data, 1, size, stderr) == size;
  }
};

// A file descriptor closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The failure's message on standard output, where every message of tolvpack goes, and the
// system's reason for it on standard error; returns the failure status.
int report(const char* what, const char* name, const std::string& why) {
  std::printf("tolvpack: %s - '%s'.\n", what, name);
  std::fflush(stdout);
  if (!why.empty()) std::fprintf(stderr, "tolvpack: %s: %s\n", name, why.c_str());
  return failure_status;
}

std::string reason(int error) { return error != 0 ? std::strerror(error) : std::string(); }

}  // namespace

int convert_file(const char* source_name, Kernel kernel) {
  struct stat source_info;
  const Descriptor source(open_for_reading(source_name, source_info));
  if (source.get() < 0) return report("Could not open file", source_name, reason(errno));

  OutputFile output(output_name_for(source_name), OutputFile::Holds::records);
  std::fputs(output_name_message(output.name()).c_str(), stdout);
  switch (output.open(source_info)) {
    case OutputFile::Opened::failed:
      return report("Could not open file", output.name().c_str(), output.why());
    case OutputFile::Opened::is_source:
      return report("Output would overwrite the page source", output.name().c_str(), {});
    case OutputFile::Opened::yes:
      break;
  }

  FileSource in(source.get());
  FileSink out(output.fd());
  StdoutSink stdout_sink;
  StderrSink stderr_sink;
  PackMessages messages(stdout_sink, stderr_sink, source_name);
  const EncodeResult result = encode_pages(in, out, messages, kernel);
  if (result == EncodeResult::ok) messages.finish();
  messages.flush();
  if (result == EncodeResult::read_failed) {
    output.discard();
    return report("Could not read file", source_name, reason(in.error()));
  }
  if (result == EncodeResult::write_failed) {
    output.discard();
    return report("Could not write file", output.name().c_str(), reason(out.error()));
  }
  if (!output.commit()) {
    output.discard();
    return report("Could not write file", output.name().c_str(), output.why());
  }
  return 0;
}

}  // namespace tolv
