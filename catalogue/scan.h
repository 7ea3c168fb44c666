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
// guess of what is common in catalogue text.
struct Needle {
  explicit Needle(std::string_view text, const ByteCounts* counts = nullptr) noexcept;
  const unsigned char* bytes;
  std::size_t size;
  std::size_t rare = 0;   // position of the rarest byte
  std::size_t other = 0;  // position of the next rarest, another position
  unsigned char head[16] = {};  // the first 16 bytes, zero after the end
};

// First occurrence of the needle in [from, to), or nullptr; `from` for an
// empty needle. The buffer must be readable up to kFindOverread bytes past
// `to` (the catalogue text and its padding): the search reads in 32-byte
// blocks with no byte-by-byte tail, which makes short ranges such as single
// fields cheap, and compares needles of up to 16 bytes in one step. What lies
// past `to` is never reported.
inline constexpr std::size_t kFindOverread = 32;
const unsigned char* find_padded(const unsigned char* from, const unsigned char* to,
                                 const Needle& needle) noexcept;

// Counts the bytes of an even sample of text[0..size) into `counts`.
void count_bytes(const unsigned char* text, std::size_t size, ByteCounts& counts) noexcept;

}  // namespace catalogue::scan
