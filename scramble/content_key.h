// ContentKey: the key with which the library unscrambles, and its key file.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/alloc.h"
#include "base/files.h"

namespace scramble {

inline constexpr int kContentKeySlot = 20;      // key bytes plus one zero byte
inline constexpr int kContentKeyMaxLength = 19;

struct ContentKey {
  unsigned char bytes[kContentKeySlot];
  int32_t length;

  std::span<const unsigned char> view() const noexcept {
    return {bytes, static_cast<std::size_t>(length)};
  }
};

// The key file that load_content_key() looked for: its path, made for the
// call, and the file that was read there.
struct KeyFile {
  char* path = nullptr;  // zero-terminated, from base::allocate; null when it could not be made
  base::FileId read;     // the file opened and read (its own identity); the default when none
  base::FileHold open;   // that file, kept open while this lives: its identity stays its own

  KeyFile() = default;
  ~KeyFile() { base::release(path); }
  KeyFile(const KeyFile&) = delete;
  KeyFile& operator=(const KeyFile&) = delete;
};

// Replaces `key` with the first line of the key file in the directory of
// `catalogue_path` (the path up to its last folder separator: '/' on POSIX,
// where a backslash is a file name's byte like any other; '/' or a backslash
// on Windows; without one, the current directory). The path holds no zero
// byte: the C skin cuts every path at its first one. The line ends at the
// first LF, a CR right before it is dropped; 1 to 19 bytes without a zero
// byte become the key. A missing file, an empty, longer or zero-holding line
// gives the empty key, never a truncated one. The old key bytes are wiped
// either way. Returns false, with the empty key, when the key file's path
// cannot be made (no memory). `*file`, when given, receives the path and
// what was read there.
bool load_content_key(std::string_view catalogue_path, ContentKey& key,
                      KeyFile* file = nullptr) noexcept;

}  // namespace scramble
