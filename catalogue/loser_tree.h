// The k-way merge of runs: a tree of losers over the runs' heads, whose
// matches are played on offset-value codes (merge_codes.h). Each head is
// keyed by its run's prefix maximum, the largest key of its run up to and
// including it (merge.cpp tells why): a head smaller than the one before it
// in its run keeps that one's key. For a sorted run that is its own key.
//
// Each step outputs the smallest head and replays its run's path to the
// root, log2(k) matches; every entry moves once. An exhausted run loses to
// every other. Equal keys go to the earlier run, which keeps the merge
// stable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "base/alloc.h"
#include "base/bits.h"
#include "catalogue/merge_codes.h"
#include "catalogue/merge_columns.h"

namespace catalogue {

// One run of a merge: its head's key (its prefix maximum) and position, and
// its end.
struct MergeRun {
  const unsigned char* key;
  int32_t pos;
  int32_t end;
};

// A node of the tree: the run that lost the match played there and its code
// against the winner. The code sits beside the run so that a replay reads
// each node with one load whose address does not wait for the match below.
struct LoserNode {
  merge_codes::Code code;
  int32_t run;
};

// Where a run's codes worked out ahead end (LoserTree::merge()), and the
// run's prefix maximum there. Kept apart from MergeRun, which a merge of few
// runs keeps small.
struct CodedAhead {
  const unsigned char* key;
  int32_t end;
};

// How many of a run's next heads are coded at a time (a power of two), and
// from how many runs on, of how many heads each on average (LoserTree::merge()
// tells why; with 30,000 sections, runs of 33, it was slower).
inline constexpr int32_t kCodedAhead = 32;
inline constexpr int32_t kCodeAheadFrom = 16;
inline constexpr int32_t kCodeAheadRunLength = 8 * kCodedAhead;

// How a run's next head gets its code: on its turn, from the text; worked
// out ahead in batches (see merge()); or carried from the pass before, which
// left each entry coded against the one before it.
enum class Coding { kOnTurn, kAhead, kCarried };

class LoserTree {
 public:
  using Code = merge_codes::Code;

  LoserTree(const unsigned char* text, MergeRun* runs, Code* codes, int32_t* winners, LoserNode* nodes,
            Code* ahead, CodedAhead* coded, merge_codes::KeyHead* heads, merge_codes::KeyHead* heads_ahead,
            int32_t count) noexcept
      : text_(text),
        runs_(runs),
        codes_(codes),
        winners_(winners),
        nodes_(nodes),
        ahead_(ahead),
        coded_(coded),
        heads_(heads),
        heads_ahead_(heads_ahead),
        count_(count) {}

  // Merges the runs, which cover positions [from, to) of `in`, into the same
  // positions of `out`.
  //
  // With few runs each head's next key is coded on its turn: the hardware
  // follows a few runs through the text on its own. With many it does not,
  // and a step would wait for the text of the key it codes; but the code of
  // a run's next head against the run's prefix maximum depends on the run
  // alone, so there it is worked out kCodedAhead heads at a time
  // (code_ahead()), in a loop whose steps overlap and which asks for the
  // text of the batch after, and a step reads it from a small buffer.
  // (The merge alone, 1M records, on a busy machine: 64 sorted sections
  // 105-150 ms coded on each turn, 85-130 coded ahead; 4 sections 39 ms on
  // each turn, 44 ahead.) Coded ahead, each head's first kHeadBytes bytes
  // are copied as well while its text is in the cache, and the matches that
  // the codes leave open read those: by their turn the text has often left
  // the cache (on 64 sections such matches waited on it for half their
  // time).
  template <Coding kCoding, class In, class Out>
  void merge(const In& in, const Out& out, int32_t from, int32_t to) noexcept {
    if constexpr (kCoding == Coding::kAhead) {
      for (int32_t r = 0; r < count_; ++r) copy_head(runs_[r].key, heads_[r]);
    }
    build<kCoding>();
    if constexpr (kCoding == Coding::kAhead) {
      for (int32_t r = 0; r < count_; ++r) {
        coded_[r] = {runs_[r].key, runs_[r].pos + 1};
        for (int32_t p = runs_[r].pos + 1; p < runs_[r].end && p <= runs_[r].pos + kCodedAhead; ++p) {
          base::prefetch(text_ + in.key(p));
        }
      }
    }
    int32_t w = winner_;
    Code code = winner_code_;
    for (int32_t o = from; o < to; ++o) {
      MergeRun& run = runs_[w];
      // The winner's code is its key against the entry put before it.
      out.put(o, in.entry(run.pos), code);
      if (++run.pos < run.end) {
        // (Written here, in the loop: a helper that holds only prefetches
        // looks free of effects to the optimiser, which drops its calls.)
        if constexpr (kCoding == Coding::kCarried) {
          if (run.end - run.pos > kEntriesAhead) {
            base::prefetch(in.lines + run.pos + kEntriesAhead);
            base::prefetch(in.codes + run.pos + kEntriesAhead);
          }
          if (run.end - run.pos > kLinesAhead) {
            const int32_t line = in.lines[run.pos + kLinesAhead];
            base::prefetch(in.line_starts + line);
            base::prefetch(in.line_keys + line);
          }
          if (run.end - run.pos > kKeysAhead) base::prefetch(text_ + in.key(run.pos + kKeysAhead));
          // The run is one group's result: each code is against the entry
          // before, the run's prefix maximum. A code of a key equal to it
          // keeps it (merge.cpp: a key below it is coded so too).
          code = in.codes[run.pos];
          if (code != merge_codes::kEqualToBase) run.key = text_ + in.key(run.pos);
        } else {
          if (run.end - run.pos > kEntriesAhead) {
            for (const int32_t* column : in.columns()) base::prefetch(column + run.pos + kEntriesAhead);
          }
          if constexpr (kCoding == Coding::kAhead) {
            const std::size_t first = static_cast<std::size_t>(w) * kCodedAhead;
            if (run.pos == coded_[w].end) code_ahead(in, run.end, coded_[w], ahead_ + first, heads_ahead_ + first);
            const auto slot = static_cast<std::size_t>(run.pos & (kCodedAhead - 1));
            code = ahead_[first + slot];
            // A key below the run's prefix maximum is keyed by that maximum,
            // and one equal to it may keep it: both are coded as equal to it.
            if (code != merge_codes::kEqualToBase) {
              run.key = text_ + in.key(run.pos);
              heads_[w] = heads_ahead_[first + slot];
            }
          } else {
            if (run.end - run.pos > kKeysAhead) base::prefetch(text_ + in.key(run.pos + kKeysAhead));
            // A key below the run's prefix maximum is keyed by that maximum.
            const unsigned char* key = text_ + in.key(run.pos);
            if (merge_codes::code_against(key, run.key, code)) run.key = key;
          }
        }
      } else {
        code = merge_codes::kExhausted;
      }
      replay<kCoding>(w, code);
    }
  }

 private:
  // With heads coded ahead the first bytes of the runs' keys are at hand too.
  template <Coding kCoding>
  bool play(int32_t a, Code& ca, int32_t b, Code& cb) noexcept {
    if constexpr (kCoding == Coding::kAhead) {
      return merge_codes::play(ca, merge_codes::HeadKey{runs_[a].key, heads_ + a}, cb,
                               merge_codes::HeadKey{runs_[b].key, heads_ + b}, a < b);
    } else {
      return merge_codes::play(ca, merge_codes::TextKey{runs_[a].key}, cb, merge_codes::TextKey{runs_[b].key},
                               a < b);
    }
  }

  static void copy_head(const unsigned char* key, merge_codes::KeyHead& head) noexcept {
    std::memcpy(head.bytes, key, merge_codes::kHeadBytes);
  }

  // Codes the next heads of a run that ends at `end`, from coded.end on,
  // each against the prefix maximum before it, into `ahead` (indexed by
  // position modulo kCodedAhead), and asks for the text of the heads after.
  template <class In>
  void code_ahead(const In& in, int32_t end, CodedAhead& coded, Code* ahead, merge_codes::KeyHead* heads) noexcept {
    const int32_t stop = end - coded.end > kCodedAhead ? coded.end + kCodedAhead : end;
    const unsigned char* max = coded.key;
    for (int32_t p = coded.end; p < stop; ++p) {
      if (end - p > kCodedAhead) base::prefetch(text_ + in.key(p + kCodedAhead));
      const unsigned char* key = text_ + in.key(p);
      Code c;
      if (merge_codes::code_against(key, max, c)) max = key;
      ahead[p & (kCodedAhead - 1)] = c;
      copy_head(key, heads[p & (kCodedAhead - 1)]);
    }
    coded = {max, stop};
  }

  // Node j (1 <= j < count) holds the loser of the match played there; the
  // overall winner and its code are kept apart (winner_, winner_code_). The
  // leaf of run r is node count + r. The winners of the inner matches sit in
  // winners_[j] while the tree is built. Every head starts coded against the
  // empty key.
  template <Coding kCoding>
  void build() noexcept {
    for (int32_t r = 0; r < count_; ++r) codes_[r] = merge_codes::code_against_empty(runs_[r].key);
    // Node numbers up to 2 * count: unsigned, where they cannot overflow.
    const auto count = static_cast<uint32_t>(count_);
    for (uint32_t j = count - 1; j >= 1; --j) {
      const int32_t l = 2 * j >= count ? static_cast<int32_t>(2 * j - count) : winners_[2 * j];
      const int32_t r = 2 * j + 1 >= count ? static_cast<int32_t>(2 * j + 1 - count) : winners_[2 * j + 1];
      const bool left_wins = play<kCoding>(l, codes_[l], r, codes_[r]);
      winners_[j] = left_wins ? l : r;
      // The loser plays no more while the tree is built: its code stands.
      const int32_t loser = left_wins ? r : l;
      nodes_[j] = {codes_[loser], loser};
    }
    winner_ = count_ > 1 ? winners_[1] : 0;
    winner_code_ = codes_[winner_];
  }

  // Replays the path of `run`, whose new head has code `code`, to the root:
  // `run` and `code` become the overall winner and its code.
  template <Coding kCoding>
  void replay(int32_t& run, Code& code) noexcept {
    int32_t winner = run;
    Code cw = code;
    for (uint32_t node = (static_cast<uint32_t>(run) + static_cast<uint32_t>(count_)) / 2; node > 0;
         node /= 2) {
      LoserNode& n = nodes_[node];
      const int32_t other = n.run;
      Code co = n.code;
      // Most matches are decided by the codes, or are ties of two keys equal
      // to the base (repeated keys), and the loser's code then stands: the
      // smaller code wins, on equal codes the earlier run. That is worked out
      // without a branch on its outcome, which no predictor could guess; the
      // one branch is on whether the codes leave the match open, which is
      // rarer. (play() works on copies of the codes, so that these stay in
      // registers.)
      // (Bitwise operators, not && and ||: the compiler would branch on each.)
      bool other_wins = (co < cw) | ((co == cw) & (other < winner));
      if (merge_codes::open_match(cw, co)) {
        Code a = cw;
        Code b = co;
        other_wins = !play<kCoding>(winner, a, other, b);
        cw = a;
        co = b;
      }
      // The swap by masks: the compiler turns selects on other_wins into a
      // branch on it.
      const uint64_t swap_code = (cw ^ co) & (uint64_t{0} - static_cast<uint64_t>(other_wins));
      const uint32_t swap_run = static_cast<uint32_t>(winner ^ other) & (0u - static_cast<uint32_t>(other_wins));
      n = LoserNode{co ^ swap_code, static_cast<int32_t>(static_cast<uint32_t>(other) ^ swap_run)};
      cw ^= swap_code;
      winner = static_cast<int32_t>(static_cast<uint32_t>(winner) ^ swap_run);
    }
    run = winner;
    code = cw;
  }

  const unsigned char* text_;
  MergeRun* runs_;
  Code* codes_;        // per run, while the tree is built
  int32_t* winners_;   // count entries, while the tree is built
  LoserNode* nodes_;   // count entries
  Code* ahead_;        // kCodedAhead entries per run
  CodedAhead* coded_;  // per run
  merge_codes::KeyHead* heads_;        // per run: the first bytes of its key, when coded ahead
  merge_codes::KeyHead* heads_ahead_;  // kCodedAhead entries per run, beside ahead_
  int32_t count_;
  int32_t winner_ = 0;
  Code winner_code_ = merge_codes::kExhausted;
};

// The storage of a LoserTree for up to a given number of runs.
class LoserTreeStorage {
 public:
  explicit LoserTreeStorage(int32_t runs) noexcept
      : runs_(base::allocate_array<MergeRun>(static_cast<std::size_t>(runs))),
        codes_(base::allocate_array<LoserTree::Code>(static_cast<std::size_t>(runs))),
        winners_(base::allocate_array<int32_t>(static_cast<std::size_t>(runs))),
        nodes_(base::allocate_array<LoserNode>(static_cast<std::size_t>(runs))),
        ahead_(base::allocate_array<LoserTree::Code>(static_cast<std::size_t>(runs) * kCodedAhead)),
        coded_(base::allocate_array<CodedAhead>(static_cast<std::size_t>(runs))),
        heads_(base::allocate_array<merge_codes::KeyHead>(static_cast<std::size_t>(runs))),
        heads_ahead_(base::allocate_array<merge_codes::KeyHead>(static_cast<std::size_t>(runs) * kCodedAhead)) {}
  ~LoserTreeStorage() {
    base::release(runs_);
    base::release(codes_);
    base::release(winners_);
    base::release(nodes_);
    base::release(ahead_);
    base::release(coded_);
    base::release(heads_);
    base::release(heads_ahead_);
  }
  LoserTreeStorage(const LoserTreeStorage&) = delete;
  LoserTreeStorage& operator=(const LoserTreeStorage&) = delete;

  bool ok() const noexcept {
    return runs_ != nullptr && codes_ != nullptr && winners_ != nullptr && nodes_ != nullptr &&
           ahead_ != nullptr && coded_ != nullptr && heads_ != nullptr && heads_ahead_ != nullptr;
  }

  // Merges runs first to last - 1 of `in` into the same positions of `out`:
  // run r ends at run_ends[r] and starts where run r - 1 ends (run 0 at 0).
  template <class In, class Out>
  void merge(const unsigned char* text, const In& in, const Out& out, const int32_t* run_ends,
             int32_t first, int32_t last) noexcept {
    const int32_t from = first == 0 ? 0 : run_ends[first - 1];
    int32_t begin = from;
    for (int32_t r = first; r < last; ++r) {
      runs_[r - first] = {text + in.key(begin), begin, run_ends[r]};
      begin = run_ends[r];
    }
    LoserTree tree(text, runs_, codes_, winners_, nodes_, ahead_, coded_, heads_, heads_ahead_, last - first);
    // Only a pass over the split's order codes ahead: on the second pass of
    // 30,000 sorted sections (174 runs of 5,700) it took 500-550 ms against
    // 300-360 when that pass coded from the text; it now carries the first
    // pass's codes.
    const int32_t runs = last - first;
    if constexpr (std::is_same_v<In, PassColumns>) {
      tree.merge<Coding::kCarried>(in, out, from, run_ends[last - 1]);
    } else if (runs >= kCodeAheadFrom && (run_ends[last - 1] - from) / runs >= kCodeAheadRunLength) {
      tree.merge<Coding::kAhead>(in, out, from, run_ends[last - 1]);
    } else {
      tree.merge<Coding::kOnTurn>(in, out, from, run_ends[last - 1]);
    }
  }

 private:
  MergeRun* runs_;
  LoserTree::Code* codes_;
  int32_t* winners_;
  LoserNode* nodes_;
  LoserTree::Code* ahead_;
  CodedAhead* coded_;
  merge_codes::KeyHead* heads_;
  merge_codes::KeyHead* heads_ahead_;
};

}  // namespace catalogue
