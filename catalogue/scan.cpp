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

const unsigned char* find_padded(const unsigned char* from, const unsigned char* to,
                                 const Needle& needle) noexcept {
  using namespace base::simd;
  const std::size_t m = needle.size;
  if (m == 0) return from;
  if (to < from || static_cast<std::size_t>(to - from) < m) return nullptr;
  // Candidates are the starts at which the needle's two rarest bytes are in
  // place; only they are compared in full. The last block may reach past
  // `to`, and the candidates it finds there are dropped.
  const std::size_t i = needle.rare;
  const std::size_t j = needle.other;
  const Bytes16 bi = splat(needle.bytes[i]);
  const Bytes16 bj = splat(needle.bytes[j]);
  const bool short_needle = m <= 16;
  const Bytes16 head = load(needle.head);
  const uint32_t head_bits = m >= 16 ? 0xFFFFu : (uint32_t{1} << m) - 1;
  const unsigned char* const stop = to - (m - 1);  // every start lies before it
  for (const unsigned char* p = from; p < stop; p += 32) {  // reads up to p + m - 1 + 31
    const uint32_t lo = movemask(equal(load(p + i), bi) & equal(load(p + j), bj));
    const uint32_t hi = movemask(equal(load(p + i + 16), bi) & equal(load(p + j + 16), bj));
    uint32_t mask = lo | hi << 16;
    if (stop - p < 32) mask &= (uint32_t{1} << (stop - p)) - 1;
    for (; mask != 0; mask &= mask - 1) {
      const unsigned char* at = p + std::countr_zero(mask);
      if (short_needle) {
        if ((movemask(equal(load(at), head)) & head_bits) == head_bits) return at;
      } else if (std::memcmp(at, needle.bytes, m) == 0) {
        return at;
      }
    }
  }
  return nullptr;
}

}  // namespace catalogue::scan
