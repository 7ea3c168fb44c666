#include "catalogue/merge.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "catalogue/byte_order.h"
#include "core/alloc.h"

namespace catalogue {
namespace {

// The three arrays that move together: record index, key index and the file
// line of each position (held in Catalogue::file_order until the merge ends).
struct Columns {
  int32_t* record;
  int32_t* key;
  int32_t* line;

  void take(int32_t to, const Columns& from, int32_t at) const noexcept {
    record[to] = from.record[at];
    key[to] = from.key[at];
    line[to] = from.line[at];
  }
  // Copies `count` positions of `from`, starting at `at`, to positions `to`...
  void copy(int32_t to, const Columns& from, int32_t at, int32_t count) const noexcept {
    if (count <= 0) return;
    const auto bytes = static_cast<std::size_t>(count) * sizeof(int32_t);
    std::memcpy(record + to, from.record + at, bytes);
    std::memcpy(key + to, from.key + at, bytes);
    std::memcpy(line + to, from.line + at, bytes);
  }
};

// Stable merge of the runs [lo, mid) and [mid, hi) of `src` into the same
// positions of `dst`: on equal keys the left run goes first.
void merge_runs(const unsigned char* text, const Columns& src, const Columns& dst,
                int32_t lo, int32_t mid, int32_t hi) noexcept {
  int32_t l = lo;
  int32_t k = mid;
  int32_t out = lo;
  while (l < mid && k < hi) {
    if (compare_keys(text + src.key[k], text + src.key[l]) < 0) {
      dst.take(out++, src, k++);
    } else {
      dst.take(out++, src, l++);
    }
  }
  dst.copy(out, src, l, mid - l);
  out += mid - l;
  dst.copy(out, src, k, hi - k);
}

bool sections_sorted(const unsigned char* text, const int32_t* key, const int32_t* ends,
                     int32_t sections) noexcept {
  int32_t begin = 0;
  for (int32_t s = 0; s < sections; ++s) {
    for (int32_t i = begin + 1; i < ends[s]; ++i)
      if (compare_keys(text + key[i - 1], text + key[i]) > 0) return false;
    begin = ends[s];
  }
  return true;
}

// Sorted sections: merge neighbouring runs pairwise, round after round, so
// the work grows with N log S. Each round merges runs 2i and 2i+1 (left
// first on ties), which keeps the order stable; for sorted sections the
// result is the one the front-to-back merge below gives.
void merge_pairwise(const unsigned char* text, Columns& live, Columns& spare, int32_t* ends,
                    int32_t sections) noexcept {
  while (sections > 1) {
    int32_t out = 0;
    int32_t begin = 0;
    for (int32_t s = 0; s < sections; s += 2) {
      if (s + 1 < sections) {
        merge_runs(text, live, spare, begin, ends[s], ends[s + 1]);
        ends[out++] = ends[s + 1];
      } else {
        spare.copy(begin, live, begin, ends[s] - begin);
        ends[out++] = ends[s];
      }
      begin = ends[out - 1];
    }
    sections = out;
    std::swap(live, spare);
  }
}

// Sections not all sorted: merge from the front exactly as the sections come,
// each step merging everything so far with the next section. The outcome of
// unsorted input depends on this order, so it is kept as it is.
void merge_front_to_back(const unsigned char* text, const Columns& live, const Columns& spare,
                         const int32_t* ends, int32_t sections) noexcept {
  for (int32_t s = 0; s + 1 < sections; ++s) {
    const int32_t total = ends[s + 1];
    if (total <= 0) continue;
    merge_runs(text, live, spare, 0, ends[s], total);
    live.copy(0, spare, 0, total);
  }
}

}  // namespace

bool merge_sections(Catalogue& c, int32_t* section_lengths, int32_t section_count) noexcept {
  const int32_t n = c.record_count;
  if (n < 2 || section_count < 2 || section_lengths == nullptr) return true;

  const auto count = static_cast<std::size_t>(section_count);
  auto* ends = core::allocate_array<int32_t>(count);
  Columns spare{core::allocate_array<int32_t>(static_cast<std::size_t>(n)),
                core::allocate_array<int32_t>(static_cast<std::size_t>(n)),
                core::allocate_array<int32_t>(static_cast<std::size_t>(n))};
  if (ends == nullptr || !spare.record || !spare.key || !spare.line) {
    core::release(ends);
    core::release(spare.record);
    core::release(spare.key);
    core::release(spare.line);
    return false;
  }

  // Section s covers positions [ends[s-1], ends[s]), cut at the record count.
  int64_t sum = 0;
  for (std::size_t s = 0; s < count; ++s) {
    sum += std::max<int32_t>(section_lengths[s], 0);
    ends[s] = static_cast<int32_t>(std::min<int64_t>(sum, n));
  }

  Columns live{c.record_index, c.key_index, c.file_order};
  if (sections_sorted(c.text, c.key_index, ends, section_count)) {
    const int32_t merged = ends[section_count - 1];
    merge_pairwise(c.text, live, spare, ends, section_count);
    // Positions after the sections are not merged; carry them over when the
    // result ended up in the other set of arrays.
    if (live.record != c.record_index)
      live.copy(merged, Columns{c.record_index, c.key_index, c.file_order}, merged, n - merged);
  } else {
    merge_front_to_back(c.text, live, spare, ends, section_count);
  }

  // `live` now holds the merged order, in either set of arrays. Keep it, and
  // turn the line of each position into the record number of each line.
  const Columns old{c.record_index, c.key_index, c.file_order};
  const Columns other = live.record == old.record ? spare : old;
  c.record_index = live.record;
  c.key_index = live.key;
  for (int32_t r = 0; r < n; ++r) {
    const int32_t line = live.line[r];
    if (line < c.line_count) other.line[line] = r;
  }
  for (int32_t r = c.line_count; r < n; ++r) other.line[r] = r;
  c.file_order = other.line;
  core::release(live.line);
  core::release(other.record);
  core::release(other.key);

  sum = 0;
  for (std::size_t s = 0; s < count; ++s) {
    sum += std::max<int32_t>(section_lengths[s], 0);
    if (s > 0) section_lengths[s] = static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
  }
  core::release(ends);
  return true;
}

}  // namespace catalogue
