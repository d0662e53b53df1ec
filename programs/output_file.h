// OutputFile: a file the tools write, the records of a conversion or a source fixed, replaced
// whole or not at all.
#pragma once

#include <sys/stat.h>  // struct stat

#include <string>

namespace tolv {

// The output's lifecycle: open, write through fd(), then commit() or discard().
//
// Where it can, the records go to a new file in the directory of the file they replace, unnamed
// while it is written, and one rename puts it in place once it is complete: every reader sees
// the previous file or the new one, whole, and a run that fails or is killed leaves the previous
// file as it was.
//
// Where a rename would change what the user has (a file with more than one hard link) or can't be
// done (a directory that refuses new files), the records are gathered in an unnamed file first,
// and copied into the output only once every one is there, under an exclusive lock on it, so that
// two runs take turns: a run that fails or is ended before the copy leaves the output as it was,
// under every name; one that fails or is ended by SIGINT, SIGTERM or SIGHUP during the copy
// leaves it empty. The same goes for an output that the directory won't let be replaced (a
// sticky directory, where the file is another user's) but that may be written. An output that is
// not a regular file (a device, a pipe) is written directly.
//
// A symbolic link to the output is followed only where the system would follow it: not where it
// lies in a sticky directory that anyone may write to and belongs neither to the user nor to the
// directory's owner (fs.protected_symlinks), as such a link may be another user's trap.
class OutputFile {
 public:
  enum class Opened { yes, failed, is_source };

  // What the file is to be.
  enum class Holds {
    records,  // a conversion's output, beside its source and never the source itself, nor in /dev
    // The source, written again (tolvcheck --fix), as git writes a file through its lock: open()
    // takes it, where it is the file `source` was read from and has not changed since then. A new
    // file is made beside it, the new text written there, sent to the disk and renamed over it
    // once it is known to be unchanged still. Where it can't be done so (the file has more than
    // one hard link, or its directory lets no file be made or replaced), it is refused, and the
    // source is never written in place.
    fixed_source,
  };

  OutputFile(std::string name, Holds holds);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Opens the output for writing. Records are not written where the output is `source`, by name
  // or through any link: then nothing is created or changed. A directory, or a file that may not
  // be written, fails.
  Opened open(const struct stat& source);

  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

  // Puts the records written in place of the previous file. Returns false when that could not be
  // done: with the previous file kept, or, where the copy into it failed, emptied.
  bool commit();

  // Gives up after a failure: the previous file stays as it was.
  void discard();

  // Why opening or committing failed, in words: the system's reason, and where a sticky
  // directory is the cause, that too.
  std::string why() const;

 private:
  enum class Method {
    replace,  // a new file renamed over the target
    copy_in,  // gathered apart, then copied into the output
    stream,   // written to the output itself: not a regular file
  };
  static Method method_for(const struct stat* existing);

  // Why a source is not replaced, though nothing failed.
  enum class Refusal { none, changed, hard_links, no_new_files, not_replaced, among_devices };
  Opened open_source_replacement(const struct stat& source);
  Opened refuse(Refusal refusal);
  static bool changed_since(const struct stat& now, const struct stat& then);
  bool source_changed() const;
  std::string refusal_words() const;

  Opened try_open(const struct stat& source);
  bool open_replacement(const struct stat* previous);
  bool copy_in_instead();
  bool keep_error(bool done);
  bool create_named_temp();
  bool link_unnamed_temp();
  void remove_temp();
  Opened open_in_place(const struct stat& source);
  bool copy_into_output();
  bool close_fd();

  std::string name_;             // as given, for messages and for writing in place
  std::string target_;           // the file to replace: name_ with symbolic links followed
  bool protected_link_ = false;  // a link on the way was one the system does not follow
  bool replaces_source_;         // holds a fixed source
  struct stat source_ {};        // the source as it was read, where it is replaced
  Refusal refusal_ = Refusal::none;
  Method method_ = Method::replace;
  int fd_ = -1;            // where the records go
  int output_fd_ = -1;     // the output itself, open while its records are gathered apart
  std::string temp_name_;  // the replacement's name, while it has one and is not yet renamed
  int error_ = 0;          // errno of the failure, for why()
};

// What a run that ends at once must tidy: a named temporary file, which must not outlive it, and
// an output being copied into, which must not be left part written. Safe in a signal handler.
void tidy_output_files();

}  // namespace tolv
