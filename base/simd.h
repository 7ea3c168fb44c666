// The library's 16-byte vector primitives, the one place that knows how they
// are done. Where the target has SSE2 (every x86-64) each is one or two SSE2
// instructions; without SSE2, or in a build with CORE_NO_SIMD defined, each
// works on two 64-bit words, eight lanes at a time in ordinary registers, with
// exactly the same result. Callers write a single code path in these terms, so
// both builds run the same steps and read the same bytes. The compiler's
// vector macros are tested here and nowhere else (its builtins: bits.h).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(CORE_NO_SIMD)
#include <emmintrin.h>

namespace base::simd {

// Sixteen bytes, "lanes" 0 to 15 in memory order.
struct Bytes16 {
  __m128i v;
};

// 16 bytes from p, which need no alignment.
inline Bytes16 load(const unsigned char* p) noexcept {
  return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))};
}

// Stores 16 bytes at p, which needs no alignment.
inline void store(unsigned char* p, Bytes16 a) noexcept {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a.v);
}

// Stores 16 bytes at p, a multiple of 16, past the cache: for output that is
// not read again soon. Call stream_fence() after the last one.
inline void stream(unsigned char* p, Bytes16 a) noexcept {
  _mm_stream_si128(reinterpret_cast<__m128i*>(p), a.v);
}

// Orders the stream() stores before every later store.
inline void stream_fence() noexcept { _mm_sfence(); }

// Every lane `byte`.
inline Bytes16 splat(unsigned char byte) noexcept {
  return {_mm_set1_epi8(static_cast<char>(byte))};
}

// 0xFF in each lane where a and b hold the same byte, 0 elsewhere.
inline Bytes16 equal(Bytes16 a, Bytes16 b) noexcept { return {_mm_cmpeq_epi8(a.v, b.v)}; }

inline Bytes16 operator&(Bytes16 a, Bytes16 b) noexcept { return {_mm_and_si128(a.v, b.v)}; }
inline Bytes16 operator|(Bytes16 a, Bytes16 b) noexcept { return {_mm_or_si128(a.v, b.v)}; }
inline Bytes16 operator^(Bytes16 a, Bytes16 b) noexcept { return {_mm_xor_si128(a.v, b.v)}; }

// a & ~b: a with the bits of b cleared.
inline Bytes16 and_not(Bytes16 a, Bytes16 b) noexcept { return {_mm_andnot_si128(b.v, a.v)}; }

// Bit i set where lane i has its top bit set: after equal(), the lanes that
// matched.
inline uint32_t movemask(Bytes16 a) noexcept {
  return static_cast<uint32_t>(_mm_movemask_epi8(a.v));
}

// Each group of four lanes reversed: a b c d becomes d c b a.
inline Bytes16 reverse_groups_of_4(Bytes16 a) noexcept {
  const __m128i pairs_swapped = _mm_or_si128(_mm_slli_epi16(a.v, 8), _mm_srli_epi16(a.v, 8));
  return {_mm_shufflehi_epi16(_mm_shufflelo_epi16(pairs_swapped, 0xB1), 0xB1)};
}

}  // namespace base::simd

#else  // the same primitives on two 64-bit words, eight lanes in each

#include "base/bits.h"

namespace base::simd {

struct Bytes16 {
  uint64_t word[2];  // lane i is byte i % 8 of word i / 8, counted from the low end
};

namespace detail {

inline constexpr uint64_t kTop = repeat_byte<uint64_t>(0x80);  // each lane's top bit

// Lane order as in memory whatever the byte order of the words.
inline uint64_t lanes_in_order(uint64_t word) noexcept {
  if constexpr (std::endian::native == std::endian::big) return byteswap(word);
  return word;
}

// 0xFF in each lane of `word` that is zero.
inline uint64_t zero_lanes(uint64_t x) noexcept { return (zero_bytes(x) >> 7) * 0xFF; }

// Bit i set where lane i of `word` has its top bit set: the top bits moved
// together into the word's highest byte by one multiplication, which adds
// shifted copies that never overlap.
inline uint32_t top_bits(uint64_t word) noexcept {
  return static_cast<uint32_t>(((word & kTop) >> 7) * 0x0102040810204080ull >> 56);
}

// Each group of four lanes of `word` reversed: a b c d becomes d c b a.
inline uint64_t reverse_4s(uint64_t x) noexcept {
  x = (x >> 8 & 0x00FF00FF00FF00FFull) | (x & 0x00FF00FF00FF00FFull) << 8;
  return (x >> 16 & 0x0000FFFF0000FFFFull) | (x & 0x0000FFFF0000FFFFull) << 16;
}

}  // namespace detail

inline Bytes16 load(const unsigned char* p) noexcept {
  Bytes16 a;
  std::memcpy(a.word, p, 16);
  a.word[0] = detail::lanes_in_order(a.word[0]);
  a.word[1] = detail::lanes_in_order(a.word[1]);
  return a;
}

inline void store(unsigned char* p, Bytes16 a) noexcept {
  const uint64_t word[2] = {detail::lanes_in_order(a.word[0]), detail::lanes_in_order(a.word[1])};
  std::memcpy(p, word, 16);
}

inline void stream(unsigned char* p, Bytes16 a) noexcept { store(p, a); }

inline void stream_fence() noexcept {}

inline Bytes16 splat(unsigned char byte) noexcept {
  const uint64_t word = 0x0101010101010101ull * byte;
  return {{word, word}};
}

inline Bytes16 equal(Bytes16 a, Bytes16 b) noexcept {
  return {{detail::zero_lanes(a.word[0] ^ b.word[0]), detail::zero_lanes(a.word[1] ^ b.word[1])}};
}

inline Bytes16 operator&(Bytes16 a, Bytes16 b) noexcept {
  return {{a.word[0] & b.word[0], a.word[1] & b.word[1]}};
}
inline Bytes16 operator|(Bytes16 a, Bytes16 b) noexcept {
  return {{a.word[0] | b.word[0], a.word[1] | b.word[1]}};
}
inline Bytes16 operator^(Bytes16 a, Bytes16 b) noexcept {
  return {{a.word[0] ^ b.word[0], a.word[1] ^ b.word[1]}};
}

inline Bytes16 and_not(Bytes16 a, Bytes16 b) noexcept {
  return {{a.word[0] & ~b.word[0], a.word[1] & ~b.word[1]}};
}

inline uint32_t movemask(Bytes16 a) noexcept {
  return detail::top_bits(a.word[0]) | detail::top_bits(a.word[1]) << 8;
}

inline Bytes16 reverse_groups_of_4(Bytes16 a) noexcept {
  return {{detail::reverse_4s(a.word[0]), detail::reverse_4s(a.word[1])}};
}

}  // namespace base::simd

#endif
