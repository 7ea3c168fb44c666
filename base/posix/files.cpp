// The file layer on POSIX systems: descriptors, stat, fstat and lstat.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <span>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "base/files_platform.h"

namespace base {
namespace {

FileId id_of(const struct stat& st) noexcept {
  return {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

namespace platform {

// Opened without waiting (O_NONBLOCK), so that a FIFO without a writer is
// refused at once rather than waited for, and its kind is checked before
// anything else; reading then blocks as usual.
InputFile::InputFile(const char* path) noexcept {
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  const int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return;
  }
  handle_ = fd;
  id_ = id_of(st);
  size_ = st.st_size;  // 64 bits: every target is built with _FILE_OFFSET_BITS=64
}

InputFile::~InputFile() {
  if (handle_ != kNone) ::close(static_cast<int>(handle_));
}

std::int64_t InputFile::size() noexcept { return size_; }

// One read() takes at most 1 GiB: more than SSIZE_MAX is undefined in 32-bit
// programs.
std::size_t InputFile::read(unsigned char* into, std::size_t n) noexcept {
  constexpr std::size_t kMostPerRead = std::size_t{1} << 30;
  const int fd = static_cast<int>(handle_);
  std::size_t got = 0;
  while (got < n) {
    const std::size_t ask = n - got < kMostPerRead ? n - got : kMostPerRead;
    const ssize_t r = ::read(fd, into + got, ask);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

}  // namespace platform

FileHold::~FileHold() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));
}

namespace {

bool is_one_of(const FileId& id, std::span<const FileId> files) noexcept {
  for (const FileId& f : files)
    if (id.same_file(f)) return true;
  return false;
}

}  // namespace

FileId file_id(const char* path) noexcept {
  struct stat st;
  if (::stat(path, &st) != 0) return {};
  return id_of(st);
}

// O_NONBLOCK: a FIFO without a reader fails the open at once (ENXIO) rather
// than waiting for one; O_NOCTTY: a terminal does not become the process's.
// Without O_TRUNC nothing is cut before the file is known to be one to write.
OutputFile::OutputFile(const char* path, std::span<const FileId> keep) noexcept {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return;
  struct stat st;
  const int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || is_one_of(id_of(st), keep) ||
      flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return;
  }
  handle_ = fd;
  written_ = id_of(st);
}

OutputFile::~OutputFile() {
  if (handle_ != kNone) ::close(static_cast<int>(handle_));
}

// One write() takes at most 1 GiB, as one read() does.
void OutputFile::write(std::span<const unsigned char> bytes) noexcept {
  if (handle_ == kNone || failed_) return;
  constexpr std::size_t kMostPerWrite = std::size_t{1} << 30;
  const int fd = static_cast<int>(handle_);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t ask =
        bytes.size() - done < kMostPerWrite ? bytes.size() - done : kMostPerWrite;
    const ssize_t w = ::write(fd, bytes.data() + done, ask);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      failed_ = true;
      return;
    }
    done += static_cast<std::size_t>(w);
  }
}

namespace {

// Removes `file` where `path` reaches it: the path's own file, or the target
// of a symbolic link at the path (its resolved path, checked again), when it
// is still `file`. A folder that forbids it leaves the file where it is.
void remove_at(const char* path, const FileId& file) noexcept {
  struct stat st;
  if (::lstat(path, &st) != 0) return;
  if (S_ISREG(st.st_mode)) {
    if (id_of(st).same_file(file)) ::unlink(path);
    return;
  }
  if (!S_ISLNK(st.st_mode)) return;
  char target[PATH_MAX];
  if (::realpath(path, target) == nullptr) return;
  if (::lstat(target, &st) != 0 || !S_ISREG(st.st_mode) || !id_of(st).same_file(file)) return;
  ::unlink(target);
}

}  // namespace

bool OutputFile::commit(const char* path, std::span<const FileId> keep) noexcept {
  if (handle_ == kNone) return false;
  const int fd = static_cast<int>(handle_);
  handle_ = kNone;
  // A failed write is undone while the descriptor still reaches the file,
  // whatever its path reaches now.
  if (failed_ && !is_one_of(written_, keep)) (void)::ftruncate(fd, 0);
  // On Linux the descriptor is gone even when close() fails, EINTR included:
  // it is not closed again.
  const bool closed = ::close(fd) == 0;
  if (!failed_ && closed) return true;
  discard_written(path, written_, keep);
  return false;
}

// The path is opened again only when it reaches the file already (stat), so
// that nothing else is opened, and the file opened is checked once more.
void discard_written(const char* path, const FileId& file, std::span<const FileId> keep) noexcept {
  if (!file.known || is_one_of(file, keep)) return;
  struct stat st;
  if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode) || !id_of(st).same_file(file)) return;
  const int fd = ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && id_of(st).same_file(file))
      (void)::ftruncate(fd, 0);
    ::close(fd);
  }
  remove_at(path, file);
}

}  // namespace base
