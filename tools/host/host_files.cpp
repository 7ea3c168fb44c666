/*
 * Reads and writes whole files, settling the kind and size of a named input before any of its
 * bytes are read. read_whole_file sends "-" to read_standard_input and any other path through
 * InputFile, which owns the descriptor that open_regular_file returns. The system's own calls sit
 * behind open_regular_file, read_some and close_file, one set for Windows and one for POSIX.
 * Failures come back as false with a phrase that leaves the path out, so the caller has to name
 * the file. The only state kept between calls is the flag that lets standard input be taken once.
 */
#include "host_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "base/crlf.h"

namespace host {
namespace {

std::string too_large(std::uint64_t size) {
  return "is " + std::to_string(size) +
         " bytes; core-host reads files under 2 GiB (2147483648 bytes), as the library does";
}

std::string reason(int error_number) {
  if (error_number == ENOENT) return "no such file";
  return std::string("cannot be read: ") + std::strerror(error_number);
}

// Opens `path` for reading when it is a regular file, and gives its size;
// otherwise returns -1 and says why. The kind is judged before anything is
// read.
#ifdef _WIN32

// Windows has no FIFO that a path names; a device or a directory is refused
// by its kind.
int open_regular_file(const std::filesystem::path& path, std::uint64_t& size,
                      std::string& error) {
  // Without _O_BINARY the runtime would turn CR LF into LF, and the count read would fall short of
  // st_size.
  const int fd = _wopen(path.c_str(), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    std::error_code ec;
    // Windows refuses to open a directory this way, so it is recognised here by its path.
    error = std::filesystem::is_directory(path, ec) ? "is a directory" : reason(errno);
    return -1;
  }
  struct _stat64 st {};
  // st starts zeroed, so a failed _fstat64 leaves mode 0 and is reported as "is not a regular
  // file".
  if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
    error = (st.st_mode & _S_IFMT) == _S_IFDIR ? "is a directory" : "is not a regular file";
    _close(fd);
    return -1;
  }
  size = static_cast<std::uint64_t>(st.st_size);
  return fd;
}

int read_some(int fd, char* into, std::size_t n) {
  return _read(fd, into, static_cast<unsigned>(n));
}

void close_file(int fd) { _close(fd); }

#else

// Opened without waiting (O_NONBLOCK), so that a FIFO without a writer is
// refused at once; reading then blocks as usual.
int open_regular_file(const std::filesystem::path& path, std::uint64_t& size,
                      std::string& error) {
  // O_CLOEXEC keeps the descriptor out of any program this process starts.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = reason(errno);
    return -1;
  }
  struct stat st {};
  const int flags = ::fcntl(fd, F_GETFL);
  // The kind is taken from the open descriptor, not from the path, so it holds for the very file
  // that will be read even if the path is replaced meanwhile. A directory opens for reading
  // without error on POSIX and is turned away here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode)    ? "is a directory"
            : S_ISFIFO(st.st_mode) ? "is a FIFO, not a regular file"
            : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "is a device, not a regular file"
                                                          : "is not a regular file";
    ::close(fd);
    return -1;
  }
  // Only O_NONBLOCK is taken off; the other status flags go back as they were.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = reason(errno);
    ::close(fd);
    return -1;
  }
  size = static_cast<std::uint64_t>(st.st_size);
  return fd;
}

ssize_t read_some(int fd, char* into, std::size_t n) { return ::read(fd, into, n); }

void close_file(int fd) { ::close(fd); }

#endif

// A regular file open for reading (open_regular_file), closed with the object.
class InputFile {
 public:
  InputFile(const std::filesystem::path& path, std::string& error) {
    // On failure fd_ becomes -1, which is_open reports and the destructor takes as nothing to
    // close.
    fd_ = open_regular_file(path, size_, error);
  }
  ~InputFile() {
    if (fd_ >= 0) close_file(fd_);
  }
  // A copy would close the same descriptor a second time.
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool is_open() const { return fd_ >= 0; }
  std::uint64_t size() const { return size_; }

  // Reads n bytes, fewer only at the file's end or on an error; one read
  // asks for at most 1 GiB (more than SSIZE_MAX is undefined in 32 bits, and
  // Windows counts in an int).
  std::size_t read(char* into, std::size_t n) {
    constexpr std::size_t kMostPerRead = std::size_t{1} << 30;
    std::size_t got = 0;
    while (got < n) {
      // A request for 1.5 GiB goes out as 1 GiB and then 0.5 GiB; a short read just makes the loop
      // ask for what is left.
      const std::size_t ask = n - got < kMostPerRead ? n - got : kMostPerRead;
      const auto r = read_some(fd_, into + got, ask);
      // A signal came before any byte did; the same read is tried again.
      if (r < 0 && errno == EINTR) continue;
      // Zero is the end of the file and a negative result an error; either way the caller learns
      // of it from the short count.
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    return got;
  }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

bool read_standard_input(std::string& out, std::string& error) {
  static bool taken = false;
  if (taken) {
    error = "standard input is read only once, and another argument took it";
    return false;
  }
  // Set before reading, so a failed attempt counts too: the bytes it consumed cannot be had again.
  taken = true;
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  out.clear();
  char chunk[1 << 16];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, stdin);
    out.append(chunk, got);
    // The size is not known beforehand, so the limit is checked as the text grows: 32768 full
    // chunks of 65536 bytes make exactly 2 GiB and are refused.
    if (out.size() >= kMaxFileSize) {
      error = "holds 2 GiB or more; core-host reads files under 2 GiB, as the library does";
      out.clear();
      return false;
    }
    // fread gives a short count only at the end or on an error, and ferror below tells the two
    // apart.
    if (got < sizeof chunk) break;
  }
  if (std::ferror(stdin)) {
    error = "cannot be read";
    return false;
  }
  return true;
}

}  // namespace

bool is_standard_stream(const std::filesystem::path& path) { return path == "-"; }

bool read_whole_file(const std::filesystem::path& path, std::string& out, std::string& error) {
  if (is_standard_stream(path)) return read_standard_input(out, error);
  InputFile file(path, error);
  if (!file.is_open()) return false;
  // Checked before the resize, so an oversized file costs no memory and the size fits a 32-bit
  // size_t.
  if (file.size() >= kMaxFileSize) {
    error = too_large(file.size());
    return false;
  }
  out.resize(static_cast<std::size_t>(file.size()));
  const std::size_t got = file.read(out.data(), out.size());
  // A file that shrank after its size was taken ends up here; one that grew is read only as far as
  // that size.
  if (got != out.size()) {
    error = "read error (" + std::to_string(got) + " of its " + std::to_string(out.size()) +
            " bytes arrived)";
    return false;
  }
  return true;
}

bool write_whole_file(const std::filesystem::path& path, std::string_view bytes,
                      std::string& error) {
  const bool to_stdout = is_standard_stream(path);
#ifdef _WIN32
  std::FILE* file = to_stdout ? stdout : _wfopen(path.c_str(), L"wb");
#else
  // Opening cuts an existing file to length 0 at once, so a failure after this leaves it
  // incomplete.
  std::FILE* file = to_stdout ? stdout : std::fopen(path.c_str(), "wb");
#endif
  if (file == nullptr) {
    error = std::string("cannot be written: ") + std::strerror(errno);
    return false;
  }
  // Cleared so that an older error is not reported as this one's reason; if no call sets it, EIO
  // stands in.
  errno = 0;
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The flush comes first in the expression so that it runs even after a failed write. It pushes
  // buffered bytes to the system, where a full disk shows up.
  ok = std::fflush(file) == 0 && ok;
  // Saved before fclose, which may change errno.
  const int why = errno;
  if (!to_stdout) ok = std::fclose(file) == 0 && ok;
  if (!ok) error = std::string("cannot be written: ") + std::strerror(why != 0 ? why : EIO);
  return ok;
}

#ifdef _WIN32

namespace {

bool identity(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
  return handle != INVALID_HANDLE_VALUE && handle != nullptr &&
         GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) != 0;
}

bool standard_stream_is(DWORD which, const std::filesystem::path& path) {
  BY_HANDLE_FILE_INFORMATION stream {}, file {};
  if (!identity(GetStdHandle(which), stream)) return false;
  // Access 0 asks for the file's attributes only, and sharing everything avoids a clash with
  // handles already open on it, such as the standard stream itself.
  const HANDLE handle =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const bool known = identity(handle, file);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  return known && stream.dwVolumeSerialNumber == file.dwVolumeSerialNumber &&
         stream.nFileIndexHigh == file.nFileIndexHigh &&
         stream.nFileIndexLow == file.nFileIndexLow;
}

}  // namespace

bool standard_input_is(const std::filesystem::path& path) {
  return standard_stream_is(STD_INPUT_HANDLE, path);
}

bool standard_output_is(const std::filesystem::path& path) {
  return standard_stream_is(STD_OUTPUT_HANDLE, path);
}

#else

namespace {

bool standard_stream_is(int fd, const std::filesystem::path& path) {
  struct stat stream {}, file {};
  // stat follows symbolic links. Both numbers must agree, since an inode number is unique only
  // within its device.
  return ::fstat(fd, &stream) == 0 && ::stat(path.c_str(), &file) == 0 &&
         stream.st_dev == file.st_dev && stream.st_ino == file.st_ino;
}

}  // namespace

bool standard_input_is(const std::filesystem::path& path) {
  return standard_stream_is(STDIN_FILENO, path);
}

bool standard_output_is(const std::filesystem::path& path) {
  return standard_stream_is(STDOUT_FILENO, path);
}

#endif

std::string collapse_crlf(std::string_view bytes) {
  std::string text(bytes);
  // The copy is collapsed in place and cut to the length returned: "a\r\nb" goes from 4 bytes to
  // 3.
  text.resize(base::collapse_crlf(reinterpret_cast<unsigned char*>(text.data()), text.size()));
  return text;
}

}  // namespace host
