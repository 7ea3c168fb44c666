// The fixed file names. Like the fixed texts, each is built at run time from
// the character table (texts/fixed_texts.cpp), one table entry per position,
// into a buffer of the running call, and ended with the table's zero entry.
#pragma once

#include <cstddef>
#include <string_view>

#include "texts/definitions.h"

namespace texts {

inline constexpr std::size_t kBlobANameLength = sizeof CORE_BLOB_A_NAME - 1;
inline constexpr std::size_t kBlobBNameLength = sizeof CORE_BLOB_B_NAME - 1;
inline constexpr std::size_t kKeyFileNameLength = sizeof CORE_KEY_FILE_NAME - 1;

// The character table's entries, in their order.
std::string_view character_table() noexcept;

// Each writes its name and the terminating zero entry into `out`.
void build_blob_a_name(char (&out)[kBlobANameLength + 1]) noexcept;
void build_blob_b_name(char (&out)[kBlobBNameLength + 1]) noexcept;
void build_key_file_name(char (&out)[kKeyFileNameLength + 1]) noexcept;

}  // namespace texts
