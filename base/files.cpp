#include "base/files.h"

#include <cstdio>
#include <cstring>

#include "base/alloc.h"
#include "base/crlf.h"

namespace base {
namespace {

// Size of an open file, or -1. The standard ftell returns a long, which is 32
// bits on Windows; use the 64-bit forms so that huge files are seen as huge.
std::int64_t file_size(std::FILE* file) noexcept {
#ifdef _WIN32
  if (_fseeki64(file, 0, SEEK_END) != 0) return -1;
  const std::int64_t size = _ftelli64(file);
  if (_fseeki64(file, 0, SEEK_SET) != 0) return -1;
#else
  if (fseeko(file, 0, SEEK_END) != 0) return -1;
  const std::int64_t size = ftello(file);
  if (fseeko(file, 0, SEEK_SET) != 0) return -1;
#endif
  return size;
}

}  // namespace

ReadStatus read_file(const char* path, std::uint64_t limit, std::size_t reserve,
                     bool accept_short, FileBytes& out) noexcept {
  out = FileBytes{};
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return ReadStatus::missing;
  const std::int64_t size = file_size(file);
  if (size < 0 || static_cast<std::uint64_t>(size) >= limit ||
      static_cast<std::uint64_t>(size) > SIZE_MAX - reserve) {
    std::fclose(file);
    return ReadStatus::too_large;
  }
  const auto bytes = static_cast<std::size_t>(size);
  auto* data = allocate_array<unsigned char>(bytes + reserve);
  if (data == nullptr) {
    std::fclose(file);
    return ReadStatus::no_memory;
  }
  const std::size_t got = bytes == 0 ? 0 : std::fread(data, 1, bytes, file);
  std::fclose(file);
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

OutputFile::OutputFile(const char* path) noexcept : file_(std::fopen(path, "wb")) {}

OutputFile::~OutputFile() {
  if (file_ != nullptr) std::fclose(static_cast<std::FILE*>(file_));
}

void OutputFile::write(std::span<const unsigned char> bytes) noexcept {
  if (file_ != nullptr && !bytes.empty())
    std::fwrite(bytes.data(), 1, bytes.size(), static_cast<std::FILE*>(file_));
}

}  // namespace base
