// Byte sources and sinks over open file descriptors.
#pragma once

#include "tolv/streams.h"

#include <sys/stat.h>  // struct stat

namespace tolv {

// Opens the file `name` for reading and fills `info` with what fstat says of it. A directory
// can't be read as a file, so it is refused here (errno EISDIR). Returns the file descriptor,
// or -1 with errno set.
int open_for_reading(const char* name, struct stat& info);

// The input a command line names: the file, or standard input for "-", which messages show as
// "<stdin>". A file is opened with open_for_reading() and closed when the InputFile goes.
// Standard input that the tool was started without can't be opened (EBADF).
class InputFile {
 public:
  InputFile(const char* argument, bool stdin_closed);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // False when the file could not be opened, with errno set by the attempt.
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const char* name() const { return name_; }

 private:
  int fd_;
  const char* name_;
  bool owned_;
};

// Reads an open file descriptor; a read interrupted by a signal is retried.
class FileSource : public ByteSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  std::ptrdiff_t read(unsigned char* into, std::size_t room) override;

  // Why the last read failed: its errno, kept, since much may run before a caller reports it.
  int error() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
};

// Writes an open file descriptor to the last byte, through short and interrupted writes.
class FileSink : public ByteSink {
 public:
  explicit FileSink(int fd) : fd_(fd) {}
  bool write(const unsigned char* data, std::size_t size) override;

  // Why the last write failed: its errno, kept, or EIO for a write that took no byte and set
  // none.
  int error() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
};

}  // namespace tolv
