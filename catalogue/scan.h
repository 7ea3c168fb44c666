// Block scans of the catalogue text: bitmaps of byte classes over 64 bytes at
// once, and a substring search. SSE2 where the target has it (every x86-64),
// plain loops elsewhere; both give the same answers.
#pragma once

#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace catalogue::scan {

#if defined(__SSE2__)
// Bit i set where p[i] ends a field (a zero byte or an LF), for the 64 bytes
// at p.
inline uint64_t field_end_mask(const unsigned char* p) noexcept {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lf = _mm_set1_epi8('\n');
  uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(v, zero), _mm_cmpeq_epi8(v, lf));
    mask |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(ends))) << (16 * i);
  }
  return mask;
}
#endif

// How often each byte value occurs in a sample of a text; the searches test
// a needle's two rarest bytes first.
using ByteCounts = uint32_t[256];

// A needle for find(): its bytes and the positions of its two rarest bytes,
// worked out once per search - by `counts` when given, else by a fixed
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
// empty needle. Reads nothing outside [from, to).
const unsigned char* find(const unsigned char* from, const unsigned char* to,
                          const Needle& needle) noexcept;

// The same in a buffer that may be read up to kFindOverread bytes past `to`
// (the catalogue text and its padding): no byte-by-byte tail, which makes
// short ranges such as single fields cheap, and short needles compared in
// one step.
inline constexpr std::size_t kFindOverread = 32;
const unsigned char* find_padded(const unsigned char* from, const unsigned char* to,
                                 const Needle& needle) noexcept;

// Counts the bytes of an even sample of text[0..size) into `counts`.
void count_bytes(const unsigned char* text, std::size_t size, ByteCounts& counts) noexcept;

}  // namespace catalogue::scan
