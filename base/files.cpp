// The file layer's platform-independent half: whole-file and head reads on
// top of the platform's InputFile.
#include "base/files.h"

#include <cstring>

#include "base/alloc.h"
#include "base/crlf.h"
#include "base/files_platform.h"

namespace base {

using platform::InputFile;

ReadStatus read_file(const char* path, std::uint64_t limit, std::size_t reserve,
                     bool accept_short, FileBytes& out, FileId* read) noexcept {
  out = FileBytes{};
  if (read != nullptr) *read = FileId{};
  InputFile file(path);
  if (!file.is_open()) return ReadStatus::missing;
  if (read != nullptr) *read = file.id();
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
                          FileBytes& out, FileId* read) noexcept {
  const ReadStatus status = read_file(path, limit, reserve, /*accept_short=*/true, out, read);
  if (status != ReadStatus::ok) return status;
  const std::size_t size = collapse_crlf(out.data, out.size);
  std::memset(out.data + size, 0, out.size - size);
  out.size = size;
  return ReadStatus::ok;
}

ReadStatus read_head(const char* path, std::span<unsigned char> head, std::size_t& got,
                     FileId* read) noexcept {
  got = 0;
  if (read != nullptr) *read = FileId{};
  InputFile file(path);
  if (!file.is_open()) return ReadStatus::missing;
  if (read != nullptr) *read = file.id();
  const std::int64_t size = file.size();
  if (size < 0) return ReadStatus::too_large;
  const std::size_t want =
      static_cast<std::uint64_t>(size) < head.size() ? static_cast<std::size_t>(size) : head.size();
  got = file.read(head.data(), want);
  return got == want ? ReadStatus::ok : ReadStatus::short_read;
}

}  // namespace base
