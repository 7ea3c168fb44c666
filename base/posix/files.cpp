// The file layer on POSIX systems: descriptors, fstat and lstat.
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "base/files_platform.h"

namespace base {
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

WrittenFile identify(std::FILE* file) noexcept {
  struct stat st;
  if (::fstat(::fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace platform

void remove_written(const char* path, const WrittenFile& file) noexcept {
  if (!file.regular) return;
  // lstat: a symbolic link at the path is not the file, and stays.
  struct stat st;
  if (::lstat(path, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_dev) != file.device ||
      static_cast<std::uint64_t>(st.st_ino) != file.inode)
    return;
  std::remove(path);
}

}  // namespace base
