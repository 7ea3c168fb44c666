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

#include "base/alloc.h"
#include "base/bits.h"
#include "catalogue/merge_codes.h"
#include "catalogue/merge_columns.h"

namespace catalogue {

// One run of a merge: its head's key (its prefix maximum) and position, and
// its end; the codes of its next heads are worked out ahead up to coded_end,
// where the prefix maximum is coded_key.
struct MergeRun {
  const unsigned char* key;
  int32_t pos;
  int32_t end;
  int32_t coded_end;
  const unsigned char* coded_key;
};

// How many of a run's next heads are coded at a time (a power of two), and
// from how many runs on (LoserTree::merge() tells why).
inline constexpr int32_t kCodedAhead = 32;
inline constexpr int32_t kCodeAheadFrom = 16;

class LoserTree {
 public:
  using Code = merge_codes::Code;

  // A node of the tree: the run that lost the match played there, with its
  // head's code against the winner of that match. Kept together, a match on
  // the way up reads one place.
  struct Node {
    Code code;
    int32_t run;
  };

  LoserTree(const unsigned char* text, MergeRun* runs, Code* codes, Node* nodes, int32_t* scratch,
            Code* ahead, int32_t count) noexcept
      : text_(text), runs_(runs), codes_(codes), nodes_(nodes), scratch_(scratch), ahead_(ahead), count_(count) {}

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
  // (64 sorted sections of 1M records: 105 ms a merge coded on each turn,
  // 85 coded ahead; 4 sections: 39 ms on each turn, 44 ahead.)
  template <bool kAhead, class In, class Out>
  void merge(const In& in, const Out& out, int32_t from, int32_t to) noexcept {
    build();
    if constexpr (kAhead) {
      for (int32_t r = 0; r < count_; ++r) {
        runs_[r].coded_end = runs_[r].pos + 1;
        runs_[r].coded_key = runs_[r].key;
        for (int32_t p = runs_[r].pos + 1; p < runs_[r].end && p <= runs_[r].pos + kCodedAhead; ++p) {
          base::prefetch(text_ + in.key(p));
        }
      }
    }
    int32_t w = winner_;
    Code code = winner_code_;
    for (int32_t o = from; o < to; ++o) {
      MergeRun& run = runs_[w];
      out.put(o, in.entry(run.pos));
      if (++run.pos < run.end) {
        // (Written here, in the loop: a helper that holds only prefetches
        // looks free of effects to the optimiser, which drops its calls.)
        if (run.end - run.pos > kEntriesAhead) {
          for (const int32_t* column : in.columns()) base::prefetch(column + run.pos + kEntriesAhead);
        }
        if constexpr (kAhead) {
          Code* ahead = ahead_ + static_cast<std::size_t>(w) * kCodedAhead;
          if (run.pos == run.coded_end) code_ahead(in, run, ahead);
          code = ahead[run.pos & (kCodedAhead - 1)];
          // A key below the run's prefix maximum is keyed by that maximum,
          // and one equal to it may keep it: both are coded as equal to it.
          if (code != merge_codes::kEqualToBase) run.key = text_ + in.key(run.pos);
        } else {
          if (run.end - run.pos > kKeysAhead) base::prefetch(text_ + in.key(run.pos + kKeysAhead));
          // A key below the run's prefix maximum is keyed by that maximum.
          const unsigned char* key = text_ + in.key(run.pos);
          if (merge_codes::code_against(key, run.key, code)) run.key = key;
        }
      } else {
        code = merge_codes::kExhausted;
      }
      replay(w, code);
    }
  }

 private:
  bool play(int32_t a, int32_t b) noexcept {
    return merge_codes::play(codes_[a], runs_[a].key, codes_[b], runs_[b].key, a < b);
  }

  // Codes the next heads of `run`, from coded_end on, each against the
  // prefix maximum before it, into `ahead` (indexed by position modulo
  // kCodedAhead), and asks for the text of the heads after them.
  template <class In>
  void code_ahead(const In& in, MergeRun& run, Code* ahead) noexcept {
    const int32_t stop = run.end - run.coded_end > kCodedAhead ? run.coded_end + kCodedAhead : run.end;
    const unsigned char* max = run.coded_key;
    for (int32_t p = run.coded_end; p < stop; ++p) {
      if (run.end - p > kCodedAhead) base::prefetch(text_ + in.key(p + kCodedAhead));
      const unsigned char* key = text_ + in.key(p);
      Code c;
      if (merge_codes::code_against(key, max, c)) max = key;
      ahead[p & (kCodedAhead - 1)] = c;
    }
    run.coded_end = stop;
    run.coded_key = max;
  }

  // Node j (1 <= j < count) holds the loser of the match played there; the
  // leaf of run r is node count + r. While the tree is built the codes are
  // kept per run and the winners of the inner matches sit in scratch[j].
  // Every head starts coded against the empty key.
  void build() noexcept {
    for (int32_t r = 0; r < count_; ++r) codes_[r] = merge_codes::code_against_empty(runs_[r].key);
    // Node numbers up to 2 * count: unsigned, where they cannot overflow.
    const auto count = static_cast<uint32_t>(count_);
    int32_t* winner = scratch_;
    for (uint32_t j = count - 1; j >= 1; --j) {
      const int32_t l = 2 * j >= count ? static_cast<int32_t>(2 * j - count) : winner[2 * j];
      const int32_t r = 2 * j + 1 >= count ? static_cast<int32_t>(2 * j + 1 - count) : winner[2 * j + 1];
      const bool left_wins = play(l, r);
      winner[j] = left_wins ? l : r;
      nodes_[j].run = left_wins ? r : l;
    }
    // A loser plays no more matches while the tree is built: its code is
    // final once it is placed.
    for (uint32_t j = 1; j < count; ++j) nodes_[j].code = codes_[nodes_[j].run];
    winner_ = count_ > 1 ? winner[1] : 0;
    winner_code_ = codes_[winner_];
  }

  // Plays run w, whose head has code `code`, up from its leaf to the root;
  // ends with the overall winner in w and its code in `code`.
  void replay(int32_t& w, Code& code) noexcept {
    int32_t winner = w;
    Code cw = code;
    for (uint32_t node = (static_cast<uint32_t>(winner) + static_cast<uint32_t>(count_)) / 2; node > 0;
         node /= 2) {
      Node& n = nodes_[node];
      const int32_t other = n.run;
      Code co = n.code;
      // Most matches are decided by the codes, or are ties of two keys equal
      // to the base (repeated keys), and the loser's code then stands; those
      // cases are computed and the winner chosen without a branch on their
      // outcome, which no predictor could guess.
      const bool by_codes = merge_codes::decided_by_codes(cw, co);
      bool other_wins;
      if (by_codes || merge_codes::both_equal_to_base(cw, co)) [[likely]] {
        other_wins = (by_codes & (co < cw)) | (!by_codes & (other < winner));
      } else {
        other_wins = !merge_codes::play(cw, runs_[winner].key, co, runs_[other].key, winner < other);
      }
      // Swap winner and loser when the other wins, with masks: a branch here
      // would be taken half the time at random.
      const uint64_t mask = uint64_t{0} - static_cast<uint64_t>(other_wins);
      const Code code_swap = (cw ^ co) & mask;
      const int32_t run_swap = (winner ^ other) & static_cast<int32_t>(mask);
      n.code = co ^ code_swap;
      n.run = other ^ run_swap;
      cw ^= code_swap;
      winner ^= run_swap;
    }
    w = winner;
    code = cw;
  }

  const unsigned char* text_;
  MergeRun* runs_;
  Code* codes_;       // per run, while the tree is built
  Node* nodes_;       // count entries; entry 0 unused
  int32_t* scratch_;  // count entries, while the tree is built
  Code* ahead_;       // kCodedAhead entries per run
  int32_t count_;
  int32_t winner_ = 0;
  Code winner_code_ = 0;
};

// The storage of a LoserTree for up to a given number of runs.
class LoserTreeStorage {
 public:
  explicit LoserTreeStorage(int32_t runs) noexcept
      : runs_(base::allocate_array<MergeRun>(static_cast<std::size_t>(runs))),
        codes_(base::allocate_array<LoserTree::Code>(static_cast<std::size_t>(runs))),
        nodes_(base::allocate_array<LoserTree::Node>(static_cast<std::size_t>(runs))),
        scratch_(base::allocate_array<int32_t>(static_cast<std::size_t>(runs))),
        ahead_(base::allocate_array<LoserTree::Code>(static_cast<std::size_t>(runs) * kCodedAhead)) {}
  ~LoserTreeStorage() {
    base::release(runs_);
    base::release(codes_);
    base::release(nodes_);
    base::release(scratch_);
    base::release(ahead_);
  }
  LoserTreeStorage(const LoserTreeStorage&) = delete;
  LoserTreeStorage& operator=(const LoserTreeStorage&) = delete;

  bool ok() const noexcept {
    return runs_ != nullptr && codes_ != nullptr && nodes_ != nullptr && scratch_ != nullptr &&
                               ahead_ != nullptr;
  }

  // Merges runs first to last - 1 of `in` into the same positions of `out`:
  // run r ends at run_ends[r] and starts where run r - 1 ends (run 0 at 0).
  template <class In, class Out>
  void merge(const unsigned char* text, const In& in, const Out& out, const int32_t* run_ends,
             int32_t first, int32_t last) noexcept {
    const int32_t from = first == 0 ? 0 : run_ends[first - 1];
    int32_t begin = from;
    for (int32_t r = first; r < last; ++r) {
      runs_[r - first] = {text + in.key(begin), begin, run_ends[r], begin + 1, nullptr};
      begin = run_ends[r];
    }
    LoserTree tree(text, runs_, codes_, nodes_, scratch_, ahead_, last - first);
    if (last - first >= kCodeAheadFrom) {
      tree.merge<true>(in, out, from, run_ends[last - 1]);
    } else {
      tree.merge<false>(in, out, from, run_ends[last - 1]);
    }
  }

 private:
  MergeRun* runs_;
  LoserTree::Code* codes_;
  LoserTree::Node* nodes_;
  int32_t* scratch_;
  LoserTree::Code* ahead_;
};

}  // namespace catalogue
