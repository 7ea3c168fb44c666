// Offset-value codes: how the merge orders keys mostly without reading them.
// Every run's head carries a code that says how its key differs from a base
// key no larger than it: at which offset it first differs, and the four bytes
// from there on, packed so that a smaller code means a smaller key. Two keys
// coded against the same base are ordered by their codes alone unless the
// codes are equal, and then only the bytes after those four are compared. The
// loser of a match is left coded against the winner, which is what the loser
// tree needs: the key that leaves the tree is the base of every loser on its
// path.
#pragma once

#include <bit>
#include <cstdint>

#include "catalogue/byte_order.h"

namespace catalogue::merge_codes {

using Code = uint64_t;

// A key equal to its base.
inline constexpr Code kEqualToBase = 0;
// A run with no head left: loses to every other.
inline constexpr Code kExhausted = UINT64_MAX;

inline constexpr uint64_t kMaxOffset = uint64_t{1} << 31;

// The code of a key that first differs from its base at `offset`, given the
// key's window there (its byte at the offset is larger than the base's, or
// the base has ended). A larger offset means closer to the base: a smaller
// key.
inline Code code(uint64_t offset, uint32_t window) noexcept {
  return (kMaxOffset - offset) << 32 | window;
}

inline uint64_t offset_of(Code c) noexcept { return kMaxOffset - (c >> 32); }

inline Code code_at(const unsigned char* key, uint64_t offset) noexcept {
  return code(offset, key_window<uint32_t>(key, static_cast<std::size_t>(offset)));
}

// The code of a key against the empty key, which is no larger than any.
inline Code code_against_empty(const unsigned char* key) noexcept {
  return ends_field(key[0]) ? kEqualToBase : code_at(key, 0);
}

// Codes `key` against `base`, the key of its run's previous head (that
// head's prefix maximum). False when `key` is smaller: it is then keyed by
// the base, and its code is that of a key equal to its base.
inline bool code_against(const unsigned char* key, const unsigned char* base, Code& out) noexcept {
  const uint64_t d = first_difference(key, base, 0);
  const bool key_ends = ends_field(key[d]);
  const bool base_ends = ends_field(base[d]);
  out = kEqualToBase;
  if (key_ends) return base_ends;  // equal keys, or a key smaller than its base
  if (!base_ends && key[d] < base[d]) return false;
  out = code_at(key, d);
  return true;
}

// Whether a match of two codes is decided by their offsets or the first byte
// of their windows, the smaller code winning; the loser's code then stands,
// as it differs from the winner where it differs from the base.
inline bool decided_by_codes(Code a, Code b) noexcept { return (a ^ b) >> 24 != 0; }

// Whether both keys equal the base: a tie, and both codes stand.
inline bool both_equal_to_base(Code a, Code b) noexcept { return (a | b) == 0; }

// Whether a match is neither decided by the codes nor a tie of two keys
// equal to the base: play() must settle it. One test, so that the compiler
// makes it one branch.
inline bool open_match(Code a, Code b) noexcept {
  return (((a ^ b) >> 24) | static_cast<uint64_t>((a | b) == 0)) == 0;
}

// A key in place, read from its text.
struct TextKey {
  const unsigned char* text;

  uint32_t window(uint64_t at) const noexcept {
    return key_window<uint32_t>(text, static_cast<std::size_t>(at));
  }
  uint64_t difference(const TextKey& other, uint64_t at) const noexcept {
    return first_difference(text, other.text, static_cast<std::size_t>(at));
  }
  int order(const TextKey& other, uint64_t d) const noexcept {
    return order_at(text, other.text, static_cast<std::size_t>(d));
  }
};

// The first bytes of a key, copied from its text (padding and all) while the
// text was in the cache: a match that the codes leave open reads them in
// place of the text where they reach.
inline constexpr std::size_t kHeadBytes = 24;
struct alignas(8) KeyHead {
  unsigned char bytes[kHeadBytes];
};

// A key in place with a copy of its first bytes: the same answers as
// TextKey, from the copy where it holds them.
struct HeadKey {
  const unsigned char* text;
  const KeyHead* head;

  uint32_t window(uint64_t at) const noexcept {
    const unsigned char* from = at + 4 <= kHeadBytes ? head->bytes : text;
    return key_window<uint32_t>(from, static_cast<std::size_t>(at));
  }
  uint64_t difference(const HeadKey& other, uint64_t at) const noexcept {
    for (; at + 8 <= kHeadBytes; at += 8) {
      const uint64_t x = base::load_little64(head->bytes + at);
      const uint64_t y = base::load_little64(other.head->bytes + at);
      const uint64_t stop = base::nonzero_bytes(x ^ y) | key_ends(x);
      if (stop != 0) return at + static_cast<uint64_t>(base::first_marked_byte(stop));
    }
    return first_difference(text, other.text, static_cast<std::size_t>(at));
  }
  int order(const HeadKey& other, uint64_t d) const noexcept {
    if (d < kHeadBytes) return order_at(head->bytes, other.head->bytes, static_cast<std::size_t>(d));
    return order_at(text, other.text, static_cast<std::size_t>(d));
  }
};

template <class Key>
inline Code code_at(const Key& key, uint64_t offset) noexcept {
  return code(offset, key.window(offset));
}

// Plays key a (code ca) against key b (code cb), both coded against the same
// base; on equal keys the one whose run comes first wins. Returns true when a
// wins, and leaves the loser coded against the winner. Key is TextKey or
// HeadKey.
template <class Key>
inline bool play(Code& ca, const Key& ka, Code& cb, const Key& kb, bool a_first) noexcept {
  const Code a = ca;
  const Code b = cb;
  // Different offsets: the loser differs from the winner where it differs
  // from the base, so its code stands.
  if ((a ^ b) >> 32 != 0) return a < b;
  if (a != b) {
    // Same offset, different windows: the loser now differs from the winner
    // at the first byte in which the windows differ.
    const bool a_wins = a < b;
    const int skip = std::countl_zero(static_cast<uint32_t>(a ^ b)) / 8;
    if (skip > 0) {
      const uint64_t at = offset_of(a) + static_cast<uint64_t>(skip);
      if (a_wins) {
        cb = code_at(kb, at);
      } else {
        ca = code_at(ka, at);
      }
    }
    return a_wins;
  }
  // Equal codes: both exhausted, both equal to the base, or equal keys
  // ending within the window - or the bytes after the window decide.
  if (a == kExhausted || a == kEqualToBase || (a & 0xff) == 0) {
    if (a != kExhausted) (a_first ? cb : ca) = kEqualToBase;
    return a_first;
  }
  const uint64_t d = ka.difference(kb, offset_of(a) + 4);
  const int order = ka.order(kb, d);
  if (order == 0) {  // equal keys: the earlier run first
    (a_first ? cb : ca) = kEqualToBase;
    return a_first;
  }
  if (order < 0) {
    cb = code_at(kb, d);
  } else {
    ca = code_at(ka, d);
  }
  return order < 0;
}

}  // namespace catalogue::merge_codes
