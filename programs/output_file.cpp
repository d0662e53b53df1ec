// OutputFile: the page record file of one conversion, replaced whole or not at all.
#include "output_file.h"

#include <fcntl.h>       // open, O_TMPFILE, linkat, AT_*
#include <sys/random.h>  // getrandom
#include <unistd.h>      // close, fchown, ftruncate, readlink, truncate, unlink

#include <cerrno>
#include <climits>  // PATH_MAX
#include <csignal>
#include <cstdint>
#include <cstdio>  // std::rename, std::snprintf
#include <ctime>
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

// The file that `name` stands for, with symbolic links at its end followed, so that a link stays
// a link and the file it points to is replaced in its own directory. The file need not exist.
bool follow_links(const std::string& name, std::string& target) {
  constexpr int max_links = 40;  // as the kernel allows
  target = name;
  for (int links = 0; links < max_links; ++links) {
    struct stat info;
    if (::lstat(target.c_str(), &info) != 0) return errno == ENOENT;
    if (!S_ISLNK(info.st_mode)) return true;
    char link[PATH_MAX];
    const ssize_t size = ::readlink(target.c_str(), link, sizeof link);
    if (size < 0 || static_cast<std::size_t>(size) == sizeof link) return false;
    const std::string to(link, static_cast<std::size_t>(size));
    target = to.front() == '/' ? to : directory_of(target) + "/" + to;
  }
  errno = ELOOP;
  return false;
}

// A directory that lets no new file be made in it: the output is written in place there.
bool refuses_new_files(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// A file system that can't make unnamed files: a named temporary file is used there.
bool refuses_unnamed_files(int error) { return error == EOPNOTSUPP || error == EISDIR; }

// A new file in `directory` that has no name yet, or -1 with errno set. Where the system can't
// make one (or this build is told not to, to test the other way), errno is EOPNOTSUPP.
#if defined(O_TMPFILE) && !defined(TOLV_NO_UNNAMED_TEMP)
int open_unnamed(const std::string& directory) {
  return ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}
#else
int open_unnamed(const std::string&) {
  errno = EOPNOTSUPP;
  return -1;
}
#endif

// The replacement takes the previous file's owner, where the process may set it, and its
// permission bits. The owner goes first: changing it may clear set-user-ID bits.
void keep_owner_and_mode(int fd, const struct stat& previous) {
  if (::fchown(fd, previous.st_uid, previous.st_gid) != 0) {
    (void)::fchown(fd, static_cast<uid_t>(-1), previous.st_gid);
  }
  (void)::fchmod(fd, previous.st_mode & 07777);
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

// Tries make(name) with fresh names `.NAME.XXXXXXXX` beside `target`, in its directory, until one
// is made or making fails for another reason than the name being taken. Returns the name made,
// or an empty string with errno set.
template <class Make>
std::string claim_temp_name(const std::string& target, Make&& make) {
  constexpr int attempts = 100;
  const std::string prefix = directory_of(target) + "/." + base_name_of(target) + ".";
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

// A named temporary file must not outlive a run that SIGINT, SIGTERM or SIGHUP ends. A signal
// handler reaches only static storage, so the file's name is kept here while the file exists;
// it is set and cleared only while those signals are held.
const char* volatile named_temp = nullptr;

extern "C" void remove_named_temp_and_end(int signal) {
  if (named_temp != nullptr) ::unlink(named_temp);
  // The handler was reset on entry (SA_RESETHAND): the signal, raised again, ends the process as
  // the shell expects once this returns.
  std::raise(signal);
}

void on_tidy_signals_remove(const char* path) {
  named_temp = path;
  for (int signal : tidy_signals) {
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = remove_named_temp_and_end;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(signal, nullptr, &previous);
    if (previous.sa_handler != SIG_IGN) sigaction(signal, &action, nullptr);  // nohup stays
  }
}

void forget_named_temp() { named_temp = nullptr; }

}  // namespace

OutputFile::OutputFile(std::string name) : name_(std::move(name)) {}

OutputFile::~OutputFile() {
  remove_temp();  // a replacement not committed; written in place, there is none
  close_fd();
}

// Replacing the file whole keeps every reader on whole records and keeps the previous records
// after a failure; it is the way wherever a rename leaves the user's file what it was.
OutputFile::Method OutputFile::method_for(const struct stat* existing) {
  if (existing == nullptr) return Method::replace;           // nothing there yet
  if (!S_ISREG(existing->st_mode)) return Method::in_place;  // a device or pipe must stay one
  if (existing->st_nlink > 1) return Method::in_place;       // a rename would split its hard links
  return Method::replace;
}

OutputFile::Opened OutputFile::open(const struct stat& source) {
  if (!follow_links(name_, target_)) return Opened::failed;
  struct stat existing;
  const bool exists = ::stat(target_.c_str(), &existing) == 0;
  if (!exists && errno != ENOENT) return Opened::failed;
  if (exists && same_file(existing, source)) return Opened::is_source;
  if (exists && S_ISDIR(existing.st_mode)) return Opened::failed;
  if (exists && ::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
    return Opened::failed;  // a file the user may not write is not replaced either
  }
  const struct stat* previous = exists ? &existing : nullptr;
  if (method_for(previous) == Method::in_place) return open_in_place(source);
  if (open_replacement(previous)) return Opened::yes;
  if (refuses_new_files(errno)) return open_in_place(source);
  return Opened::failed;
}

// The new file, made in the directory of the one it replaces, so that a rename can put it there:
// unnamed where the file system can make it so, since then no run, however it ends, leaves it
// behind.
bool OutputFile::open_replacement(const struct stat* previous) {
  method_ = Method::replace;
  fd_ = open_unnamed(directory_of(target_));
  if (fd_ < 0 && refuses_unnamed_files(errno) && !create_named_temp()) return false;
  if (fd_ < 0) return false;
  if (previous != nullptr) keep_owner_and_mode(fd_, *previous);
  return true;
}

// A new file under a name of its own beside the target, removed again by every failure and by
// SIGINT, SIGTERM and SIGHUP; only SIGKILL can leave it behind.
bool OutputFile::create_named_temp() {
  SignalsHeld held;
  temp_name_ = claim_temp_name(target_, [this](const std::string& name) {
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return fd_ >= 0;
  });
  if (temp_name_.empty()) return false;
  on_tidy_signals_remove(temp_name_.c_str());
  return true;
}

// Gives the complete unnamed file a temporary name beside the target.
bool OutputFile::link_unnamed_temp() {
  temp_name_ =
      claim_temp_name(target_, [this](const std::string& name) { return link_unnamed(fd_, name); });
  return !temp_name_.empty();
}

bool OutputFile::commit() {
  if (method_ == Method::in_place) return close_fd();
  SignalsHeld held;  // the name changes hands whole, and no temporary name is left
  const bool committed = (!temp_name_.empty() || link_unnamed_temp()) && close_fd() &&
                         std::rename(temp_name_.c_str(), target_.c_str()) == 0;
  if (committed) {
    forget_named_temp();
    temp_name_.clear();
    return true;
  }
  remove_temp();
  close_fd();
  return false;
}

void OutputFile::discard() {
  if (method_ == Method::in_place) return discard_in_place();
  SignalsHeld held;
  remove_temp();
  close_fd();
}

void OutputFile::remove_temp() {
  if (temp_name_.empty()) return;
  ::unlink(temp_name_.c_str());
  forget_named_temp();
  temp_name_.clear();
}

// The file is opened without truncation and emptied only once it is known not to be the source,
// so that no name, link or hard link to the source can lose it.
OutputFile::Opened OutputFile::open_in_place(const struct stat& source) {
  method_ = Method::in_place;
  fd_ = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0 || ::fstat(fd_, &info_) != 0) return Opened::failed;
  if (same_file(info_, source)) return Opened::is_source;
  if (S_ISREG(info_.st_mode) && ::ftruncate(fd_, 0) != 0) return Opened::failed;
  return Opened::yes;
}

// Leaves no incomplete records in a file written in place: the file goes if the name is the file
// itself; a regular file reached through a symbolic link is emptied instead. Devices and pipes
// stay.
void OutputFile::discard_in_place() {
  if (!S_ISREG(info_.st_mode)) return;
  struct stat named;
  if (::lstat(name_.c_str(), &named) == 0 && same_file(named, info_)) {
    ::unlink(name_.c_str());
  } else if (fd_ >= 0) {
    (void)::ftruncate(fd_, 0);
  } else {
    (void)::truncate(name_.c_str(), 0);  // closed already: through the link again
  }
}

bool OutputFile::close_fd() {
  if (fd_ < 0) return true;
  const int fd = fd_;
  fd_ = -1;
  return ::close(fd) == 0;
}

}  // namespace tolv
