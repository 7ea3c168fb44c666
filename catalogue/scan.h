// Block scans of the catalogue text: bitmaps of byte classes over 64 bytes at
// once, and a substring search, in 16-byte steps (base/simd.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "base/simd.h"

namespace catalogue::scan {

// Bit i set where p[i] ends a field (a zero byte or an LF), for the 64 bytes
// at p.
inline uint64_t field_end_mask(const unsigned char* p) noexcept {
  using namespace base::simd;
  const Bytes16 zero = splat(0);
  const Bytes16 lf = splat('\n');
  uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    const Bytes16 v = load(p + 16 * i);
    mask |= uint64_t{movemask(equal(v, zero) | equal(v, lf))} << (16 * i);
  }
  return mask;
}

// How often each byte value occurs in a sample of a text; the searches test
// a needle's two rarest bytes first.
using ByteCounts = uint32_t[256];

// A needle for find_padded(): its bytes and the positions of its two rarest
// bytes, worked out once per search - by `counts` when given, else by a fixed
// guess of what is common in catalogue text. A needle longer than 16 bytes
// also carries its critical factorisation (below), worked out in its own
// bytes with no memory of its own.
struct Needle {
  explicit Needle(std::string_view text, const ByteCounts* counts = nullptr) noexcept;
  const unsigned char* bytes;
  std::size_t size;
  std::size_t rare = 0;   // position of the rarest byte
  std::size_t other = 0;  // position of the next rarest, another position
  unsigned char head[16] = {};  // the first 16 bytes, zero after the end
  // Needles of more than 16 bytes: bytes[0..split) and bytes[split..size)
  // are a critical factorisation; `shift` is how far a full match of the
  // right part followed by a mismatch of the left part moves the search: the
  // needle's period when `periodic` (the left part recurs one period on),
  // else more than the longer part.
  std::size_t split = 0;
  std::size_t shift = 0;
  bool periodic = false;
};

// First occurrence of the needle in [from, to), or nullptr; `from` for an
// empty needle. The buffer must be readable up to kFindOverread bytes past
// `to` (the catalogue text and its padding): the search reads in 32-byte
// blocks with no byte-by-byte tail, which makes short ranges such as single
// fields cheap, and compares needles of up to 16 bytes in one step. What lies
// past `to` is never reported.
//
// Its time is linear in the bytes it passes, whatever the needle and the
// text. Candidates are the starts where the two rarest bytes and the first 16
// bytes are in place; a needle of up to 16 bytes is then compared in one
// step; a longer one by the two-way method, which compares the right part of
// the factorisation from its start and then the left part, and moves on by
// at least as many bytes as it compared: its comparisons add up to at most
// twice the bytes it passes. (A run of one letter a little shorter than the
// needle costs a comparison per byte, 16 bytes at a time, where comparing
// the whole needle at every start cost one per byte and start.)
inline constexpr std::size_t kFindOverread = 32;
const unsigned char* find_padded(const unsigned char* from, const unsigned char* to,
                                 const Needle& needle) noexcept;

// Counts the bytes of an even sample of text[0..size) into `counts`.
void count_bytes(const unsigned char* text, std::size_t size, ByteCounts& counts) noexcept;

}  // namespace catalogue::scan
