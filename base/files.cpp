// The file layer's platform-independent half: whole-file and head reads on
// top of the platform's InputFile.
#include "base/files.h"

#include <cstring>

#include "base/alloc.h"
#include "base/crlf.h"
#include "base/files_platform.h"

namespace base {

using platform::InputFile;

namespace {

// What every whole-file read does first: open the file, tell its identity,
// judge its size against the limit and the reserve, and take a buffer for its
// bytes and the reserve, filled ahead. `out` and `read` are emptied first, so
// that a failure leaves nothing behind.
ReadStatus open_whole(InputFile& file, std::uint64_t limit, std::size_t reserve,
                      FileBytes& out, FileId* read, unsigned char*& data,
                      std::size_t& bytes) noexcept {
  out = FileBytes{};
  if (read != nullptr) *read = FileId{};
  if (!file.is_open()) return ReadStatus::missing;
  if (read != nullptr) *read = file.id();
  const std::int64_t size = file.size();
  if (size < 0 || static_cast<std::uint64_t>(size) >= limit ||
      static_cast<std::uint64_t>(size) > SIZE_MAX - reserve)
    return ReadStatus::too_large;
  bytes = static_cast<std::size_t>(size);
  data = allocate_filled_array<unsigned char>(bytes + reserve);
  return data == nullptr ? ReadStatus::no_memory : ReadStatus::ok;
}

// Reads nothing of its own: read_text_file() without a reader.
class NoReader final : public TextReader {
 public:
  bool begin(std::size_t) noexcept override { return true; }
  void take(unsigned char*, std::size_t, std::size_t) noexcept override {}
};

}  // namespace

ReadStatus read_file(const char* path, std::uint64_t limit, std::size_t reserve,
                     bool accept_short, FileBytes& out, FileId* read) noexcept {
  InputFile file(path);
  unsigned char* data = nullptr;
  std::size_t bytes = 0;
  const ReadStatus opened = open_whole(file, limit, reserve, out, read, data, bytes);
  if (opened != ReadStatus::ok) return opened;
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
  NoReader none;
  return read_text_file(path, limit, reserve, out, read, none);
}

// The file is read piece by piece into the buffer right after the text made
// so far: CR LF pairs only shrink the text, so the next piece always fits
// where the file's bytes would have gone. Each piece is collapsed from the
// first byte not yet final (a CR left waiting at the previous piece's end).
// At most `size` bytes are read, the size judged at the open: a file that
// grows meanwhile is read as it was, one that shrinks (or a read that fails)
// keeps what arrived.
ReadStatus read_text_file(const char* path, std::uint64_t limit, std::size_t reserve,
                          FileBytes& out, FileId* read, TextReader& reader,
                          FileHold* hold) noexcept {
  InputFile file(path);
  unsigned char* data = nullptr;
  std::size_t bytes = 0;
  const ReadStatus opened = open_whole(file, limit, reserve, out, read, data, bytes);
  if (opened != ReadStatus::ok) return opened;
  if (!reader.begin(bytes)) {
    release(data);
    return ReadStatus::no_memory;
  }
  std::size_t asked = 0;  // file bytes read
  std::size_t made = 0;   // text bytes in the buffer, the waiting CR included
  std::size_t handed = 0;  // text bytes handed over
  while (asked < bytes) {
    const std::size_t want = bytes - asked < kTextPiece ? bytes - asked : kTextPiece;
    const std::size_t got = file.read(data + made, want);
    asked += got;
    made = handed + collapse_crlf(data + handed, made + got - handed);
    const bool more = got == want && asked < bytes;
    const std::size_t now_final = more && data[made - 1] == '\r' ? made - 1 : made;
    if (now_final > handed) reader.take(data, handed, now_final);
    handed = now_final;
    if (!more) break;
  }
  std::memset(data + made, 0, bytes - made + reserve);
  out.data = data;
  out.size = made;
  if (hold != nullptr) file.hand_to(*hold);
  return ReadStatus::ok;
}

ReadStatus read_head(const char* path, std::span<unsigned char> head, std::size_t& got,
                     FileId* read, FileHold* hold) noexcept {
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
  if (hold != nullptr) file.hand_to(*hold);
  return got == want ? ReadStatus::ok : ReadStatus::short_read;
}

}  // namespace base
