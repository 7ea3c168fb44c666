#include "replacement_file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "command_line.h"
#include "session.h"

namespace fs = std::filesystem;

namespace host {
namespace {

// ---- the temporary files a stopping signal removes --------------------------------

using Native = fs::path::value_type;

// The temporary files of this process (fix writes two at most): their paths,
// and on Windows their descriptors, which must be closed before a file can go.
constexpr int kSlots = 4;
std::atomic<const Native*> g_temporaries[kSlots];
std::atomic<int> g_descriptors[kSlots] = {-1, -1, -1, -1};
static_assert(std::atomic<const Native*>::is_always_lock_free &&
              std::atomic<int>::is_always_lock_free);

#ifdef _WIN32

// The signals that end a Windows process and that it can catch.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGBREAK, SIGABRT};

extern "C" void remove_temporaries(int sig) {
  for (int i = 0; i < kSlots; ++i) {
    const int fd = g_descriptors[i].exchange(-1);
    if (fd >= 0) _close(fd);
    if (const Native* path = g_temporaries[i].load()) _wunlink(path);
  }
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void install_handlers() {
  for (int sig : kStopSignals) {
    const auto old = std::signal(sig, remove_temporaries);
    if (old == SIG_IGN) std::signal(sig, SIG_IGN);  // an ignored signal stays ignored
  }
}

// No signal mask on Windows.
class SignalsHeld {
 public:
  SignalsHeld() {}
  ~SignalsHeld() {}
};

#else

// Every signal whose default action ends the process and that a process can
// catch, but the faults of core-host itself (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL), which are left to the tools that report them.
constexpr int kStopSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGPIPE,
                                SIGALRM, SIGUSR1, SIGUSR2,   SIGXCPU, SIGXFSZ,
                                SIGVTALRM, SIGPROF, SIGABRT};

// Async-signal-safe: unlink, then the signal again with its default action
// (SA_RESETHAND restored it, SA_NODEFER leaves it unblocked), so the process
// ends as that signal ends it.
extern "C" void remove_temporaries(int sig) {
  for (auto& slot : g_temporaries)
    if (const Native* path = slot.load()) ::unlink(path);
  ::raise(sig);
}

void install_handlers() {
  for (int sig : kStopSignals) {
    struct sigaction old {};
    // A signal ignored (by nohup, say, or the parent) stays ignored.
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction act {};
    act.sa_handler = remove_temporaries;
    sigemptyset(&act.sa_mask);
    act.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    ::sigaction(sig, &act, nullptr);
  }
}

// The stopping signals held back while a temporary file is made, renamed or
// removed and its record changes with it: a signal in between would leave
// the file, or remove a name that is no longer this process's.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kStopSignals) sigaddset(&set, sig);
    ::sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

#endif

// ---- the file system --------------------------------------------------------------

#ifdef _WIN32

int create_new(const fs::path& path) {
  return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                _S_IREAD | _S_IWRITE);
}

// Windows keeps no POSIX mode to carry over.
bool keep_mode(int, const fs::path&) { return true; }

long write_some(int fd, const char* bytes, std::size_t n) {
  return _write(fd, bytes, static_cast<unsigned>(n));
}

int close_file(int fd) { return _close(fd); }
int remove_file(const fs::path& path) { return _wunlink(path.c_str()); }
// Renames `from` to `to`, over a file there only when `replace`; false with
// the reason when it cannot, `taken` when a file was in the way.
bool rename_into_place(const fs::path& from, const fs::path& to, bool replace, std::string& why,
                       bool& taken) {
  if (!replace) {
    // _wrename never replaces an existing file.
    if (_wrename(from.c_str(), to.c_str()) == 0) return true;
    taken = errno == EEXIST;
    why = std::strerror(errno);
    return false;
  }
  std::error_code ec;
  fs::rename(from, to, ec);
  why = ec.message();
  return !ec;
}

#else

int create_new(const fs::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

// The mode (and, where this user may set them, the owner and group) of the
// regular file at `target`, if there is one, given to the new file.
bool keep_mode(int fd, const fs::path& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
    if (::fchown(fd, st.st_uid, st.st_gid) != 0 && ::fchown(fd, ::geteuid(), st.st_gid) != 0) {
      // Not this user's to give: the file stays this user's.
    }
  }
  return ::fchmod(fd, st.st_mode & 07777) == 0;
}

long write_some(int fd, const char* bytes, std::size_t n) { return ::write(fd, bytes, n); }
int close_file(int fd) { return ::close(fd); }
int remove_file(const fs::path& path) { return ::unlink(path.c_str()); }
// Renames `from` to `to`, over a file there only when `replace`; false with
// the reason when it cannot, `taken` when a file was in the way. Without
// `replace`: a second name, which fails when the place is taken, then the
// first removed; where the file system has no hard links, a look before the
// rename.
bool rename_into_place(const fs::path& from, const fs::path& to, bool replace, std::string& why,
                       bool& taken) {
  if (!replace) {
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return true;
    }
    struct stat st {};
    if (errno == EEXIST || ::lstat(to.c_str(), &st) == 0) {
      taken = true;
      why = std::strerror(EEXIST);
      return false;
    }
  }
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  why = std::strerror(errno);
  return false;
}

#endif

std::string reason(int error_number) { return std::strerror(error_number); }

}  // namespace

void require_folder(const fs::path& target) {
  const fs::path folder = target.parent_path();
  if (folder.empty()) return;  // the current directory
  std::error_code ec;
  const fs::file_status status = fs::status(folder, ec);
  if (status.type() == fs::file_type::not_found) {
    fs::path first_missing = folder;
    for (fs::path up = folder.parent_path(); !up.empty() && up != first_missing;
         up = up.parent_path()) {
      if (fs::exists(up, ec)) break;
      first_missing = up;
    }
    fail(show_path(target) + ": cannot be written: the folder " + show_path(folder) +
         " does not exist" +
         (first_missing == folder ? "" : " (the first folder missing is " +
                                             show_path(first_missing) + ")"));
  }
  if (ec) fail(show_path(target) + ": cannot be written: its folder " + show_path(folder) +
               " cannot be reached: " + ec.message());
  if (!fs::is_directory(status))
    fail(show_path(target) + ": cannot be written: " + show_path(folder) + " is not a folder");
}

void require_output_place(const fs::path& target) {
  std::error_code ec;
  switch (fs::status(target, ec).type()) {
    case fs::file_type::not_found:
    case fs::file_type::regular:
    case fs::file_type::none:  // not told: the writing says why
      break;
    case fs::file_type::directory:
      fail(show_path(target) + ": is a directory");
    case fs::file_type::character:
    case fs::file_type::block:
      fail(show_path(target) + ": is a device, not a regular file; only a regular file is replaced");
    case fs::file_type::fifo:
      fail(show_path(target) + ": is a FIFO, not a regular file; only a regular file is replaced");
    default:
      fail(show_path(target) + ": is not a regular file; only a regular file is replaced");
  }
  require_folder(target);
}

ReplacementFile::ReplacementFile(fs::path target, bool may_replace)
    : target_(std::move(target)), may_replace_(may_replace) {
  if (target_.empty()) fail("an output needs a file name, not ''", kExitUsage);
  require_output_place(target_);
  static const bool installed = (install_handlers(), true);
  (void)installed;

  std::random_device random;
  int why = EEXIST;
  for (int attempt = 0; attempt < 100 && fd_ < 0 && why == EEXIST; ++attempt) {
    fs::path name = target_.parent_path() / ("." + target_.filename().string() + ".fix-" +
                                             std::to_string(random() % 1000000));
    const SignalsHeld held;
    fd_ = create_new(name);
    if (fd_ < 0) {
      why = errno;
      continue;
    }
    temp_ = std::move(name);
    for (int i = 0; i < kSlots && slot_ < 0; ++i) {
      const Native* none = nullptr;
      if (g_temporaries[i].compare_exchange_strong(none, temp_.c_str())) {
        slot_ = i;
        g_descriptors[i].store(fd_);
      }
    }
  }
  if (fd_ < 0) {
    if (why == EEXIST) fail(show_path(target_) + ": no free temporary name beside it");
    fail(show_path(target_) + ": cannot be written: no temporary file can be made beside it: " +
         reason(why));
  }
  if (!keep_mode(fd_, target_))
    fail(show_path(target_) + ": cannot be written: its mode cannot be kept: " + reason(errno));
}

ReplacementFile::~ReplacementFile() {
  if (temp_.empty()) return;
  const SignalsHeld held;
  if (fd_ >= 0) close_file(fd_);
  remove_file(temp_);
  forget_temporary();
}

void ReplacementFile::forget_temporary() {
  if (slot_ < 0) return;
  g_descriptors[slot_].store(-1);
  g_temporaries[slot_].store(nullptr);
  slot_ = -1;
}

void ReplacementFile::write(std::string_view bytes) {
  constexpr std::size_t kBuffered = std::size_t{1} << 20;
  if (buffer_.size() + bytes.size() > kBuffered) flush();
  if (bytes.size() > kBuffered) {
    buffer_ = bytes;
    flush();
  } else {
    buffer_.append(bytes);
  }
}

void ReplacementFile::flush() {
  // One write asks for at most 1 GiB (Windows counts in an int).
  constexpr std::size_t kMostPerWrite = std::size_t{1} << 30;
  const char* next = buffer_.data();
  std::size_t left = buffer_.size();
  while (left > 0 && error_ == 0) {
    const long n = write_some(fd_, next, left < kMostPerWrite ? left : kMostPerWrite);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : EIO;
      break;
    }
    next += n;
    left -= static_cast<std::size_t>(n);
  }
  buffer_.clear();
}

void ReplacementFile::close() {
  flush();
  const int fd = fd_;
  fd_ = -1;
  if (slot_ >= 0) g_descriptors[slot_].store(-1);
  if (close_file(fd) != 0 && error_ == 0) error_ = errno;
  if (error_ != 0)
    fail(show_path(target_) + ": cannot be written: " + reason(error_) + "; nothing written there");
}

void ReplacementFile::check_placeable() const {
  std::error_code ec;
  if (!may_replace_ && fs::exists(fs::symlink_status(target_, ec)))
    fail(show_path(target_) +
         ": was made while fix ran; not replaced, since the command line did not name it");
  require_output_place(target_);
#ifndef _WIN32
  // In a folder with the sticky bit (/tmp, say) only the file's owner, the
  // folder's owner or root may rename over a file.
  struct stat file {}, folder {};
  const fs::path parent = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
  const uid_t me = ::geteuid();
  if (me != 0 && ::lstat(target_.c_str(), &file) == 0 && ::stat(parent.c_str(), &folder) == 0 &&
      (folder.st_mode & S_ISVTX) != 0 && file.st_uid != me && folder.st_uid != me)
    fail(show_path(target_) + ": cannot be replaced: it is another user's file in a folder " +
         "with the sticky bit (" + show_path(parent) + ")");
#endif
}

void ReplacementFile::commit() {
  check_placeable();
  const SignalsHeld held;
  std::string why;
  bool taken = false;
  if (!rename_into_place(temp_, target_, may_replace_, why, taken)) {
    if (taken)
      fail(show_path(target_) +
           ": was made while fix ran; not replaced, since the command line did not name it");
    fail(show_path(target_) + ": cannot be replaced: " + why);
  }
  forget_temporary();
  temp_.clear();
}

}  // namespace host
