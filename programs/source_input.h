// A page source that tolvcheck fixes or diffs: read whole, once, so that what is fixed and what
// is replaced are the same bytes.
#pragma once

#include <sys/stat.h>  // struct stat

#include <cstdint>
#include <string>
#include <string_view>

namespace tolv {

class SourceInput {
 public:
  enum class Read { ok, cannot_open, failed, too_large };

  // Reads the source that `argument` names, all of it, if it holds at most `limit` bytes: a
  // regular file, keeping what stat says of it as it was opened, so that it is replaced only
  // while it is unchanged; or, for "-", standard input, which messages show as "<stdin>". What
  // is no regular file (a pipe, a FIFO, a device) can be read once only, and is read as
  // standard input is. Where it fails, errno says why.
  Read read(const char* argument, bool stdin_closed, std::uint64_t limit);

  const char* name() const { return name_; }
  // A regular file, which a fix replaces; else its fixes go to standard output.
  bool is_file() const { return is_file_; }
  const struct stat& info() const { return info_; }
  std::string_view bytes() const { return bytes_; }

 private:
  const char* name_ = "<stdin>";
  bool is_file_ = false;
  struct stat info_ {};
  std::string bytes_;
};

}  // namespace tolv
