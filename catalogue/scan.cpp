#include "catalogue/scan.h"

#include <array>
#include <bit>
#include <cstring>
#include <utility>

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

// The maximal suffix of x[0..m) in the byte order, or in its reverse when
// `reversed`: where it starts, less one (-1 for the whole of x), and its
// period. One pass, no memory.
void maximal_suffix(const unsigned char* x, std::size_t m, bool reversed, std::ptrdiff_t& start,
                    std::size_t& period) noexcept {
  std::ptrdiff_t ms = -1;
  std::size_t j = 0;
  std::size_t k = 1;
  std::size_t p = 1;
  while (j + k < m) {
    const unsigned char a = x[j + k];
    const unsigned char b = x[static_cast<std::size_t>(ms + static_cast<std::ptrdiff_t>(k))];
    if (reversed ? a > b : a < b) {  // the suffix is smaller: its period is all of it so far
      j += k;
      k = 1;
      p = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(j) - ms);
    } else if (a == b) {
      // x[j + k] repeats the byte one period back, and so may the bytes
      // after it: step to the first that does not, 16 at a time (a run of
      // one letter costs a comparison per 16 bytes, not a loop per byte).
      std::size_t t = j + k + 1;
      for (; t + 16 <= m; t += 16) {
        const uint32_t same = base::simd::movemask(base::simd::equal(base::simd::load(x + t),
                                                                     base::simd::load(x + t - p)));
        if (same != 0xFFFFu) break;
      }
      while (t < m && x[t] == x[t - p]) ++t;
      // The state as if the bytes up to t had been stepped one by one.
      const std::size_t offset = t - static_cast<std::size_t>(ms + 1);
      k = offset % p + 1;
      j = static_cast<std::size_t>(ms + 1) + offset - k;
    } else {  // the suffix is larger: it starts again here
      ms = static_cast<std::ptrdiff_t>(j);
      j = j + 1;
      k = p = 1;
    }
  }
  start = ms;
  period = p;
}

// Index of the first byte of x[i..m) that differs from t[i..m), or m; x and
// t hold at least m >= 16 bytes, and nothing past them is read.
inline std::size_t first_mismatch(const unsigned char* x, const unsigned char* t, std::size_t i,
                                  std::size_t m) noexcept {
  using namespace base::simd;
  for (; i + 16 <= m; i += 16) {
    const uint32_t same = movemask(equal(load(x + i), load(t + i)));
    if (same != 0xFFFFu) return i + static_cast<std::size_t>(std::countr_zero(~same));
  }
  if (i < m) {  // the last 16 bytes, of which those before i are known to agree
    const std::size_t last = m - 16;
    const uint32_t differ = ~movemask(equal(load(x + last), load(t + last))) & 0xFFFFu &
                            ~((uint32_t{1} << (i - last)) - 1);
    if (differ != 0) return last + static_cast<std::size_t>(std::countr_zero(differ));
  }
  return m;
}

}  // namespace

Needle::Needle(std::string_view text, const ByteCounts* counts) noexcept
    : bytes(reinterpret_cast<const unsigned char*>(text.data())), size(text.size()) {
  if (size != 0) std::memcpy(head, bytes, size < sizeof head ? size : sizeof head);
  if (size < 2) return;
  // The first position of the least weight, and the first of the least
  // weight among the others, in one pass.
  uint32_t weights[256];
  for (int b = 0; b < 256; ++b) weights[b] = counts != nullptr ? (*counts)[b] : kCommonness[b];
  rare = 0;
  other = 1;
  uint32_t rare_weight = weights[bytes[0]];
  uint32_t other_weight = weights[bytes[1]];
  if (other_weight < rare_weight) {
    std::swap(rare, other);
    std::swap(rare_weight, other_weight);
  }
  for (std::size_t i = 2; i < size; ++i) {
    const uint32_t w = weights[bytes[i]];
    if (w < rare_weight) {
      other = rare;
      other_weight = rare_weight;
      rare = i;
      rare_weight = w;
    } else if (w < other_weight) {
      other = i;
      other_weight = w;
    }
  }
  if (size <= 16) return;
  // The critical factorisation: the later of the two maximal suffixes.
  std::ptrdiff_t forward = 0;
  std::ptrdiff_t backward = 0;
  std::size_t forward_period = 0;
  std::size_t backward_period = 0;
  maximal_suffix(bytes, size, false, forward, forward_period);
  maximal_suffix(bytes, size, true, backward, backward_period);
  split = static_cast<std::size_t>((forward > backward ? forward : backward) + 1);
  const std::size_t period = forward > backward ? forward_period : backward_period;
  periodic = split + period <= size && std::memcmp(bytes, bytes + period, split) == 0;
  shift = periodic ? period : (split > size - split ? split : size - split) + 1;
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

// The first start in [p, stop) at which the needle's two rarest bytes and its
// first 16 bytes are in place, or nullptr. Every occurrence is such a start.
inline const unsigned char* next_candidate(const unsigned char* p, const unsigned char* stop,
                                           const Needle& needle) noexcept {
  using namespace base::simd;
  const std::size_t m = needle.size;
  const std::size_t i = needle.rare;
  const std::size_t j = needle.other;
  const Bytes16 bi = splat(needle.bytes[i]);
  const Bytes16 bj = splat(needle.bytes[j]);
  const Bytes16 head = load(needle.head);
  const uint32_t head_bits = m >= 16 ? 0xFFFFu : (uint32_t{1} << m) - 1;
  for (; p < stop; p += 32) {  // reads up to p + m - 1 + 31
    const uint32_t lo = movemask(equal(load(p + i), bi) & equal(load(p + j), bj));
    const uint32_t hi = movemask(equal(load(p + i + 16), bi) & equal(load(p + j + 16), bj));
    uint32_t mask = lo | hi << 16;
    if (stop - p < 32) mask &= (uint32_t{1} << (stop - p)) - 1;
    for (; mask != 0; mask &= mask - 1) {
      const unsigned char* at = p + std::countr_zero(mask);
      if ((movemask(equal(load(at), head)) & head_bits) == head_bits) return at;
    }
  }
  return nullptr;
}

// The two-way search of a needle of more than 16 bytes, stepping from one
// candidate to the next. `known` bytes of the needle's start are known to
// match at `pos` (after a shift by the period of a periodic needle); a jump
// to a later candidate forgets them.
const unsigned char* find_long(const unsigned char* pos, const unsigned char* stop,
                               const Needle& needle) noexcept {
  const std::size_t m = needle.size;
  const std::size_t split = needle.split;
  const unsigned char* const x = needle.bytes;
  std::size_t known = 0;
  while (pos < stop) {
    const unsigned char* candidate = next_candidate(pos, stop, needle);
    if (candidate == nullptr) return nullptr;
    if (candidate != pos) {
      pos = candidate;
      known = 0;
    }
    // The right part, from its start (or from what is known to match).
    const std::size_t i = first_mismatch(x, pos, split > known ? split : known, m);
    if (i < m) {  // no occurrence starts before the mismatching byte's place in the right part
      pos += i - split + 1;
      known = 0;
      continue;
    }
    // The left part, what of it is not known to match.
    if (needle.periodic) {
      if (known >= split || std::memcmp(x + known, pos + known, split - known) == 0) return pos;
      pos += needle.shift;
      known = m - needle.shift;
    } else {
      if (std::memcmp(x, pos, split) == 0) return pos;
      pos += needle.shift;
    }
  }
  return nullptr;
}

}  // namespace

const unsigned char* find_padded(const unsigned char* from, const unsigned char* to,
                                 const Needle& needle) noexcept {
  const std::size_t m = needle.size;
  if (m == 0) return from;
  if (to < from || static_cast<std::size_t>(to - from) < m) return nullptr;
  // Candidates are the starts at which the needle's two rarest bytes and its
  // first bytes are in place. The last block may reach past `to`, and the
  // candidates it finds there are dropped.
  const unsigned char* const stop = to - (m - 1);  // every start lies before it
  if (m <= 16) return next_candidate(from, stop, needle);
  return find_long(from, stop, needle);
}

}  // namespace catalogue::scan
