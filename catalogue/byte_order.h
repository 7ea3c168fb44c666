// Byte-wise order: texts compared byte by byte as unsigned values, a text that
// ends first being the smaller. Every ordering and equality test of texts in
// the library uses it: std::string_view's comparison is exactly this order
// (its character traits compare as unsigned char), and keys are compared in
// place with the functions below, which the merge, its offset-value codes and
// the dictionary's binary search all build on.
//
// A key in place ends as ends_field() says: a field of the catalogue text at
// a zero byte (a former TAB) or at the LF that ends its line, a key of the
// dictionary text at a zero byte. The functions read whole words, up to
// kKeyReadPast - 1 bytes past a key's end; the zero padding after each text
// (state.h) keeps every such read inside it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "base/bits.h"

namespace catalogue {

constexpr bool ends_field(unsigned char c) noexcept { return c == 0 || c == '\n'; }

// Zero bytes a text must hold after its last byte for the reads below.
inline constexpr std::size_t kKeyReadPast = 8;

// The top bit of each byte of `word` (little-endian) that ends a key.
template <class Word>
constexpr Word key_ends(Word word) noexcept {
  return base::zero_bytes(word) | base::bytes_equal_to(word, '\n');
}

// The first offset from `at` on at which keys a and b differ or a ends; they
// agree on [at, result). Eight bytes at a time.
inline std::size_t first_difference(const unsigned char* a, const unsigned char* b,
                                    std::size_t at) noexcept {
  for (;; at += 8) {
    const uint64_t x = base::load_little64(a + at);
    const uint64_t y = base::load_little64(b + at);
    const uint64_t stop = base::nonzero_bytes(x ^ y) | key_ends(x);
    if (stop != 0) return at + static_cast<std::size_t>(base::first_marked_byte(stop));
  }
}

// The order of keys a and b that agree before offset d, where d is what
// first_difference() gave: -1 when a is the smaller, 0 when they are equal,
// 1 when a is the greater.
inline int order_at(const unsigned char* a, const unsigned char* b, std::size_t d) noexcept {
  const bool a_ends = ends_field(a[d]);
  const bool b_ends = ends_field(b[d]);
  if (a_ends || b_ends) return a_ends == b_ends ? 0 : (a_ends ? -1 : 1);
  return a[d] < b[d] ? -1 : 1;
}

// Compares keys a and b in place: -1, 0 or 1.
inline int compare_keys(const unsigned char* a, const unsigned char* b) noexcept {
  return order_at(a, b, first_difference(a, b, 0));
}

// The sizeof(Word) bytes of `key` from offset `at` on as a number that orders
// as they do (big-endian), the bytes from the key's end on as zero: two keys
// that agree before `at` order as their windows do unless the windows are
// equal. A window whose lowest byte is zero holds the key's end.
template <class Word>
inline Word key_window(const unsigned char* key, std::size_t at) noexcept {
  Word v = base::load_little<Word>(key + at);
  if (const Word ends = key_ends(v); ends != 0) v &= (Word{1} << (std::countr_zero(ends) & ~7)) - 1;
  return base::byteswap(v);
}

}  // namespace catalogue
