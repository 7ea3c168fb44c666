// The file layer on Windows: the C runtime's streams and its 64-bit stat,
// seek and tell.
#include <cstdio>

#include <sys/stat.h>

#include "base/files.h"
#include "base/files_platform.h"

namespace base {
namespace platform {
namespace {

std::FILE* stream(std::intptr_t handle) noexcept { return reinterpret_cast<std::FILE*>(handle); }

}  // namespace

// Windows has no FIFO that a path names; a device or a directory is refused
// by its kind.
InputFile::InputFile(const char* path) noexcept {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return;
  struct _stat64 st;
  if (_fstat64(_fileno(file), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
    std::fclose(file);
    return;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
}

InputFile::~InputFile() {
  if (handle_ != kNone) std::fclose(stream(handle_));
}

// The C runtime's long is 32 bits, also in 64-bit programs: its 64-bit seek
// and tell see huge files as huge.
std::int64_t InputFile::size() noexcept {
  std::FILE* file = stream(handle_);
  if (_fseeki64(file, 0, SEEK_END) != 0) return -1;
  const std::int64_t size = _ftelli64(file);
  if (_fseeki64(file, 0, SEEK_SET) != 0) return -1;
  return size;
}

std::size_t InputFile::read(unsigned char* into, std::size_t n) noexcept {
  return n == 0 ? 0 : std::fread(into, 1, n, stream(handle_));
}

WrittenFile identify(std::FILE* file) noexcept {
  struct _stat64 st;
  if (_fstat64(_fileno(file), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) return {};
  return {true, 0, 0};  // the C runtime gives no file number here; the kind must do
}

}  // namespace platform

void remove_written(const char* path, const WrittenFile& file) noexcept {
  if (!file.regular) return;
  struct _stat64 st;
  if (_stat64(path, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) return;
  std::remove(path);
}

}  // namespace base
