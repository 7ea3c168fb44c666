// The machine's tricks, the one place that knows how they are done: loads of
// 4 and 8 bytes, byte order, prefetch, and the bit tricks that treat a word as
// a row of bytes. Each has a portable form; a compiler that offers a builtin
// gets it here, except in a build with CORE_NO_SIMD defined, which runs the
// portable forms everywhere (as it does the vector primitives of simd.h).
// The code above this header names no compiler builtin.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if (defined(__GNUC__) || defined(__clang__)) && !defined(CORE_NO_SIMD)
#define CORE_BITS_BUILTINS 1
#else
#define CORE_BITS_BUILTINS 0
#endif

namespace base {

// ---- Byte order ---------------------------------------------------------

inline uint32_t byteswap(uint32_t v) noexcept {
#if CORE_BITS_BUILTINS
  return __builtin_bswap32(v);
#else
  return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
#endif
}

inline uint64_t byteswap(uint64_t v) noexcept {
#if CORE_BITS_BUILTINS
  return __builtin_bswap64(v);
#else
  return uint64_t{byteswap(static_cast<uint32_t>(v))} << 32 | byteswap(static_cast<uint32_t>(v >> 32));
#endif
}

// ---- Loads ----------------------------------------------------------------

// The Word-sized bytes at p, which need no alignment, in little-endian order:
// the byte at p is the lowest of the result, the byte at p + 1 the next.
template <class Word>
inline Word load_little(const unsigned char* p) noexcept {
  static_assert(std::is_same_v<Word, uint32_t> || std::is_same_v<Word, uint64_t>);
  Word v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = byteswap(v);
  return v;
}

inline uint32_t load_little32(const unsigned char* p) noexcept { return load_little<uint32_t>(p); }
inline uint64_t load_little64(const unsigned char* p) noexcept { return load_little<uint64_t>(p); }

// ---- A word as a row of bytes ---------------------------------------------

// `byte` in every byte of a Word.
template <class Word>
constexpr Word repeat_byte(unsigned char byte) noexcept {
  return static_cast<Word>(~Word{0} / 0xff * byte);
}

// The top bit of each byte of v that is not zero, exactly (no false bits
// from borrows). (v & low7) + low7 sets a byte's top bit where its low seven
// bits are not all zero and never carries into the next byte; v's own top
// bits give the rest.
template <class Word>
constexpr Word nonzero_bytes(Word v) noexcept {
  constexpr Word kLow7 = repeat_byte<Word>(0x7f);
  return (((v & kLow7) + kLow7) | v) & repeat_byte<Word>(0x80);
}

// The top bit of each byte of v that is zero, exactly.
template <class Word>
constexpr Word zero_bytes(Word v) noexcept {
  return ~nonzero_bytes(v) & repeat_byte<Word>(0x80);
}

// The top bit of each byte of v that equals `byte`, exactly.
template <class Word>
constexpr Word bytes_equal_to(Word v, unsigned char byte) noexcept {
  return zero_bytes<Word>(v ^ repeat_byte<Word>(byte));
}

// For a mask of top bits from the functions above over a little-endian word:
// the index of the lowest marked byte (the first in memory). mask != 0.
template <class Word>
constexpr int first_marked_byte(Word mask) noexcept {
  return std::countr_zero(mask) / 8;
}

// The set bits of x. Written out rather than std::popcount: the baseline
// x86-64 has no instruction for it, and the standard's form is then a call.
inline int count_bits(uint64_t x) noexcept {
  x -= x >> 1 & 0x5555555555555555ull;
  x = (x & 0x3333333333333333ull) + (x >> 2 & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0full;
  return static_cast<int>(x * 0x0101010101010101ull >> 56);
}

// ---- Prefetch -------------------------------------------------------------

// Asks for the cache line that holds p, to be read soon; a hint that may do
// nothing and never faults, whatever p is. Forced inline: a function that
// holds only a prefetch looks free of effects to the optimiser, which would
// otherwise drop its calls.
#if CORE_BITS_BUILTINS
[[gnu::always_inline]] inline void prefetch(const void* p) noexcept { __builtin_prefetch(p); }
// The same for a line that is about to be written.
[[gnu::always_inline]] inline void prefetch_for_write(const void* p) noexcept { __builtin_prefetch(p, 1); }
#else
inline void prefetch(const void*) noexcept {}
inline void prefetch_for_write(const void*) noexcept {}
#endif

}  // namespace base

#undef CORE_BITS_BUILTINS
