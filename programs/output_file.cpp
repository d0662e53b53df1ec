// OutputFile: a file the tools write, the records of a conversion or a source fixed, replaced
// whole or not at all.
#include "output_file.h"

#include "file_streams.h"

#include <fcntl.h>       // open, O_TMPFILE, linkat, AT_*
#include <sys/file.h>    // flock
#include <sys/random.h>  // getrandom
#include <sys/xattr.h>   // listxattr, getxattr, fsetxattr
#include <unistd.h>      // close, copy_file_range, fchown, ftruncate, pathconf, readlink, unlink

#include <algorithm>  // std::min
#include <cerrno>
#include <climits>  // NAME_MAX, PATH_MAX
#include <csignal>
#include <cstdint>
#include <cstdio>   // std::rename, std::snprintf
#include <cstdlib>  // std::getenv, realpath
#include <cstring>  // std::strerror
#include <ctime>
#include <deque>
#include <utility>  // std::move

namespace tolv {
namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A link that the system does not follow for this process, as it protects the links in sticky
// directories (fs.protected_symlinks): one in a sticky directory that anyone may write to, which
// belongs neither to the process's user nor to the directory's owner. Another user could have
// put it there to have this process write where that user can't.
bool is_protected_link(const std::string& link, const struct stat& info) {
  struct stat directory;
  if (::stat(directory_of(link).c_str(), &directory) != 0) return false;
  const bool open_sticky = (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & S_IWOTH) != 0;
  return open_sticky && info.st_uid != ::geteuid() && info.st_uid != directory.st_uid;
}

// The components of `path`, in order, without empty ones and ".".
std::deque<std::string> components_of(const std::string& path) {
  std::deque<std::string> parts;
  for (std::size_t at = 0; at < path.size();) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(at, slash - at);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    at = slash + 1;
  }
  return parts;
}

// The file that `name` stands for, with every symbolic link on the way followed, in its folders
// and at its end, so that a link stays a link and the file it points to is replaced in its own
// directory. The file need not exist. A link is followed only where the system would follow it:
// `protected_link` says which was not.
bool follow_links(const std::string& name, std::string& target, bool& protected_link) {
  constexpr int max_links = 40;  // as the kernel allows
  protected_link = false;
  if (name.empty()) {
    errno = ENOENT;
    return false;
  }
  std::deque<std::string> rest = components_of(name);
  std::string done = name.front() == '/' ? "" : ".";  // the way so far, with no link on it
  int links = 0;
  while (!rest.empty()) {
    const std::string part = std::move(rest.front());
    rest.pop_front();
    std::string next = done + "/" + part;
    struct stat info;
    if (part == ".." || ::lstat(next.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      done = std::move(next);  // what is missing, the caller finds missing
      continue;
    }
    if (is_protected_link(next, info)) {
      protected_link = true;
      target = next;
      errno = EACCES;
      return false;
    }
    if (++links > max_links) {
      errno = ELOOP;
      return false;
    }
    char link[PATH_MAX];
    const ssize_t size = ::readlink(next.c_str(), link, sizeof link);
    if (size <= 0 || static_cast<std::size_t>(size) == sizeof link) return false;
    std::deque<std::string> to = components_of(std::string(link, static_cast<std::size_t>(size)));
    rest.insert(rest.begin(), to.begin(), to.end());
    if (link[0] == '/') done.clear();
  }
  target = done.empty() ? "/" : done;
  return true;
}

// A directory that lets no new file be made in it: the output is written in place there.
bool refuses_new_files(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// A rename refused for the file it would replace: a sticky directory (mode 1777) lets only the
// file's owner, or the directory's, replace it.
bool refuses_replacing(int error) { return error == EPERM || error == EACCES; }

// A file system that can't make unnamed files: a named temporary file is used there.
bool refuses_unnamed_files(int error) { return error == EOPNOTSUPP || error == EISDIR; }

// A new file in `directory` that has no name yet, open for reading and writing, or -1 with errno
// set. Where the system can't make one (or this build is told not to, to test the other way),
// errno is EOPNOTSUPP.
#if defined(O_TMPFILE) && !defined(TOLV_NO_UNNAMED_TEMP)
int open_unnamed(const std::string& directory) {
  return ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}
#else
int open_unnamed(const std::string&) {
  errno = EOPNOTSUPP;
  return -1;
}
#endif

// The mode a new file gets: read and write for all, less the process's umask.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// An extended attribute that a file's ACL is kept in.
bool is_acl(const char* attribute) { return std::strncmp(attribute, "system.posix_acl_", 17) == 0; }

// The extended attributes of the file `from` (its ACL among them) given to the file open at `fd`.
// False where one of its ACL could not be given, with errno set: a file that would otherwise let
// others in, or keep them out, as the previous one did not. Others that may not be set (those of
// the security and trusted name spaces, for a user without the privilege) are left.
bool keep_attributes(int fd, const std::string& from) {
  const ssize_t size = ::listxattr(from.c_str(), nullptr, 0);
  if (size <= 0) return true;  // none, or none the file system keeps
  std::string names(static_cast<std::size_t>(size), '\0');
  const ssize_t listed = ::listxattr(from.c_str(), names.data(), names.size());
  if (listed < 0) return true;
  std::string value;
  for (std::size_t at = 0; at < static_cast<std::size_t>(listed);
       at += std::strlen(&names[at]) + 1) {
    const char* name = &names[at];
    const ssize_t value_size = ::getxattr(from.c_str(), name, nullptr, 0);
    if (value_size < 0) continue;
    value.resize(static_cast<std::size_t>(value_size));
    const ssize_t got = ::getxattr(from.c_str(), name, value.data(), value.size());
    if (got < 0) continue;
    if (::fsetxattr(fd, name, value.data(), static_cast<std::size_t>(got), 0) != 0 &&
        is_acl(name)) {
      return false;
    }
  }
  return true;
}

// The replacement takes the previous file's owner, where the process may set it, its extended
// attributes with its ACL, and its permission bits, before any byte is written to it. The owner
// goes first: changing it may clear set-user-ID bits; the mode last, as it sets the ACL's mask.
bool keep_owner_and_mode(int fd, const struct stat& previous, const std::string& path) {
  if (::fchown(fd, previous.st_uid, previous.st_gid) != 0) {
    (void)::fchown(fd, static_cast<uid_t>(-1), previous.st_gid);
  }
  if (!keep_attributes(fd, path)) return false;
  return ::fchmod(fd, previous.st_mode & 07777) == 0;
}

std::string random_suffix() {
  std::uint32_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != sizeof bits) {
    bits = static_cast<std::uint32_t>(::getpid()) * 2654435761u ^
           static_cast<std::uint32_t>(std::clock());
  }
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(bits));
  return text;
}

// The longest name a file may have in `directory`.
std::size_t longest_name_in(const std::string& directory) {
  const long longest = ::pathconf(directory.c_str(), _PC_NAME_MAX);
  return longest > 0 ? static_cast<std::size_t>(longest) : NAME_MAX;
}

// Tries make(name) with fresh names `.NAME.XXXXXXXX` beside `target`, in its directory, until one
// is made or making fails for another reason than the name being taken. NAME is the target's
// name, shortened where the whole would be longer than a name may be. Returns the name made, or
// an empty string with errno set.
template <class Make>
std::string claim_temp_name(const std::string& target, Make&& make) {
  constexpr int attempts = 100;
  constexpr std::size_t marks = 2 + 8;  // the two dots and the random suffix
  const std::string directory = directory_of(target);
  const std::size_t room = longest_name_in(directory) - marks;
  const std::string prefix = directory + "/." + base_name_of(target).substr(0, room) + ".";
  for (int attempt = 0; attempt < attempts; ++attempt) {
    std::string name = prefix + random_suffix();
    if (make(name)) return name;
    if (errno != EEXIST) break;
  }
  return {};
}

// Links the unnamed file open at `fd` under `name`: through /proc, which needs no privilege, or,
// where there is no /proc, by its descriptor, which needs CAP_DAC_READ_SEARCH. A name that is
// taken fails with EEXIST, whatever the way, so that the caller tries another.
bool link_unnamed(int fd, const std::string& name) {
  const std::string by_proc = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, by_proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return true;
  }
  if (errno != ENOENT) return false;  // the name is taken, or linking can't be done here
  return ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
}

// SIGINT, SIGTERM and SIGHUP: the signals that end a run which may still tidy up.
constexpr int tidy_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Holds back SIGINT, SIGTERM and SIGHUP while it lives, so that a step that names or renames a
// file is done whole before such a signal ends the run.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : tidy_signals) sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// What SIGINT, SIGTERM and SIGHUP must tidy before they end a run. A signal handler reaches
// only static storage, so it is kept here, set and cleared only while those signals are held: a
// named temporary file, which must not outlive the run, and an output being copied into, which
// must not be left part written.
const char* volatile named_temp = nullptr;
volatile int output_being_copied = -1;

extern "C" void tidy_and_end(int signal) {
  tidy_output_files();
  // The handler was reset on entry (SA_RESETHAND): the signal, raised again, ends the process as
  // the shell expects once this returns.
  std::raise(signal);
}

// True where SIGINT, SIGTERM or SIGHUP has come while they are held: the run is to end as soon as
// they are let through, and the step they were held for is not to be taken.
bool tidy_signal_pending() {
  sigset_t pending;
  sigpending(&pending);
  for (int signal : tidy_signals) {
    if (sigismember(&pending, signal) == 1) return true;
  }
  return false;
}

// The output is in place and the run has done its job: SIGINT, SIGTERM and SIGHUP, held while it
// was put there, end it no more, and any that came meanwhile is let go, so that the run ends as
// it succeeded.
void succeeded_under_held_signals() {
  for (int signal : tidy_signals) std::signal(signal, SIG_IGN);
}

void tidy_on_signals() {
  for (int signal : tidy_signals) {
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = tidy_and_end;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(signal, nullptr, &previous);
    if (previous.sa_handler != SIG_IGN) sigaction(signal, &action, nullptr);  // nohup stays
  }
}

// A file with no name that lives as long as `fd`, for the records of an output written in place
// at the end: in `directory` where it can be made there, else in $TMPDIR or /tmp, each tried in
// turn whatever kept the one before from taking it (it may refuse new files, or not exist). -1
// with errno set where none can be made.
int open_anonymous(const std::string& directory) {
  const char* tmpdir = std::getenv("TMPDIR");
  for (const std::string& place :
       {directory, std::string(tmpdir ? tmpdir : ""), std::string("/tmp")}) {
    if (place.empty()) continue;
    int fd = open_unnamed(place);
    if (fd < 0 && refuses_unnamed_files(errno)) {
      // A named one, unnamed again at once.
      SignalsHeld held;
      const std::string name = claim_temp_name(place + "/tolvpack", [&fd](const std::string& n) {
        fd = ::open(n.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        return fd >= 0;
      });
      if (!name.empty()) ::unlink(name.c_str());
    }
    if (fd >= 0) return fd;
  }
  return -1;
}

// Copies all of `from`, from its start, to `to` at its current end; false when that could not be
// done.
bool copy_whole(int from, int to) {
  off_t at = 0;
  for (;;) {
    const ssize_t copied = ::copy_file_range(from, &at, to, nullptr, 1 << 30, 0);
    if (copied == 0) return true;
    if (copied > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    break;  // the system can't copy between these files: by hand, from where it got to
  }
  unsigned char block[64 * 1024];
  for (;;) {
    const ssize_t got = ::pread(from, block, sizeof block, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got == 0;
    at += got;
    if (!FileSink(to).write(block, static_cast<std::size_t>(got))) return false;
  }
}

// Whether the file `name` would lie in /dev, among the system's devices: where the records of a
// source named by a device (/dev/stdin, /dev/tty) would go, and where root may create them.
bool among_devices(const std::string& name) {
  char resolved[PATH_MAX];
  return ::realpath(directory_of(name).c_str(), resolved) != nullptr &&
         std::strcmp(resolved, "/dev") == 0;
}

}  // namespace

void tidy_output_files() {
  if (named_temp != nullptr) ::unlink(named_temp);
  if (output_being_copied >= 0) (void)::ftruncate(output_being_copied, 0);
}

OutputFile::OutputFile(std::string name, Holds holds)
    : name_(std::move(name)), replaces_source_(holds == Holds::fixed_source) {}

// Whether the source is no longer what was read: another program has written it, or put another
// file in its place.
bool OutputFile::source_changed() const {
  struct stat now;
  return ::stat(target_.c_str(), &now) != 0 || changed_since(now, source_);
}

OutputFile::~OutputFile() {
  remove_temp();  // a replacement not committed
  close_fd();
  if (output_fd_ >= 0) ::close(output_fd_);
}

// Replacing the file whole keeps every reader on whole records and keeps the previous records
// after a failure; it is the way wherever a rename leaves the user's file what it was.
OutputFile::Method OutputFile::method_for(const struct stat* existing) {
  if (existing == nullptr) return Method::replace;         // nothing there yet
  if (!S_ISREG(existing->st_mode)) return Method::stream;  // a device or pipe must stay one
  if (existing->st_nlink > 1) return Method::copy_in;      // a rename would split its hard links
  return Method::replace;
}

OutputFile::Opened OutputFile::open(const struct stat& source) {
  const Opened opened = try_open(source);
  if (opened == Opened::failed) error_ = errno;
  return opened;
}

OutputFile::Opened OutputFile::try_open(const struct stat& source) {
  if (!replaces_source_ && among_devices(name_)) return refuse(Refusal::among_devices);
  if (!follow_links(name_, target_, protected_link_)) return Opened::failed;
  if (replaces_source_) return open_source_replacement(source);
  struct stat existing;
  const bool exists = ::stat(target_.c_str(), &existing) == 0;
  if (!exists && errno != ENOENT) return Opened::failed;
  if (exists && same_file(existing, source) && !replaces_source_) return Opened::is_source;
  if (exists && S_ISDIR(existing.st_mode)) {
    errno = EISDIR;
    return Opened::failed;
  }
  if (exists && ::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
    return Opened::failed;  // a file the user may not write is not replaced either
  }
  const struct stat* previous = exists ? &existing : nullptr;
  if (method_for(previous) != Method::replace) return open_in_place(source);
  if (open_replacement(previous)) return Opened::yes;
  if (refuses_new_files(errno)) return open_in_place(source);  // the directory says no
  return Opened::failed;
}

// A source is replaced by a rename, or not at all: never written in place, where a failure or a
// signal could leave it part written, and never while another has changed it since it was read.
OutputFile::Opened OutputFile::open_source_replacement(const struct stat& source) {
  source_ = source;
  struct stat existing;
  if (::stat(target_.c_str(), &existing) != 0) return Opened::failed;
  if (changed_since(existing, source)) return refuse(Refusal::changed);
  if (existing.st_nlink > 1) return refuse(Refusal::hard_links);
  if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) return Opened::failed;
  if (open_replacement(&existing)) return Opened::yes;
  if (refuses_new_files(errno)) refusal_ = Refusal::no_new_files;
  return Opened::failed;
}

OutputFile::Opened OutputFile::refuse(Refusal refusal) {
  refusal_ = refusal;
  errno = 0;
  return Opened::failed;
}

bool OutputFile::changed_since(const struct stat& now, const struct stat& then) {
  const auto same_time = [](const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  };
  return !same_file(now, then) || now.st_size != then.st_size ||
         !same_time(now.st_mtim, then.st_mtim) || !same_time(now.st_ctim, then.st_ctim);
}

std::string OutputFile::refusal_words() const {
  switch (refusal_) {
    case Refusal::none:
      return {};
    case Refusal::changed:
      return "it changed while it was being fixed, and is left as the other program wrote it; "
             "run again";
    case Refusal::hard_links:
      return "it has more than one hard link, which replacing it would split, and it is never "
             "written in place: fix a copy, and copy it back with cat COPY > FILE";
    case Refusal::no_new_files:
      return "its directory lets no new file be made in it, and it is never written in place: "
             "fix a copy elsewhere, and copy it back with cat COPY > FILE";
    case Refusal::not_replaced:
      return "its directory does not let it be replaced, and it is never written in place: fix "
             "a copy elsewhere, and copy it back with cat COPY > FILE";
    case Refusal::among_devices:
      return "no record file is made in /dev, among the system's devices: to pack standard "
             "input, copy it into a file first";
  }
  return {};
}

std::string OutputFile::why() const {
  if (refusal_ != Refusal::none) {
    const std::string words = refusal_words();
    return error_ != 0 ? std::string(std::strerror(error_)) + ": " + words : words;
  }
  if (error_ == 0) return {};
  std::string text = std::strerror(error_);
  if (protected_link_) {
    return text +
           ": the link belongs to another user, in a sticky directory that anyone may write to, "
           "where the system follows only its owner's and the directory owner's links";
  }
  if (!refuses_replacing(error_)) return text;
  struct stat directory;
  struct stat file;
  if (::stat(directory_of(target_).c_str(), &directory) == 0 &&
      (directory.st_mode & S_ISVTX) != 0 && ::stat(target_.c_str(), &file) == 0 &&
      file.st_uid != ::geteuid()) {
    text +=
        ": the file belongs to another user, and its directory is sticky, which lets only "
        "its owner replace it";
  }
  return text;
}

// The new file, made in the directory of the one it replaces, so that a rename can put it there:
// unnamed where the file system can make it so, since then no run, however it ends, leaves it
// behind.
//
// It is made readable by its owner alone, and given the previous file's owner, ACL and mode (or
// a new file's mode) before any byte is written to it, so that nobody may read what they could
// not read in the previous file.
bool OutputFile::open_replacement(const struct stat* previous) {
  method_ = Method::replace;
  fd_ = open_unnamed(directory_of(target_));
  if (fd_ < 0 && refuses_unnamed_files(errno) && !create_named_temp()) return false;
  if (fd_ < 0) return false;
  const bool kept = previous != nullptr ? keep_owner_and_mode(fd_, *previous, target_)
                                        : ::fchmod(fd_, new_file_mode()) == 0;
  if (kept) return true;
  const int error = errno;
  discard();
  errno = error;
  return false;
}

// A new file under a name of its own beside the target, removed again by every failure and by
// SIGINT, SIGTERM and SIGHUP; only SIGKILL can leave it behind.
bool OutputFile::create_named_temp() {
  SignalsHeld held;
  temp_name_ = claim_temp_name(target_, [this](const std::string& name) {
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    return fd_ >= 0;
  });
  if (temp_name_.empty()) return false;
  named_temp = temp_name_.c_str();
  tidy_on_signals();
  return true;
}

// Gives the complete unnamed file a temporary name beside the target.
bool OutputFile::link_unnamed_temp() {
  temp_name_ =
      claim_temp_name(target_, [this](const std::string& name) { return link_unnamed(fd_, name); });
  return !temp_name_.empty();
}

bool OutputFile::commit() {
  if (method_ == Method::stream) return keep_error(close_fd());
  if (method_ == Method::copy_in) return keep_error(copy_into_output());
  // A source is on the disk before it takes the place of the only copy.
  if (replaces_source_ && ::fsync(fd_) != 0) {
    error_ = errno;
    discard();
    return false;
  }
  bool refused = false;
  {
    SignalsHeld held;  // the name changes hands whole, and no temporary name is left
    const bool ready = (!temp_name_.empty() || link_unnamed_temp()) && close_fd();
    if (ready && replaces_source_ && source_changed()) {
      remove_temp();
      refusal_ = Refusal::changed;
      return false;
    }
    if (ready && tidy_signal_pending()) {
      // A signal came before the rename: it ends the run once let through, with the previous
      // output kept.
      remove_temp();
      error_ = EINTR;
      return false;
    }
    if (ready && std::rename(temp_name_.c_str(), target_.c_str()) == 0) {
      named_temp = nullptr;
      temp_name_.clear();
      succeeded_under_held_signals();
      return true;
    }
    error_ = errno;
    refused = ready && refuses_replacing(errno);
    if (refused && replaces_source_) refusal_ = Refusal::not_replaced;
    if (!refused || replaces_source_) {
      remove_temp();
      close_fd();
      return false;
    }
  }
  error_ = 0;  // the refusal is not a failure: the copy decides
  return keep_error(copy_in_instead());
}

// The directory won't let the file be replaced (a sticky one, where the file is another user's),
// though the file may be written: the records, complete under their temporary name, go into it
// as they go into a file with hard links.
bool OutputFile::copy_in_instead() {
  output_fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
  fd_ = ::open(temp_name_.c_str(), O_RDONLY | O_CLOEXEC);
  {
    SignalsHeld held;
    remove_temp();  // the descriptor keeps the records
  }
  if (output_fd_ < 0 || fd_ < 0) return false;
  method_ = Method::copy_in;
  return copy_into_output();
}

bool OutputFile::keep_error(bool done) {
  if (!done && error_ == 0) error_ = errno;
  return done;
}

void OutputFile::discard() {
  SignalsHeld held;
  remove_temp();
  close_fd();
  if (output_fd_ >= 0) ::close(output_fd_);  // untouched: the copy had not begun
  output_fd_ = -1;
}

void OutputFile::remove_temp() {
  if (temp_name_.empty()) return;
  ::unlink(temp_name_.c_str());
  named_temp = nullptr;
  temp_name_.clear();
}

// The output is opened without truncation, and, once it is known not to be the source, so that
// no name, link or hard link to the source can lose it, left as it is until every record is
// gathered apart.
OutputFile::Opened OutputFile::open_in_place(const struct stat& source) {
  output_fd_ = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  struct stat info;
  if (output_fd_ < 0 || ::fstat(output_fd_, &info) != 0) return Opened::failed;
  if (same_file(info, source) && !replaces_source_) return Opened::is_source;
  if (!S_ISREG(info.st_mode)) {
    method_ = Method::stream;
    fd_ = output_fd_;
    output_fd_ = -1;
    return Opened::yes;
  }
  method_ = Method::copy_in;
  fd_ = open_anonymous(directory_of(target_));
  return fd_ >= 0 ? Opened::yes : Opened::failed;
}

// The records, all gathered, go into the output in one copy, under an exclusive lock on it so
// that two runs take turns. A failure of the copy, or SIGINT, SIGTERM or SIGHUP during it, leaves
// the output empty rather than part written.
bool OutputFile::copy_into_output() {
  while (::flock(output_fd_, LOCK_EX) != 0) {
    if (errno != EINTR) break;  // no lock where the file system has none: copy all the same
  }
  {
    SignalsHeld held;
    // A signal that came before the copy ends the run once let through, with the output as it was.
    if (tidy_signal_pending()) {
      errno = EINTR;
      return false;
    }
    output_being_copied = output_fd_;
    tidy_on_signals();
  }
  bool copied = ::ftruncate(output_fd_, 0) == 0 && copy_whole(fd_, output_fd_);
  if (!copied) (void)::ftruncate(output_fd_, 0);
  SignalsHeld held;  // from the copy's end on, a signal can't cut it short
  output_being_copied = -1;
  close_fd();
  const bool closed = ::close(output_fd_) == 0;  // its lock goes with it
  output_fd_ = -1;
  if (copied && !closed) (void)::truncate(target_.c_str(), 0);  // not kept whole after all
  if (copied && closed) succeeded_under_held_signals();
  return copied && closed;
}

bool OutputFile::close_fd() {
  if (fd_ < 0) return true;
  const int fd = fd_;
  fd_ = -1;
  return ::close(fd) == 0;
}

}  // namespace tolv
