// A page source that tolvcheck reads more than once: to learn how its lines end, to check it, and
// to write it again fixed.
#pragma once

#include "tolv/streams.h"

#include <sys/stat.h>  // struct stat

#include <memory>
#include <string>

namespace tolv {

class SourceInput {
 public:
  // The source that `argument` names: a file, read by position, so that every reading sees the
  // same bytes; or, for "-", standard input, read whole first (a pipe is read once), which
  // messages show as "<stdin>". False where it can't be opened or read, with errno set.
  bool open(const char* argument, bool stdin_closed);
  ~SourceInput();

  const char* name() const { return name_; }
  bool is_stdin() const { return fd_ < 0; }
  const struct stat& info() const { return info_; }

  // A new reading of the source from its start.
  std::unique_ptr<ByteSource> reading() const;

  // The source's bytes, all of them, into `bytes`. False on a read error, with errno set.
  bool read_whole(std::string& bytes) const;

  // Whether its lines end with CR alone: it holds a CR and no line feed. Reads up to its first
  // line feed.
  bool cr_line_ends() const;

 private:
  const char* name_ = "<stdin>";
  int fd_ = -1;
  struct stat info_ {};
  std::string bytes_;  // standard input's
};

// Reads an open file from `offset` on by position, whoever else reads it.
class PositionedSource : public ByteSource {
 public:
  PositionedSource(int fd, std::uint64_t offset = 0) : fd_(fd), offset_(offset) {}
  std::ptrdiff_t read(unsigned char* into, std::size_t room) override;
  int error() const { return error_; }

 private:
  int fd_;
  std::uint64_t offset_;
  int error_ = 0;
};

}  // namespace tolv
