#include "scramble/content_scrambler.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "base/simd.h"

namespace scramble {
namespace {

using namespace base::simd;

constexpr unsigned char kToggleBit = 0x10;

// Both directions work through the buffer in pieces of this size, applying
// the masks and the permutation to one piece after the other while it is in
// the cache: one trip through memory instead of two.
constexpr std::size_t kPiece = std::size_t{16} << 10;  // a multiple of 4

// dst[i] ^= src[i] for i < n.
void xor_bytes(unsigned char* dst, const unsigned char* src, std::size_t n) noexcept {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) store(dst + i, load(dst + i) ^ load(src + i));
  for (; i < n; ++i) dst[i] ^= src[i];
}

// dst[i] ^= bits for i < n.
void xor_constant(unsigned char* dst, unsigned char bits, std::size_t n) noexcept {
  const Bytes16 b = splat(bits);
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) store(dst + i, load(dst + i) ^ b);
  for (; i < n; ++i) dst[i] ^= bits;
}

// The two XOR masks of a buffer of n bytes and a key of k bytes, which are
// the same in both directions:
//  - block XOR: blocks starting at s = 0, k, 2k, ... while s < n - k, byte
//    s + i with key byte i; the block holding the last byte is never combined.
//    That covers positions 0 to xor_end - 1, xor_end the largest multiple of
//    k below n (0 when n <= k).
//  - toggle: every byte from position k on.
// Between k and xor_end both apply: there the key, toggled, is XORed from a
// pattern that repeats it, so that long runs go 16 bytes at a time.
class Masks {
 public:
  Masks(std::size_t n, const unsigned char* key, std::size_t k) noexcept
      : key_(key), k_(k), xor_end_(n > k ? (n - 1) / k * k : 0) {
    if (k_ <= kPatternBytes) {
      period_ = kPatternBytes / k_ * k_;
      for (std::size_t i = 0; i < period_ + kPatternTail; ++i)
        pattern_[i] = static_cast<unsigned char>(key_[i % k_] ^ kToggleBit);
    }
  }

  std::size_t xor_end() const noexcept { return xor_end_; }

  // Whether positions [from, to) lie where both masks apply and the pattern
  // serves, so that the fused loops below may run there.
  bool fused_over(std::size_t from, std::size_t to) const noexcept {
    return period_ != 0 && from >= k_ && to <= xor_end_;
  }

  // Masks and permutation of a scramble in one pass, for the groups from g on
  // while their input bytes (g + 1 to g + 16) lie between k and xor_end and
  // the groups end by `limit`: the input is loaded unmasked, masked in the
  // register, reversed and stored. Returns the group where it stopped.
  std::size_t scramble_fused(unsigned char* p, std::size_t g, std::size_t limit) const noexcept {
    std::size_t phase = (g + 1) % k_;
    for (; g + 16 <= limit && g + 17 <= xor_end_; g += 16) {
      store(p + g, reverse_groups_of_4(load(p + g + 1) ^ load(pattern_ + phase)));
      phase += 16;
      if (phase >= period_) phase -= period_;
    }
    return g;
  }

  // The inverse, right to left, for the groups below g while their output
  // bytes lie between k and xor_end and the groups start at `limit` or
  // later: group q's bytes are reversed into q + 1 to q + 4 and masked there.
  std::size_t unscramble_fused(unsigned char* p, std::size_t g, std::size_t limit) const noexcept {
    std::size_t phase = (g - 16 + 1) % k_;
    for (; g >= limit + 16 && g - 16 + 1 >= k_ && g + 1 <= xor_end_; g -= 16) {
      store(p + g - 15, reverse_groups_of_4(load(p + g - 16)) ^ load(pattern_ + phase));
      phase = phase >= 16 ? phase - 16 : phase + period_ - 16;
    }
    return g;
  }

  // Applies both masks to positions [from, to) of p.
  void apply(unsigned char* p, std::size_t from, std::size_t to) const noexcept {
    // Block 0: the key alone.
    const std::size_t first_end = std::min(to, std::min(k_, xor_end_));
    if (from < first_end) xor_bytes(p + from, key_ + from, first_end - from);
    // Later blocks, all but the last: the key and the toggle.
    const std::size_t both_begin = std::max(from, k_);
    const std::size_t both_end = std::min(to, xor_end_);
    if (both_begin < both_end) xor_key_toggled(p, both_begin, both_end);
    // The last block: the toggle alone.
    const std::size_t toggle_begin = std::max(from, std::max(k_, xor_end_));
    if (toggle_begin < to) xor_constant(p + toggle_begin, kToggleBit, to - toggle_begin);
  }

 private:
  void xor_key_toggled(unsigned char* p, std::size_t from, std::size_t to) const noexcept {
    std::size_t phase = from % k_;
    if (period_ == 0) {  // a long key: the key itself, then the toggle
      for (std::size_t at = from; at < to; phase = 0) {
        const std::size_t run = std::min(to - at, k_ - phase);
        xor_bytes(p + at, key_ + phase, run);
        at += run;
      }
      xor_constant(p + from, kToggleBit, to - from);
      return;
    }
    for (std::size_t at = from; at < to; phase = 0) {
      const std::size_t run = std::min(to - at, period_ - phase);
      xor_bytes(p + at, pattern_ + phase, run);
      at += run;
    }
  }

  const unsigned char* key_;
  std::size_t k_;
  std::size_t xor_end_;
  static constexpr std::size_t kPatternBytes = 256;
  static constexpr std::size_t kPatternTail = 16;  // a 16-byte load from below the period
  std::size_t period_ = 0;  // a multiple of k, or 0 when the key is too long
  unsigned char pattern_[kPatternBytes + kPatternTail];
};

// Rotate left by one, pair swap, group swap: inside each complete group of
// four the three steps reverse the group of the rotated buffer, so output
// 4q..4q+3 takes input 4q+4, 4q+3, 4q+2, 4q+1 (input n wraps to `first`, the
// byte of position 0). Input 4q was consumed by group q - 1, so the groups
// are written left to right in place. Groups [from, to) here; the bytes they
// read (up to position `to`) must be masked already.
void permute_groups(unsigned char* p, std::size_t from, std::size_t to, std::size_t n,
                    unsigned char first) noexcept {
  std::size_t g = from;
  for (; g + 16 <= to && g + 16 < n; g += 16) store(p + g, reverse_groups_of_4(load(p + g + 1)));
  for (; g < to; g += 4) {
    const unsigned char a = p[g + 1], b = p[g + 2], c = p[g + 3];
    p[g] = g + 4 < n ? p[g + 4] : first;
    p[g + 1] = c;
    p[g + 2] = b;
    p[g + 3] = a;
  }
}

// The n mod 4 tail bytes only see the rotation and, for a full pair, the
// pair swap.
void permute_tail(unsigned char* p, std::size_t n, unsigned char first) noexcept {
  const std::size_t groups_end = n - n % 4;
  switch (n % 4) {
    case 1:  // the last byte: the rotated-in first byte
      p[n - 1] = first;
      break;
    case 2:  // a pair of rotated bytes n - 1 and first: swapped back
      p[groups_end] = first;
      break;
    case 3:  // a pair (n - 2, n - 1 of the rotated buffer) and the odd last byte
      p[groups_end] = p[groups_end + 2];
      p[groups_end + 2] = first;
      break;
    default:
      break;
  }
}

// The inverse of permute_groups() for groups [from, to), right to left:
// group q writes positions 4q+1..4q+4 from 4q..4q+3 reversed, and position
// 4q+4 was read by group q + 1 already. The group whose 4q+4 is n gives the
// byte of position 0 instead, into `first`.
void unpermute_groups(unsigned char* p, std::size_t from, std::size_t to, std::size_t n,
                      unsigned char& first) noexcept {
  std::size_t g = to;
  while (g > from) {
    if (g - from >= 16 && g < n) {
      g -= 16;
      store(p + g + 1, reverse_groups_of_4(load(p + g)));
      continue;
    }
    g -= 4;
    const unsigned char a = p[g], b = p[g + 1], c = p[g + 3];
    p[g + 1] = c;
    p[g + 3] = b;
    if (g + 4 < n)
      p[g + 4] = a;
    else
      first = a;
  }
}

// The inverse of permute_tail(), done first; returns the byte that goes back
// to position 0, when the tail holds it.
unsigned char unpermute_tail(unsigned char* p, std::size_t n) noexcept {
  const std::size_t groups_end = n - n % 4;
  unsigned char first = 0;
  switch (n % 4) {
    case 1:
      first = p[n - 1];
      break;
    case 2:
      first = p[groups_end];
      break;
    case 3:
      first = p[groups_end + 2];
      p[groups_end + 2] = p[groups_end];
      break;
    default:
      break;
  }
  return first;
}

}  // namespace

void scramble(std::span<unsigned char> buf, std::span<const unsigned char> key) noexcept {
  if (buf.empty() || key.empty()) return;
  unsigned char* const p = buf.data();
  const std::size_t n = buf.size();
  const Masks masks(n, key.data(), key.size());
  // Masks first, permutation after, piece by piece; a piece's groups read one
  // byte past it, so the masks run one byte ahead.
  std::size_t masked = 0;
  const auto mask_to = [&](std::size_t to) {
    if (to > masked) masks.apply(p, masked, to);
    masked = std::max(masked, to);
  };
  mask_to(1);
  const unsigned char first = p[0];
  const std::size_t groups_end = n - n % 4;
  for (std::size_t g = 0; g < groups_end;) {
    // Where both masks apply, one pass does everything: the bytes from g + 1
    // on are still unmasked here.
    if (masked == g + 1 && masks.fused_over(g + 1, g + 17)) {
      g = masks.scramble_fused(p, g, groups_end);
      masked = g + 1;
      if (g >= groups_end) break;
    }
    const std::size_t end = std::min(groups_end, g + kPiece);
    mask_to(std::min(n, end + 1));
    permute_groups(p, g, end, n, first);
    g = end;
  }
  mask_to(n);
  permute_tail(p, n, first);
}

void unscramble(std::span<unsigned char> buf, std::span<const unsigned char> key) noexcept {
  if (buf.empty() || key.empty()) return;
  unsigned char* const p = buf.data();
  const std::size_t n = buf.size();
  const Masks masks(n, key.data(), key.size());
  // Permutation first, masks after, piece by piece from the end: once the
  // groups from g on are undone, positions g + 1 onwards hold their final
  // bytes and take the masks.
  const std::size_t groups_end = n - n % 4;
  unsigned char first = unpermute_tail(p, n);
  std::size_t unmasked_end = n;  // positions from here on are done
  for (std::size_t g = groups_end; g > 0;) {
    // Where both masks apply, one pass does everything; first finish what
    // lies above.
    if (g >= 16 && g < n && masks.fused_over(g - 15, g + 1)) {
      masks.apply(p, g + 1, unmasked_end);
      g = masks.unscramble_fused(p, g, 0);
      unmasked_end = g + 1;
      if (g == 0) break;
    }
    const std::size_t begin = g > kPiece ? g - kPiece : 0;
    unpermute_groups(p, begin, g, n, first);
    masks.apply(p, begin + 1, unmasked_end);
    unmasked_end = begin + 1;
    g = begin;
  }
  p[0] = first;
  masks.apply(p, 0, std::min(unmasked_end, n));
}

}  // namespace scramble
