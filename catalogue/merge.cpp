#include "catalogue/merge.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "base/alloc.h"
#include "catalogue/byte_order.h"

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
// The k-way merge: a tree of losers with offset-value codes, each run's head
// keyed by its prefix maximum - a head smaller than the one before it in its
// run keeps that one's key. For a sorted run that is its own key.
//
// Each step outputs the smallest head and replays its run's path to the root,
// log2(k) matches; every entry moves once. Keys are not compared from their
// first byte in each match: every run's head carries a code that says how it
// differs from a base key no larger than it - at which offset it first
// differs, and the four bytes from there on - packed so that a smaller code
// means a smaller key. Two heads coded against the same base are ordered by
// their codes alone unless the codes are equal, and then only the bytes after
// those four are compared. The loser of a match keeps a code against the winner, which is
// what the next replay needs: a head leaving the tree is the base of every
// loser on its path, and its run's next key is coded against it (or, when
// smaller, takes its key and the code of a key equal to its base).
//
// An exhausted run loses to every other. Equal keys go to the earlier run,
// which keeps the merge stable, as the front-to-back merge is.
class RunMerger {
 public:
  struct Run {
    const unsigned char* key;  // the head's key
    int32_t pos;               // the head's position
    int32_t end;
  };

  RunMerger(const unsigned char* text, Run* runs, uint64_t* codes, int32_t* nodes,
            int32_t count) noexcept
      : text_(text), runs_(runs), codes_(codes), tree_(nodes), count_(count) {}

  // Merges the runs of `in`, which cover positions [from, to), into the
  // same positions of `out`; `in` is untouched.
  void merge(const Columns& in, const Columns& out, int32_t from, int32_t to) noexcept {
    build();
    for (int32_t o = from; o < to; ++o) {
      const int32_t w = tree_[0];
      Run& run = runs_[w];
      out.take(o, in, run.pos);
      if (++run.pos < run.end) {
#if defined(__GNUC__)
        // With many runs the heads move through as many places of the text
        // and of the arrays at once, more than the hardware follows on its
        // own: ask for the key a few heads ahead, the arrays a line ahead.
        // (Written here: a helper holding only prefetches counts as free of
        // effects and its calls are dropped.)
        if (run.end - run.pos > kKeysAhead) __builtin_prefetch(text_ + in.key[run.pos + kKeysAhead]);
        if (run.end - run.pos > kEntriesAhead) {
          __builtin_prefetch(in.key + run.pos + kEntriesAhead);
          __builtin_prefetch(in.record + run.pos + kEntriesAhead);
          __builtin_prefetch(in.line + run.pos + kEntriesAhead);
        }
#endif
        // A key below the run's prefix maximum is keyed by that maximum.
        const unsigned char* key = text_ + in.key[run.pos];
        if (code_against(key, run.key, codes_[w])) run.key = key;
      } else {
        codes_[w] = kExhausted;
      }
      replay(w);
    }
  }

 private:
  static constexpr uint64_t kExhausted = UINT64_MAX;
  static constexpr int32_t kKeysAhead = 4;
  static constexpr int32_t kEntriesAhead = 16;

  static constexpr uint64_t kMaxOffset = uint64_t{1} << 31;

  // The code of a key that first differs from its base at `offset`, given
  // the key's `window` there (its byte at the offset is larger than the
  // base's, or the base has ended). A larger offset means closer to the base:
  // a smaller key. A key equal to its base has code 0.
  static uint64_t code(uint64_t offset, uint32_t window) noexcept {
    return (kMaxOffset - offset) << 32 | window;
  }
  static uint64_t offset_of(uint64_t code) noexcept { return kMaxOffset - (code >> 32); }

  // The four bytes of `key` from `at` on as a number that orders as they do
  // (big-endian), the bytes from the key's end on as zero: a zero lowest byte
  // means the key ends within them.
  static uint32_t window(const unsigned char* key, uint64_t at) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
      uint32_t v;
      std::memcpy(&v, key + at, sizeof v);
      constexpr uint32_t kLow7 = 0x7f7f7f7fu;
      const uint32_t lf = v ^ 0x0a0a0a0au;
      const uint32_t ends = ~(((v & kLow7) + kLow7) | v | kLow7) | ~(((lf & kLow7) + kLow7) | lf | kLow7);
      if (ends != 0) v &= (uint32_t{1} << (std::countr_zero(ends) & ~7)) - 1;
#if defined(__GNUC__)
      return __builtin_bswap32(v);
#else
      return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
#endif
    } else {
      uint32_t out = 0;
      bool ended = false;
      for (int i = 0; i < 4; ++i) {
        ended = ended || ends_field(key[at + i]);
        out = out << 8 | (ended ? 0u : key[at + i]);
      }
      return out;
    }
  }

  // First offset from `at` on at which a and b differ or both end. Eight
  // bytes at a time where the byte order allows; the text's padding keeps the
  // reads past a key's end inside the buffer.
  static uint64_t diverge(const unsigned char* a, const unsigned char* b, uint64_t at) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
      for (;; at += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + at, sizeof x);
        std::memcpy(&y, b + at, sizeof y);
        const uint64_t stop = nonzero_bytes(x ^ y) | ~nonzero_bytes(x) | ~nonzero_bytes(x ^ kLfs);
        if ((stop & kHighBits) != 0) return at + std::countr_zero(stop & kHighBits) / 8;
      }
    } else {
      while (a[at] == b[at] && !ends_field(a[at])) ++at;
      return at;
    }
  }

  static constexpr uint64_t kHighBits = 0x8080808080808080ull;
  static constexpr uint64_t kLfs = 0x0a0a0a0a0a0a0a0aull;

  // The top bit of each byte of v that is not zero, exactly.
  static uint64_t nonzero_bytes(uint64_t v) noexcept {
    constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;
    return (((v & kLow7) + kLow7) | v) & kHighBits;
  }

  // Codes `key` against `base`, the key of its run's previous head (that
  // head's prefix maximum). False when `key` is smaller: it is then keyed by
  // the base, and its code is 0, that of a key equal to its base.
  static bool code_against(const unsigned char* key, const unsigned char* base,
                           uint64_t& out) noexcept {
    const uint64_t d = diverge(key, base, 0);
    const bool key_ends = ends_field(key[d]);
    const bool base_ends = ends_field(base[d]);
    out = 0;
    if (key_ends) return base_ends;  // equal keys, or a key smaller than its base
    if (!base_ends && key[d] < base[d]) return false;
    out = code(d, window(key, d));
    return true;
  }

  // Plays run a against run b, both coded against the same base. Returns
  // true when a wins, and leaves the loser coded against the winner.
  bool play(int32_t a, int32_t b) noexcept {
    const uint64_t ca = codes_[a];
    const uint64_t cb = codes_[b];
    // Different offsets: the loser differs from the winner where it differs
    // from the base, so its code stands.
    if ((ca ^ cb) >> 32 != 0) return ca < cb;
    if (ca != cb) {
      // Same offset, different windows: the loser now differs from the
      // winner at the first byte in which the windows differ.
      const bool a_wins = ca < cb;
      const int32_t loser = a_wins ? b : a;
      const int skip = std::countl_zero(static_cast<uint32_t>(ca ^ cb)) / 8;
      if (skip > 0) {
        const uint64_t at = offset_of(ca) + static_cast<uint64_t>(skip);
        codes_[loser] = code(at, window(runs_[loser].key, at));
      }
      return a_wins;
    }
    // Equal codes: both done, both equal to the base, or equal keys ending
    // within the window - or the bytes after the window decide.
    if (ca == kExhausted || ca == 0 || (ca & 0xff) == 0) {
      if (ca != kExhausted) codes_[a < b ? b : a] = 0;
      return a < b;
    }
    const unsigned char* ka = runs_[a].key;
    const unsigned char* kb = runs_[b].key;
    const uint64_t d = diverge(ka, kb, offset_of(ca) + 4);
    const bool a_ends = ends_field(ka[d]);
    const bool b_ends = ends_field(kb[d]);
    if (a_ends && b_ends) {  // equal keys: the earlier run first
      codes_[a < b ? b : a] = 0;
      return a < b;
    }
    const bool a_wins = a_ends || (!b_ends && ka[d] < kb[d]);
    if (a_wins) {
      codes_[b] = code(d, window(kb, d));
    } else {
      codes_[a] = code(d, window(ka, d));
    }
    return a_wins;
  }

  // Node j (1 <= j < count) holds the loser of the match played there, node
  // 0 the overall winner; the leaf of run r is node count + r. The winners of
  // the inner matches sit in tree_[count + j] while the tree is built. Every
  // head starts coded against the empty key, which is no larger than any.
  void build() noexcept {
    for (int32_t r = 0; r < count_; ++r) {
      const unsigned char* key = runs_[r].key;
      codes_[r] = ends_field(key[0]) ? 0 : code(0, window(key, 0));
    }
    // Node numbers up to 2 * count: unsigned, where they cannot overflow.
    const auto count = static_cast<uint32_t>(count_);
    int32_t* winner = tree_ + count_;
    for (uint32_t j = count - 1; j >= 1; --j) {
      const int32_t l = 2 * j >= count ? static_cast<int32_t>(2 * j - count) : winner[2 * j];
      const int32_t r = 2 * j + 1 >= count ? static_cast<int32_t>(2 * j + 1 - count) : winner[2 * j + 1];
      const bool left_wins = play(l, r);
      winner[j] = left_wins ? l : r;
      tree_[j] = left_wins ? r : l;
    }
    tree_[0] = count_ > 1 ? winner[1] : 0;
  }

  void replay(int32_t run) noexcept {
    int32_t winner = run;
    for (uint32_t node = (static_cast<uint32_t>(run) + static_cast<uint32_t>(count_)) / 2; node > 0;
         node /= 2) {
      const int32_t other = tree_[node];
      const uint64_t cw = codes_[winner];
      const uint64_t co = codes_[other];
      // Most matches are decided by the offsets or the first byte of the
      // windows, or are ties of two keys equal to the base (repeated keys),
      // and the loser's code then stands; those cases are written without a
      // branch on their outcome, which no predictor could guess.
      const bool decided = (cw ^ co) >> 24 != 0;
      const bool equal_to_base = (cw | co) == 0;
      const bool other_wins = decided ? co < cw : equal_to_base ? other < winner : !play(winner, other);
      tree_[node] = other_wins ? winner : other;
      winner = other_wins ? other : winner;
    }
    tree_[0] = winner;
  }

  const unsigned char* text_;
  Run* runs_;
  uint64_t* codes_;  // per run
  int32_t* tree_;    // 2 * count entries
  int32_t count_;
};

// Storage of a RunMerger for up to a given number of runs.
class MergerStorage {
 public:
  explicit MergerStorage(int32_t runs) noexcept
      : heads_(base::allocate_array<RunMerger::Run>(static_cast<std::size_t>(runs))),
        codes_(base::allocate_array<uint64_t>(static_cast<std::size_t>(runs))),
        nodes_(base::allocate_array<int32_t>(2 * static_cast<std::size_t>(runs))) {}
  ~MergerStorage() {
    base::release(heads_);
    base::release(codes_);
    base::release(nodes_);
  }
  MergerStorage(const MergerStorage&) = delete;
  MergerStorage& operator=(const MergerStorage&) = delete;

  bool ok() const noexcept { return heads_ != nullptr && codes_ != nullptr && nodes_ != nullptr; }

  // Merges runs first to last - 1 of `in` into the same positions of `out`:
  // run r ends at run_ends[r] and starts where run r - 1 ends (run 0 at 0).
  void merge(const unsigned char* text, const Columns& in, const Columns& out, const int32_t* run_ends,
             int32_t first, int32_t last) noexcept {
    const int32_t from = first == 0 ? 0 : run_ends[first - 1];
    int32_t begin = from;
    for (int32_t r = first; r < last; ++r) {
      heads_[r - first] = {text + in.key[begin], begin, run_ends[r]};
      begin = run_ends[r];
    }
    RunMerger(text, heads_, codes_, nodes_, last - first).merge(in, out, from, run_ends[last - 1]);
  }

 private:
  RunMerger::Run* heads_;
  uint64_t* codes_;
  int32_t* nodes_;
};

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

}  // namespace

bool merge_sections(Catalogue& c, int32_t* section_lengths, int32_t section_count) noexcept {
  const int32_t n = c.record_count;
  if (n < 2 || section_count < 2 || section_lengths == nullptr) return true;

  const auto count = static_cast<std::size_t>(section_count);
  auto* ends = base::allocate_array<int32_t>(count);
  if (ends == nullptr) return false;
  // The sections that hold a record, the runs: run r covers positions
  // [ends[r-1], ends[r]), cut at the record count (empty sections drop out).
  int64_t sum = 0;
  int32_t runs = 0;
  for (std::size_t s = 0; s < count; ++s) {
    const int32_t begin = runs == 0 ? 0 : ends[runs - 1];
    sum += std::max<int32_t>(section_lengths[s], 0);
    const auto end = static_cast<int32_t>(std::min<int64_t>(sum, n));
    if (end > begin) ends[runs++] = end;
  }

  // With one run or none every merge step keeps the order as it is.
  if (runs > 1) {
    Columns spare{base::allocate_array<int32_t>(static_cast<std::size_t>(n)),
                  base::allocate_array<int32_t>(static_cast<std::size_t>(n)),
                  base::allocate_array<int32_t>(static_cast<std::size_t>(n))};
    const Columns live{c.record_index, c.key_index, c.file_order};
    const int32_t group = group_size(runs);
    MergerStorage merger(group);  // the groups are no more than `group` either
    if (!spare.record || !spare.key || !spare.line || !merger.ok()) {
      base::release(spare.record);
      base::release(spare.key);
      base::release(spare.line);
      base::release(ends);
      return false;
    }
    const int32_t merged = ends[runs - 1];
    Columns result = spare;
    Columns other = live;
    if (group == runs) {
      merger.merge(c.text, live, spare, ends, 0, runs);
      // Positions after the sections are not merged: they keep their place.
      spare.copy(merged, live, merged, n - merged);
    } else {
      int32_t groups = 0;
      for (int32_t first = 0, last; first < runs; first = last) {
        last = runs - first > group ? first + group : runs;
        merger.merge(c.text, live, spare, ends, first, last);
        ends[groups++] = ends[last - 1];  // the group's end, over runs already merged
      }
      merger.merge(c.text, spare, live, ends, 0, groups);
      result = live;
      other = spare;
    }
    // `result` holds the merged order; `other` becomes the file order (the
    // record number of each line) and the line starts.
    for (int32_t r = 0; r < n; ++r) {
      const int32_t line = result.line[r];
      if (line < c.line_count) {
        other.line[line] = r;
        other.record[line] = result.record[r];
      }
    }
    for (int32_t r = c.line_count; r < n; ++r) {
      other.line[r] = r;
      other.record[r] = c.text_length;
    }
    c.record_index = result.record;
    c.key_index = result.key;
    c.file_order = other.line;
    c.line_starts = other.record;
    base::release(result.line);
    base::release(other.key);
  }

  sum = 0;
  for (std::size_t s = 0; s < count; ++s) {
    sum += std::max<int32_t>(section_lengths[s], 0);
    if (s > 0) section_lengths[s] = static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
  }
  base::release(ends);
  return true;
}

}  // namespace catalogue
