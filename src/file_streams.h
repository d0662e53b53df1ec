// Byte sources and sinks over open file descriptors.
#pragma once

#include "byte_stream.h"

namespace tolv {

// Reads an open file descriptor; a read interrupted by a signal is retried.
class FileSource : public ByteSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  std::ptrdiff_t read(unsigned char* into, std::size_t room) override;

 private:
  int fd_;
};

// Writes an open file descriptor to the last byte, through short and interrupted writes.
class FileSink : public ByteSink {
 public:
  explicit FileSink(int fd) : fd_(fd) {}
  bool write(const unsigned char* data, std::size_t size) override;

 private:
  int fd_;
};

}  // namespace tolv
