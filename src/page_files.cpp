// One conversion from a page source file to its page record file: naming, opening, clean-up.
#include "page_files.h"

#include "encoder/page_encoder.h"
#include "file_streams.h"

#include <fcntl.h>     // open
#include <sys/stat.h>  // fstat, lstat
#include <unistd.h>    // close, ftruncate, truncate, unlink

#include <cstdio>
#include <utility>  // std::move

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

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The page record file, created or emptied. It is opened without truncation and emptied only
// once it is known not to be the source, so that no name, link or hard link to the source can
// lose it.
class OutputFile {
 public:
  enum class Opened { yes, failed, is_source };

  explicit OutputFile(std::string name) : name_(std::move(name)) {}
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  Opened open(const struct stat& source) {
    fd_ = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0 || ::fstat(fd_, &info_) != 0) return Opened::failed;
    if (same_file(info_, source)) return Opened::is_source;
    if (S_ISREG(info_.st_mode) && ::ftruncate(fd_, 0) != 0) return Opened::failed;
    return Opened::yes;
  }

  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

  // Leaves no incomplete records behind: the file goes if the name is the file itself; a
  // regular file reached through a symbolic link is emptied instead. Devices and pipes stay.
  void discard() {
    if (!S_ISREG(info_.st_mode)) return;
    struct stat named;
    if (::lstat(name_.c_str(), &named) == 0 && same_file(named, info_)) {
      ::unlink(name_.c_str());
    } else if (fd_ >= 0) {
      ::ftruncate(fd_, 0);
    } else {
      ::truncate(name_.c_str(), 0);  // closed already: through the link again
    }
  }

 private:
  std::string name_;
  int fd_ = -1;
  struct stat info_ {};
};

}  // namespace

std::string output_name_for(std::string_view source_name) {
  std::string name(source_name);
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.erase(dot);
  return name + ".bin";
}

int convert_file(const char* source_name) {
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
  const EncodeResult result = encode_pages(in, out, messages);
  ::close(source);
  if (result == EncodeResult::read_failed) {
    output.discard();
    return report("Could not read file", source_name);
  }
  if (result == EncodeResult::write_failed) {
    output.discard();
    return report("Could not write file", output.name().c_str());
  }
  if (!output.close()) {
    output.discard();
    return report("Could not write file", output.name().c_str());
  }
  return 0;
}

}  // namespace tolv
