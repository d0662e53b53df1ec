// OutputFile: the page record file of one conversion, replaced whole or not at all.
#pragma once

#include <sys/stat.h>  // struct stat

#include <string>

namespace tolv {

// The output's lifecycle: open, write through fd(), then commit() or discard().
//
// Where it can, the records go to a new file in the directory of the file they replace, unnamed
// while it is written, and one rename puts it in place once it is complete: every reader sees
// the previous file or the new one, whole, and a run that fails or is killed leaves the previous
// file as it was. Where a rename would change what the user has (a device or a pipe, a file with
// more than one hard link, a directory that refuses new files), the file is emptied and written
// in place instead, and a failure leaves it empty or removed.
class OutputFile {
 public:
  enum class Opened { yes, failed, is_source };

  explicit OutputFile(std::string name);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Opens the output for writing, unless it is `source`, by name or through any link: then
  // nothing is created or changed. A directory, or a file that may not be written, fails.
  Opened open(const struct stat& source);

  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

  // Puts the records written in place of the previous file. Returns false, with the previous
  // file kept, when that could not be done.
  bool commit();

  // Gives up after a failure: the previous file stays as it was, or, for an output written in
  // place, no incomplete records stay behind.
  void discard();

 private:
  enum class Method { replace, in_place };
  static Method method_for(const struct stat* existing);

  bool open_replacement(const struct stat* previous);
  bool create_named_temp();
  bool link_unnamed_temp();
  void remove_temp();
  Opened open_in_place(const struct stat& source);
  void discard_in_place();
  bool close_fd();

  std::string name_;    // as given, for messages and for writing in place
  std::string target_;  // the file to replace: name_ with symbolic links followed
  Method method_ = Method::replace;
  int fd_ = -1;
  std::string temp_name_;  // the replacement's name, while it has one and is not yet renamed
  struct stat info_ {};    // of a file written in place
};

}  // namespace tolv
