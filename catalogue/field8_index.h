// The index of field 8 that answers ff37 in constant time: built once per
// load, after the merge has fixed the record numbers, so that each distinct
// text keeps its lowest record number. A lookup hashes the text, probes the
// table and confirms a candidate by walking its record to field 8.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/bits.h"
#include "catalogue/state.h"

namespace catalogue {

// The 32-bit hash of a field 8 text that the index keys on: the split takes
// it of every line (into line_hashes, state.h) while the line is in the
// cache, and a lookup takes it of its text. Read eight bytes at a time and
// never past the text's end (a lookup's text is the caller's): the last word
// overlaps the one before, and a short text is read as two overlapping
// halves. One multiply per word (each step a bijection of the state, so
// texts of one length part only in the last fold), and one to finish: the
// high half of a product depends on all the bits below, and the result's
// high bits pick the slot and its low ones give the tag that the slot keeps
// (SlotFormat). The split hashes a million texts in a few milliseconds.
inline uint32_t field8_hash(std::string_view text) noexcept {
  constexpr uint64_t kOdd1 = 0x9e3779b97f4a7c15ull;
  constexpr uint64_t kOdd2 = 0xff51afd7ed558ccdull;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  uint64_t h = static_cast<uint64_t>(n) * kOdd1;
  if (n >= 8) {
    for (std::size_t i = 0; n - i > 8; i += 8) h = (h ^ base::load_little64(p + i)) * kOdd1;
    h = (h ^ base::load_little64(p + n - 8)) * kOdd1;
  } else if (n >= 4) {
    h = (h ^ (uint64_t{base::load_little32(p)} << 32 | base::load_little32(p + n - 4))) * kOdd1;
  } else if (n > 0) {
    h = (h ^ (uint64_t{p[0]} << 16 | uint64_t{p[n / 2]} << 8 | p[n - 1])) * kOdd1;
  }
  h = (h ^ h >> 29) * kOdd2;
  return static_cast<uint32_t>(h >> 32);
}

// Builds c.field8 for the merged catalogue (after merge_sections(), from the
// split's c.line_hashes, which it leaves as they are). False, with c.field8
// empty, when its table cannot be allocated.
bool build_field8_index(Catalogue& c) noexcept;

void release_field8_index(Field8Index& index) noexcept;

// The lowest record number whose field 8 equals `text`, or -1; -1 as well
// when the catalogue has no index. A field ends at its first zero byte or LF,
// so a text holding either matches nothing. Allocates nothing.
int32_t find_field8(const Catalogue& c, std::string_view text) noexcept;

}  // namespace catalogue
