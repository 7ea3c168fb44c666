// The character table, and the fixed file names assembled from it. The
// library stores none of its fixed texts or names whole: each is built at run
// time, one table entry per position, into a buffer of the running call, and
// ended with the table's zero entry. Table, texts and names are generated at
// build time from the texts definition file.
#pragma once

#include <cstddef>

namespace texts {

extern const unsigned char kCharTable[];

inline constexpr std::size_t kBlobANameLength = 10;
inline constexpr std::size_t kBlobBNameLength = 11;
inline constexpr std::size_t kKeyFileNameLength = 11;

// Each writes its name and the terminating zero entry into `out`.
void build_blob_a_name(char (&out)[kBlobANameLength + 1]) noexcept;
void build_blob_b_name(char (&out)[kBlobBNameLength + 1]) noexcept;
void build_key_file_name(char (&out)[kKeyFileNameLength + 1]) noexcept;

}  // namespace texts
