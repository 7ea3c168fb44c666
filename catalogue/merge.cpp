#include "catalogue/merge.h"

#include <algorithm>
#include <cstring>

#include "base/alloc.h"
#include "catalogue/loser_tree.h"
#include "catalogue/merge_columns.h"

namespace catalogue {
namespace {

// What the merge must give is the order of the cumulative front-to-back
// merge: step s merges everything so far with section s + 1, two runs at a
// time, taking the left head while it is no greater than the right one. For
// sections that are each sorted that is a stable k-way merge. For sections
// that are not, it is the same k-way merge with each record keyed by its
// prefix maximum: the largest key of its own section up to and including
// it. Equal prefix maxima go to the earlier section, then to file order.
//
// Why. Take one two-run step of the literal merge, runs A and B (not
// necessarily sorted), and write P(A, i) for the largest of A[0..i]. The
// merge keyed by P is an ordinary merge of two sorted sequences, so at each
// of its states (i, j) it holds P(A, i-1) <= P(B, j) (A's last taken head
// lost to a B head no larger than B's head now) and P(B, j-1) < P(A, i).
// Suppose both merges have made the same choices so far; they are then in
// the same state (i, j), and the literal one takes A iff A[i] <= B[j]:
//  - A[i] and B[j] both new maxima of their runs: the keys are the prefix
//    maxima, the same choice.
//  - A[i] not a new maximum (A[i] <= P(A, i-1)): keyed by P, A goes
//    (P(A, i) = P(A, i-1) <= P(B, j)). Then B[j] is a new maximum - were
//    it not, P(A, i-1) <= P(B, j-1) < P(A, i) = P(A, i-1) - so
//    A[i] <= P(A, i-1) <= P(B, j) = B[j] and the literal merge takes A too.
//  - B[j] not a new maximum, A[i] one: keyed by P, B goes
//    (P(B, j) = P(B, j-1) < P(A, i)), and B[j] <= P(B, j-1) < A[i], so the
//    literal merge takes B too.
// An exhausted run leaves no choice in either. So one step gives the
// sequence of both runs ordered by prefix maximum, A before B on ties,
// each run's own order kept. Along that result the prefix maximum of the
// result itself at each record equals the record's prefix maximum within
// its own section: no smaller, since the record that set it comes earlier
// in the same section, and no larger, since every key is at most its own
// prefix maximum and those do not decrease along the result. The next step
// therefore sees the same keys, and by induction the cumulative merge is
// the stable merge of all sections by their records' prefix maxima. (The
// tests hold the literal merge and compare on random layouts.)
//
//
// The merge keyed so is one k-way merge of the runs: loser_tree.h.

// Up to this many runs are merged in one pass. With more, each head's next
// key lies in a place of the text of its own, too many for the caches to keep
// the runs' next lines between their turns (30,000 sorted sections of 1M
// records took 3.5 times as long as 64): they are merged in two passes of
// about sqrt(runs) runs each, first consecutive groups, then the groups. The
// order is the same: merging consecutive runs first and their results after,
// ties to the earlier, is a stable merge too, and along each group's result a
// record's prefix maximum is its own section's (see above).
constexpr int32_t kOnePassRuns = 256;

int32_t group_size(int32_t runs) noexcept {
  if (runs <= kOnePassRuns) return runs;
  int32_t g = 1;
  while (static_cast<int64_t>(g) * g < runs) ++g;
  return g;
}

// The sections that hold a record, the runs: run r covers positions
// [ends[r-1], ends[r]) of the split's order, cut at the record count (empty
// sections drop out). Returns their number.
int32_t find_runs(const int32_t* section_lengths, int32_t section_count, int32_t record_count,
                  int32_t* ends) noexcept {
  int64_t sum = 0;
  int32_t runs = 0;
  for (int32_t s = 0; s < section_count; ++s) {
    const int32_t begin = runs == 0 ? 0 : ends[runs - 1];
    sum += std::max<int32_t>(section_lengths[s], 0);
    const auto end = static_cast<int32_t>(std::min<int64_t>(sum, record_count));
    if (end > begin) ends[runs++] = end;
  }
  return runs;
}

// The merged order when nothing is merged: record r is line r.
void keep_split_order(const Catalogue& c, const MergedColumns& out) noexcept {
  const auto bytes = static_cast<std::size_t>(c.record_count) * sizeof(int32_t);
  std::memcpy(out.record_starts, c.line_starts, bytes);
  std::memcpy(out.record_keys, c.line_keys, bytes);
  for (int32_t r = 0; r < c.record_count; ++r) out.record_of_line[r] = r;
}

// Merges `runs` runs (ends as find_runs() gives them, rewritten here) of the
// split's order into `out`; the positions after the last run keep their
// place. False when its storage cannot be allocated.
bool merge_runs(const Catalogue& c, int32_t* ends, int32_t runs, const MergedColumns& out) noexcept {
  const int32_t n = c.record_count;
  const SplitColumns in{c.line_starts, c.line_keys};
  const int32_t group = group_size(runs);
  LoserTreeStorage tree(group);  // the groups are no more than `group` either
  if (!tree.ok()) return false;
  if (group == runs) {
    tree.merge(c.text, in, out, ends, 0, runs);
  } else {
    const auto size = static_cast<std::size_t>(n);
    const PassColumns scratch{base::allocate_filled_array<int32_t>(size), base::allocate_filled_array<uint64_t>(size),
                              c.line_starts, c.line_keys};
    const bool ok = scratch.lines != nullptr && scratch.codes != nullptr;
    if (ok) {
      int32_t groups = 0;
      for (int32_t first = 0, last; first < runs; first = last) {
        last = runs - first > group ? first + group : runs;
        tree.merge(c.text, in, scratch, ends, first, last);
        ends[groups++] = ends[last - 1];  // the group's end, over runs already merged
      }
      tree.merge(c.text, scratch, out, ends, 0, groups);
    }
    base::release(scratch.lines);
    base::release(scratch.codes);
    if (!ok) return false;
  }
  // Positions after the sections are not merged: they keep their place.
  for (int32_t p = ends[runs - 1]; p < n; ++p) out.put(p, in.entry(p));
  return true;
}

// Entries 1 onwards of the section lengths become running sums.
void sum_sections(int32_t* section_lengths, int32_t section_count) noexcept {
  int64_t sum = 0;
  for (int32_t s = 0; s < section_count; ++s) {
    sum += std::max<int32_t>(section_lengths[s], 0);
    if (s > 0) section_lengths[s] = static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
  }
}

}  // namespace

bool merge_sections(Catalogue& c, int32_t* section_lengths, int32_t section_count) noexcept {
  const auto size = static_cast<std::size_t>(c.record_count);
  const bool merges = c.record_count >= 2 && section_count >= 2 && section_lengths != nullptr;
  const MergedColumns out{base::allocate_filled_array<int32_t>(size), base::allocate_filled_array<int32_t>(size),
                          base::allocate_filled_array<int32_t>(size)};
  auto* ends = merges ? base::allocate_array<int32_t>(static_cast<std::size_t>(section_count)) : nullptr;
  bool ok = out.record_starts != nullptr && out.record_keys != nullptr && out.record_of_line != nullptr &&
            (!merges || ends != nullptr);
  if (ok) {
    const int32_t runs = merges ? find_runs(section_lengths, section_count, c.record_count, ends) : 0;
    // With one run or none every merge step keeps the order as it is.
    if (runs > 1) {
      ok = merge_runs(c, ends, runs, out);
    } else {
      keep_split_order(c, out);
    }
  }
  base::release(ends);
  if (!ok) {
    base::release(out.record_starts);
    base::release(out.record_keys);
    base::release(out.record_of_line);
    return false;
  }
  c.record_starts = out.record_starts;
  c.record_keys = out.record_keys;
  c.record_of_line = out.record_of_line;
  if (merges) sum_sections(section_lengths, section_count);
  return true;
}

}  // namespace catalogue
