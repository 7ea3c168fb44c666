// ContentKey: the key with which the library unscrambles, and its key file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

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

// Replaces `key` with the first line of the key file in the directory of
// `catalogue_path` (the path up to its last folder separator: '/' on POSIX,
// where a backslash is a file name's byte like any other; '/' or a backslash
// on Windows; without one, the current directory). The path holds no zero byte: the C skin cuts every path
// at its first one. The line ends at the first LF, a CR right before it is
// dropped; 1 to 19 bytes without a zero byte become the key. A missing file,
// an empty, longer or zero-holding line gives the empty key, never a truncated
// one. The old key bytes are wiped either way. Returns what the key file's
// path reaches (base::file_id; the default when nothing is there), or nothing
// when the path cannot be made (no memory) and the key file cannot be told.
std::optional<base::FileId> load_content_key(std::string_view catalogue_path,
                                             ContentKey& key) noexcept;

}  // namespace scramble
