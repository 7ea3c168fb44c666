#include "catalogue/scan.h"

#include <array>
#include <bit>
#include <cstring>

namespace catalogue::scan {
namespace {

// How common a byte is in catalogue text, roughly (higher is more common):
// blanks, lower-case letters by their frequency in English, digits. The
// search tests the two rarest bytes of a needle first, which keeps the
// candidates few.
constexpr std::array<unsigned char, 256> kCommonness = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = c >= 0x80 ? 50 : 30;
  const char* by_frequency = "etaoinsrlhdcumpfgybwvkjxzq";
  for (int i = 0; by_frequency[i] != 0; ++i)
    t[static_cast<unsigned char>(by_frequency[i])] = static_cast<unsigned char>(230 - 8 * i);
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = 80;
  for (int c = '0'; c <= '9'; ++c) t[c] = 150;
  t[' '] = 250;
  t['.'] = t['_'] = 100;
  t['-'] = t[':'] = t[','] = 70;
  t[0xC3] = 120;  // the lead byte of most accented Latin letters
  return t;
}();

}  // namespace

Needle::Needle(std::string_view text, const ByteCounts* counts) noexcept
    : bytes(reinterpret_cast<const unsigned char*>(text.data())), size(text.size()) {
  if (size != 0) std::memcpy(head, bytes, size < sizeof head ? size : sizeof head);
  if (size < 2) return;
  const auto weight = [&](std::size_t i) -> uint32_t {
    return counts != nullptr ? (*counts)[bytes[i]] : kCommonness[bytes[i]];
  };
  rare = 0;
  for (std::size_t i = 1; i < size; ++i)
    if (weight(i) < weight(rare)) rare = i;
  other = rare == 0 ? 1 : 0;
  for (std::size_t i = 0; i < size; ++i)
    if (i != rare && weight(i) < weight(other)) other = i;
}

void count_bytes(const unsigned char* text, std::size_t size, ByteCounts& counts) noexcept {
  // 256 slices of 1 KiB spread over the text (all of a shorter text).
  constexpr std::size_t kSlices = 256;
  constexpr std::size_t kSlice = 1024;
  for (uint32_t& c : counts) c = 0;
  if (size <= kSlices * kSlice) {
    for (std::size_t i = 0; i < size; ++i) ++counts[text[i]];
    return;
  }
  const std::size_t stride = size / kSlices;
  for (std::size_t s = 0; s < kSlices; ++s)
    for (std::size_t i = s * stride; i < s * stride + kSlice; ++i) ++counts[text[i]];
}

namespace {

// The search of find() and find_padded(). Candidates are the starts at
// which the needle's two rarest bytes are in place; only they are compared
// in full. With `padded`, the last block may read past `to`, and the
// candidates it finds there are dropped.
template <bool padded>
const unsigned char* search(const unsigned char* from, const unsigned char* to,
                            const Needle& needle) noexcept {
  const std::size_t m = needle.size;
  if (m == 0) return from;
  if (to < from || static_cast<std::size_t>(to - from) < m) return nullptr;
  const unsigned char* const n = needle.bytes;
  if (m == 1 && !padded)
    return static_cast<const unsigned char*>(std::memchr(from, n[0], static_cast<std::size_t>(to - from)));
  const std::size_t i = needle.rare;
  const std::size_t j = needle.other;
  const unsigned char* const stop = to - (m - 1);  // every start lies before it
  const unsigned char* p = from;
#if defined(__SSE2__)
  const __m128i bi = _mm_set1_epi8(static_cast<char>(n[i]));
  const __m128i bj = _mm_set1_epi8(static_cast<char>(n[j]));
  // A needle of up to 16 bytes is compared in one step where the reads may
  // run past it.
  const bool short_needle = padded && m <= 16;
  const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(needle.head));
  const uint32_t head_bits = m >= 16 ? 0xFFFFu : (uint32_t{1} << m) - 1;
  for (; padded ? p < stop : p + 32 <= stop; p += 32) {  // reads up to p + m - 1 + 31
    const auto* a = reinterpret_cast<const __m128i*>(p + i);
    const auto* b = reinterpret_cast<const __m128i*>(p + j);
    const __m128i lo = _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(a), bi),
                                     _mm_cmpeq_epi8(_mm_loadu_si128(b), bj));
    const __m128i hi = _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(a + 1), bi),
                                     _mm_cmpeq_epi8(_mm_loadu_si128(b + 1), bj));
    auto mask = static_cast<uint32_t>(_mm_movemask_epi8(lo)) |
                static_cast<uint32_t>(_mm_movemask_epi8(hi)) << 16;
    if (padded && stop - p < 32) mask &= (uint32_t{1} << (stop - p)) - 1;
    for (; mask != 0; mask &= mask - 1) {
      const unsigned char* at = p + std::countr_zero(mask);
      if (short_needle) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        if ((static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, head))) & head_bits) == head_bits)
          return at;
      } else if (std::memcmp(at, n, m) == 0) {
        return at;
      }
    }
  }
  if (padded) return nullptr;
#endif
  for (; p < stop; ++p)
    if (p[i] == n[i] && p[j] == n[j] && std::memcmp(p, n, m) == 0) return p;
  return nullptr;
}

}  // namespace

const unsigned char* find(const unsigned char* from, const unsigned char* to,
                          const Needle& needle) noexcept {
  return search<false>(from, to, needle);
}

const unsigned char* find_padded(const unsigned char* from, const unsigned char* to,
                                 const Needle& needle) noexcept {
  return search<true>(from, to, needle);
}

}  // namespace catalogue::scan
