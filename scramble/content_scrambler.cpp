#include "scramble/content_scrambler.h"

#include <cstddef>

namespace scramble {
namespace {

constexpr unsigned char kToggleBit = 0x10;

// The block XOR and the bit toggle in one pass. Both are XORs at positions of
// the unpermuted buffer, so the same pass serves both directions.
//  - block XOR: blocks starting at s = 0, k, 2k, ... while s < n - k, byte
//    s + i with key byte i; the block holding the last byte is never combined.
//  - toggle: every byte from position k on.
void apply_masks(unsigned char* p, std::size_t n, const unsigned char* key,
                 std::size_t k) noexcept {
  std::size_t s = 0;
  for (; s + k < n; s += k) {
    const unsigned char toggle = s == 0 ? 0 : kToggleBit;
    for (std::size_t i = 0; i < k; ++i) p[s + i] ^= key[i] ^ toggle;
  }
  // s is now the start of the block holding the last byte; with n <= k it is
  // 0 and the toggle starts at k, past the end.
  for (std::size_t i = s == 0 ? k : s; i < n; ++i) p[i] ^= kToggleBit;
}

// Rotate left by one, pair swap, group swap, in one pass. Inside each complete
// group of four the three steps reverse the group of the rotated buffer, so
// output 4q..4q+3 takes input 4q+4, 4q+3, 4q+2, 4q+1 (input n wraps to 0).
// Input 4q was consumed by group q - 1 (input 0 is saved first), so the groups
// can be written left to right in place. The n mod 4 tail bytes only see the
// rotation and, for a full pair, the pair swap.
void permute(unsigned char* p, std::size_t n) noexcept {
  const unsigned char first = p[0];
  const std::size_t groups_end = n - n % 4;
  for (std::size_t g = 0; g < groups_end; g += 4) {
    const unsigned char a = p[g + 1], b = p[g + 2], c = p[g + 3];
    p[g] = g + 4 < n ? p[g + 4] : first;
    p[g + 1] = c;
    p[g + 2] = b;
    p[g + 3] = a;
  }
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

// The inverse of permute(), in one pass: the tail first, then the groups from
// right to left (group q writes input positions 4q+1..4q+4, and 4q+4 was read
// by group q + 1 already), and input 0 last.
void unpermute(unsigned char* p, std::size_t n) noexcept {
  const std::size_t groups_end = n - n % 4;
  unsigned char first = 0;  // the byte that goes back to position 0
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
  for (std::size_t g = groups_end; g != 0;) {
    g -= 4;
    const unsigned char a = p[g], b = p[g + 1], c = p[g + 3];
    p[g + 1] = c;
    p[g + 3] = b;
    if (g + 4 < n)
      p[g + 4] = a;
    else
      first = a;
  }
  p[0] = first;
}

}  // namespace

void scramble(std::span<unsigned char> buf, std::span<const unsigned char> key) noexcept {
  if (buf.empty() || key.empty()) return;
  apply_masks(buf.data(), buf.size(), key.data(), key.size());
  permute(buf.data(), buf.size());
}

void unscramble(std::span<unsigned char> buf, std::span<const unsigned char> key) noexcept {
  if (buf.empty() || key.empty()) return;
  unpermute(buf.data(), buf.size());
  apply_masks(buf.data(), buf.size(), key.data(), key.size());
}

}  // namespace scramble
