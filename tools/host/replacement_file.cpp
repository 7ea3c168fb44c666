#include "replacement_file.h"

#include <cerrno>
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
#include "stop_signals.h"

namespace fs = std::filesystem;

namespace host {
namespace {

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

// The most bytes (UTF-16 units on Windows) of a file name on the file
// systems in use.
constexpr std::size_t kNameMax = 255;

void require_output_place(const fs::path& target) {
  const std::size_t name_length = target.filename().native().size();
  if (name_length > kNameMax)
    fail(show_path(target) + ": cannot be written: its name is " + std::to_string(name_length) +
         " bytes long, and a file name may have " + std::to_string(kNameMax) + " at most");
  std::error_code ec;
  const fs::file_type type = fs::status(target, ec).type();
  // A symbolic link that leads to no file (to nothing, or round in a loop)
  // would be replaced by the output: most likely a mistake.
  std::error_code link_ec;
  if ((type == fs::file_type::not_found || type == fs::file_type::none) &&
      fs::is_symlink(fs::symlink_status(target, link_ec)))
    fail(show_path(target) + ": is a symbolic link that leads to no file (" +
         (ec ? ec.message() : std::string("it points nowhere")) +
         "); name the file to write, or remove the link");
  switch (type) {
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

  std::random_device random;
  int why = EEXIST;
  for (int attempt = 0; attempt < 100 && fd_ < 0 && why == EEXIST; ++attempt) {
    // ".NAME.fix-NNNNNN", NAME cut short where the whole would be longer
    // than a file name may be.
    const fs::path::string_type suffix =
        fs::path(".fix-" + std::to_string(random() % 1000000)).native();
    fs::path::string_type stem = target_.filename().native();
    if (1 + stem.size() + suffix.size() > kNameMax) stem.resize(kNameMax - 1 - suffix.size());
    fs::path name = target_.parent_path() / (fs::path(".").native() + stem + suffix);
    const StopSignalsHeld held;
    fd_ = create_new(name);
    if (fd_ < 0) {
      why = errno;
      continue;
    }
    temp_ = std::move(name);
    slot_ = remove_on_stop(temp_.c_str());
    set_stop_descriptor(slot_, fd_);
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
  const StopSignalsHeld held;
  if (fd_ >= 0) close_file(fd_);
  remove_file(temp_);
  forget_temporary();
}

void ReplacementFile::forget_temporary() {
  forget_on_stop(slot_);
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
  set_stop_descriptor(slot_, -1);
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
  const StopSignalsHeld held;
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
