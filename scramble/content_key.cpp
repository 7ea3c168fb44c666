#include "scramble/content_key.h"

#include <cstring>

#include "base/alloc.h"
#include "base/files.h"
#include "texts/char_table.h"

namespace scramble {
namespace {

// The longest first line that can still give a key: 19 key bytes, a CR and
// the LF. Reading one byte less than needed would make a 20-byte line look
// like a 19-byte key at the end of the file; so read exactly this much and
// judge from what arrived.
constexpr std::size_t kHeadBytes = kContentKeyMaxLength + 2;

// Length of the directory part of a path: up to and including its last
// folder separator ('/' on POSIX; '/' or a backslash on Windows); 0 when it
// has none (the current directory).
std::size_t directory_length(std::string_view path) noexcept {
  const std::size_t last = path.find_last_of(base::kFolderSeparators);
  return last == std::string_view::npos ? 0 : last + 1;
}

// Takes the first line of head[0..got) as the key, when it is one: 1 to 19
// bytes, no zero byte, ended by an LF (a CR right before it dropped) or by the
// end of the file. Without an LF the line is all `got` bytes: either the file
// ended there, or the line is at least kHeadBytes long and too long anyway.
void take_first_line(const unsigned char* head, std::size_t got, ContentKey& key) noexcept {
  std::size_t line = got;
  if (const auto* lf = static_cast<const unsigned char*>(std::memchr(head, '\n', got))) {
    line = static_cast<std::size_t>(lf - head);
    if (line > 0 && head[line - 1] == '\r') --line;
  }
  if (line < 1 || line > static_cast<std::size_t>(kContentKeyMaxLength)) return;
  if (std::memchr(head, '\0', line) != nullptr) return;
  std::memcpy(key.bytes, head, line);
  key.length = static_cast<int32_t>(line);
}

}  // namespace

bool load_content_key(std::string_view catalogue_path, ContentKey& key, KeyFile* file) noexcept {
  std::memset(key.bytes, 0, sizeof key.bytes);
  key.length = 0;

  const std::size_t dir = directory_length(catalogue_path);
  char name[texts::kKeyFileNameLength + 1];
  texts::build_key_file_name(name);
  char* path = base::allocate_array<char>(dir + sizeof name);
  if (path == nullptr) return false;
  if (dir > 0) std::memcpy(path, catalogue_path.data(), dir);
  std::memcpy(path + dir, name, sizeof name);

  // Only the head is read: the key file may be of any size, but must be a
  // regular file (anything else reads as missing: the empty key).
  unsigned char head[kHeadBytes];
  std::size_t got = 0;
  base::FileId read_file;
  const bool read = base::read_head(path, head, got, &read_file,
                                    file != nullptr ? &file->open : nullptr) == base::ReadStatus::ok;
  if (file != nullptr) {
    base::release(file->path);
    file->path = path;
    file->read = read_file;
  } else {
    base::release(path);
  }
  if (read) take_first_line(head, got, key);
  // The key's bytes are secret: leave no copy on the stack.
  volatile unsigned char* wipe = head;
  for (std::size_t i = 0; i < sizeof head; ++i) wipe[i] = 0;
  return true;
}

}  // namespace scramble
