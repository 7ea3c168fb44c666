#include "base/files.h"

#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

#include "base/alloc.h"
#include "base/crlf.h"

namespace base {
namespace {

#ifdef _WIN32

// A regular file open for reading, or nothing. Windows has no FIFO that a
// path names; a device or a directory is refused by its kind.
class InputFile {
 public:
  explicit InputFile(const char* path) noexcept : file_(std::fopen(path, "rb")) {
    struct _stat64 st;
    if (file_ != nullptr &&
        (_fstat64(_fileno(file_), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG)) {
      std::fclose(file_);
      file_ = nullptr;
    }
  }
  ~InputFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool is_open() const noexcept { return file_ != nullptr; }

  // The size, or -1 when it cannot be told. The C runtime's long is 32 bits,
  // also in 64-bit programs: its 64-bit seek and tell see huge files as huge.
  std::int64_t size() noexcept {
    if (_fseeki64(file_, 0, SEEK_END) != 0) return -1;
    const std::int64_t size = _ftelli64(file_);
    if (_fseeki64(file_, 0, SEEK_SET) != 0) return -1;
    return size;
  }

  // Reads n bytes, fewer only at the file's end or on an error.
  std::size_t read(unsigned char* into, std::size_t n) noexcept {
    return n == 0 ? 0 : std::fread(into, 1, n, file_);
  }

 private:
  std::FILE* file_;
};

#else

// A regular file open for reading, or nothing. It is opened without waiting
// (O_NONBLOCK), so that a FIFO without a writer is refused at once rather
// than waited for, and its kind is checked before anything else; reading then
// blocks as usual.
class InputFile {
 public:
  explicit InputFile(const char* path) noexcept
      : fd_(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    if (fd_ < 0) return;
    struct stat st;
    const int flags = ::fcntl(fd_, F_GETFL);
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
        ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    size_ = st.st_size;  // 64 bits: every target is built with _FILE_OFFSET_BITS=64
  }
  ~InputFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool is_open() const noexcept { return fd_ >= 0; }
  std::int64_t size() const noexcept { return size_; }

  // Reads n bytes, fewer only at the file's end or on an error. One read()
  // takes at most 1 GiB: more than SSIZE_MAX is undefined in 32-bit programs.
  std::size_t read(unsigned char* into, std::size_t n) noexcept {
    constexpr std::size_t kMostPerRead = std::size_t{1} << 30;
    std::size_t got = 0;
    while (got < n) {
      const std::size_t ask = n - got < kMostPerRead ? n - got : kMostPerRead;
      const ssize_t r = ::read(fd_, into + got, ask);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    return got;
  }

 private:
  int fd_;
  std::int64_t size_ = -1;
};

#endif

// The kind and identity of a file that is open for writing.
WrittenFile identify(std::FILE* file) noexcept {
#ifdef _WIN32
  struct _stat64 st;
  if (_fstat64(_fileno(file), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) return {};
  return {true, 0, 0};  // Windows gives no file number here; the kind must do
#else
  struct stat st;
  if (::fstat(::fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
#endif
}

}  // namespace

ReadStatus read_file(const char* path, std::uint64_t limit, std::size_t reserve,
                     bool accept_short, FileBytes& out) noexcept {
  out = FileBytes{};
  InputFile file(path);
  if (!file.is_open()) return ReadStatus::missing;
  const std::int64_t size = file.size();
  if (size < 0 || static_cast<std::uint64_t>(size) >= limit ||
      static_cast<std::uint64_t>(size) > SIZE_MAX - reserve)
    return ReadStatus::too_large;
  const auto bytes = static_cast<std::size_t>(size);
  auto* data = allocate_array<unsigned char>(bytes + reserve);
  if (data == nullptr) return ReadStatus::no_memory;
  const std::size_t got = file.read(data, bytes);
  if (got != bytes && !accept_short) {
    release(data);
    return ReadStatus::short_read;
  }
  std::memset(data + got, 0, bytes - got + reserve);
  out.data = data;
  out.size = got;
  return ReadStatus::ok;
}

ReadStatus read_text_file(const char* path, std::uint64_t limit, std::size_t reserve,
                          FileBytes& out) noexcept {
  const ReadStatus status = read_file(path, limit, reserve, /*accept_short=*/true, out);
  if (status != ReadStatus::ok) return status;
  const std::size_t size = collapse_crlf(out.data, out.size);
  std::memset(out.data + size, 0, out.size - size);
  out.size = size;
  return ReadStatus::ok;
}

ReadStatus read_head(const char* path, std::span<unsigned char> head, std::size_t& got) noexcept {
  got = 0;
  InputFile file(path);
  if (!file.is_open()) return ReadStatus::missing;
  const std::int64_t size = file.size();
  if (size < 0) return ReadStatus::too_large;
  const std::size_t want =
      static_cast<std::uint64_t>(size) < head.size() ? static_cast<std::size_t>(size) : head.size();
  got = file.read(head.data(), want);
  return got == want ? ReadStatus::ok : ReadStatus::short_read;
}

OutputFile::OutputFile(const char* path) noexcept : file_(std::fopen(path, "wb")) {
  if (file_ != nullptr) written_ = identify(static_cast<std::FILE*>(file_));
}

OutputFile::~OutputFile() { close(); }

void OutputFile::write(std::span<const unsigned char> bytes) noexcept {
  if (file_ == nullptr || failed_ || bytes.empty()) return;
  auto* file = static_cast<std::FILE*>(file_);
  failed_ = std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size();
}

bool OutputFile::close() noexcept {
  if (file_ == nullptr) return false;
  auto* file = static_cast<std::FILE*>(file_);
  file_ = nullptr;
  const bool flushed = std::fflush(file) == 0;
  const bool closed = std::fclose(file) == 0;
  return !failed_ && flushed && closed;
}

void remove_written(const char* path, const WrittenFile& file) noexcept {
  if (!file.regular) return;
#ifdef _WIN32
  struct _stat64 st;
  if (_stat64(path, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) return;
#else
  // lstat: a symbolic link at the path is not the file, and stays.
  struct stat st;
  if (::lstat(path, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_dev) != file.device ||
      static_cast<std::uint64_t>(st.st_ino) != file.inode)
    return;
#endif
  std::remove(path);
}

}  // namespace base
