// The section merge: order, stability, running sums, and damaged section
// lengths. A reference merge, written the plain front-to-back way, checks the
// library on random catalogues and on random section layouts: unsorted,
// partly sorted, empty, negative and too long sections, up to 30,000 of them.
#include <algorithm>
#include <array>
#include <climits>
#include <numeric>
#include <string_view>

#include "catalogue/catalogue.h"
#include "catalogue/fields.h"
#include "catalogue/merge.h"
#include "random_catalogue.h"
#include "support.h"

namespace catalogue_test {
namespace {

using MergeTest = CatalogueTest;

struct MergeCase {
  const char* name;
  std::vector<std::string> keys;     // field 2 of each line, in file order
  std::vector<int32_t> sections;     // as passed
  std::vector<int32_t> record_count_override;  // empty: keys.size()
  std::vector<std::string> merged;   // field 0 ("<line>") of each record after the merge
  std::vector<int32_t> sums;         // section lengths afterwards
};

// A catalogue of one line per key (field 2), each line's field 0 its number
// and field 3 `next[i]` where given (the bytes right after the key's end).
std::string build(const std::vector<std::string>& keys, const std::vector<std::string>& next = {}) {
  std::string text;
  for (std::size_t i = 0; i < keys.size(); ++i)
    text += line({std::to_string(i), "x", keys[i], i < next.size() ? next[i] : "", "", "", "", "", "", "", ""});
  return text;
}

TEST_F(MergeTest, CasesTable) {
  const std::string high = "\xc8z";  // first byte 200
  const std::vector<MergeCase> cases = {
      {"two sections", {"b", "d", "a", "c"}, {2, 2}, {}, {"2", "0", "3", "1"}, {2, 4}},
      {"three of one", {"c", "b", "a"}, {1, 1, 1}, {}, {"2", "1", "0"}, {1, 2, 3}},
      {"one section stays", {"b", "a"}, {2}, {}, {"0", "1"}, {2}},
      {"equal keys: earlier section first", {"k", "a", "k"}, {1, 2}, {}, {"1", "0", "2"}, {1, 3}},
      {"prefix sorts first", {"abc", "ab"}, {1, 1}, {}, {"1", "0"}, {1, 2}},
      {"byte 200 after letters", {high, "z"}, {1, 1}, {}, {"1", "0"}, {1, 2}},
      {"empty key first", {"a", ""}, {1, 1}, {}, {"1", "0"}, {1, 2}},
      {"empty section between", {"b", "a", "c"}, {1, 0, 2}, {}, {"1", "0", "2"}, {1, 1, 3}},
      {"records after the sections keep file order", {"b", "a", "0"}, {1, 1}, {},
       {"1", "0", "2"}, {1, 2}},
      {"negative lengths count as 0", {"b", "a", "c"}, {1, -5, 2}, {}, {"1", "0", "2"}, {1, 1, 3}},
      {"sums past the record count are cut", {"b", "a"}, {1, 5, 9}, {}, {"1", "0"}, {1, 6, 15}},
      {"record count 1 changes nothing", {"b", "a"}, {1, 1}, {1}, {"0"}, {1, 1}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const int32_t count = tc.record_count_override.empty()
                              ? static_cast<int32_t>(tc.keys.size())
                              : tc.record_count_override[0];
    load(build(tc.keys), count, tc.sections);
    std::vector<std::string> merged;
    for (int32_t r = 0; r < ff9(); ++r) merged.push_back(get(ff2, r));
    EXPECT_EQ(merged, tc.merged);
    EXPECT_EQ(sections_, tc.sums);
    // Every record's key still belongs to its own line.
    for (int32_t r = 0; r < ff9(); ++r)
      EXPECT_EQ(get(ff33, r), tc.keys[std::stoul(get(ff2, r))]);
    ff11();
  }
}

// The front-to-back merge, step by step as the sections come.
std::vector<int> reference_merge(const std::vector<std::string>& keys, std::vector<int32_t> lengths,
                                 int32_t count) {
  std::vector<int> order(count);
  std::iota(order.begin(), order.end(), 0);
  for (std::size_t s = 0; s + 1 < lengths.size(); ++s) {
    const int a = lengths[s];
    const int total = a + lengths[s + 1];
    std::vector<int> merged;
    int l = 0, k = a;
    for (int i = 0; i < total; ++i) {
      if (k == total || (l < a && keys[order[l]] <= keys[order[k]])) {
        merged.push_back(order[l++]);
      } else {
        merged.push_back(order[k++]);
      }
    }
    std::copy(merged.begin(), merged.end(), order.begin());
    lengths[s + 1] += lengths[s];
  }
  return order;
}

TEST_F(MergeTest, AgreesWithTheFrontToBackMergeOnRandomCatalogues) {
  std::mt19937 rng(7);
  for (int round = 0; round < 60; ++round) {
    const int sections = 2 + static_cast<int>(rng() % 9);
    std::vector<int32_t> lengths;
    std::vector<std::string> keys;
    const bool sorted = round % 3 != 0;  // every third catalogue breaks the order
    for (int s = 0; s < sections; ++s) {
      const int n = static_cast<int>(rng() % 7);
      std::vector<std::string> section;
      for (int i = 0; i < n; ++i) {
        std::string key;
        for (int b = static_cast<int>(rng() % 3); b > 0; --b)
          key += static_cast<char>("ab\xe9"[rng() % 3]);
        section.push_back(key);
      }
      if (sorted) std::sort(section.begin(), section.end());
      keys.insert(keys.end(), section.begin(), section.end());
      lengths.push_back(n);
    }
    if (keys.size() < 2) continue;
    const auto count = static_cast<int32_t>(keys.size());
    // std::string compares its bytes as unsigned values: byte-wise order.
    const std::vector<int> expected = reference_merge(keys, lengths, count);
    load(build(keys), count, lengths);
    for (int32_t r = 0; r < count; ++r)
      ASSERT_EQ(get(ff2, r), std::to_string(expected[r])) << "round " << round << " record " << r;
    ff11();
  }
}

// Sixteen runs and more, of some hundreds of records on average: each run's
// heads are coded in several batches ahead of their turns, and the prefix
// maximum must carry from one batch to the next. Keys below it and keys
// equal to it fall on a batch's first and last places; the keys share 12
// bytes and more. Past 256 runs the merge takes two passes, the second
// working from the codes that the first left: equal keys there must still go
// to the earlier run, within a group and across groups.
TEST_F(MergeTest, ManyLongRunsAgreeWithTheFrontToBackMergeAcrossCodedBatches) {
  struct Layout {
    const char* name;
    int runs;
    std::vector<int> lengths;  // taken in turn, run by run
    std::string (*key)(int run, int i, std::string (*padded)(int));
    std::string (*next)(int run) = nullptr;  // field 3, where it matters
  };
  // A number as a key of 20 bytes whose first 12 are the same in all.
  std::string (*const padded)(int) = [](int v) {
    std::string digits = std::to_string(v);
    return "shared-long-" + std::string(8 - digits.size(), '0') + digits;
  };
  const std::vector<Layout> layouts = {
      {"sorted, heads interleaved", 17, {1, 31, 32, 33, 1200, 65, 1000},
       [](int run, int i, std::string (*k)(int)) { return k(i * 17 + run); }},
      {"descending: every head keyed by the first", 20, {33, 650, 2, 417},
       [](int run, int i, std::string (*k)(int)) { return k(100000 - i * 7 - run); }},
      {"drops below the maximum at batch edges", 16, {96, 700, 129},
       [](int run, int i, std::string (*k)(int)) {
         const int at = i % 32;
         return k((at == 0 || at == 31 ? i - 40 : i * 3) * 16 + run);
       }},
      {"keys equal to the maximum at batch edges", 18, {64, 900, 100},
       [](int run, int i, std::string (*k)(int)) { return k((i % 32 == 31 || i % 32 == 0 ? i - 1 : i) + run % 3); }},
      {"one key everywhere", 24, {40, 1, 800},
       [](int, int, std::string (*k)(int)) { return k(5); }},
      {"keys that end at different lengths", 64, {35, 3, 800},
       [](int run, int i, std::string (*k)(int)) { return k(i * 64 + run).substr(0, 12 + (i + run) % 9); }},
      {"two passes: sorted runs, each key in three runs", 300, {1, 7, 40, 2},
       [](int run, int i, std::string (*k)(int)) { return k((i * 300 + run) / 3); }},
      {"two passes: runs in order, each ending on the next one's first key", 400, {5, 1, 9, 2},
       [](int run, int i, std::string (*k)(int)) { return k(i == 0 ? run : run + 1); }},
      {"two passes: drops below the maximum, ends of different lengths", 290, {3, 30, 1},
       [](int run, int i, std::string (*k)(int)) {
         return k(((i % 4 == 3 ? i - 2 : i) * 290 + run) / 2).substr(0, 14 + (i + run) % 7);
       }},
      // Runs whose heads are coded ahead compare copies of their keys' first
      // 24 bytes: keys that agree up to there and past it.
      {"keys that differ only in bytes 21 to 26", 16, {256},
       [](int run, int i, std::string (*k)(int)) {
         // Each beginning four times in a run, its tails six bits of a
         // scrambled number, in order: neighbours part at any of the six.
         std::array<uint32_t, 4> bits;
         for (uint32_t j = 0; j < 4; ++j)
           bits[j] = (static_cast<uint32_t>(run * 131 + i / 4 * 17) + j * 29) * 2654435761u >> 26;
         std::sort(bits.begin(), bits.end());
         std::string tail;
         for (int bit = 5; bit >= 0; --bit) tail += (bits[static_cast<std::size_t>(i % 4)] >> bit & 1) ? 'b' : 'a';
         return k(i / 4).substr(10) + std::string(11, '=') + tail;
       }},
      {"keys that differ only in byte 23", 16, {256},
       [](int run, int i, std::string (*k)(int)) {
         return k(i / 4).substr(10) + std::string(13, '=') + static_cast<char>('A' + run);
       }},
      {"equal keys, the bytes after them falling run by run", 16, {256},
       [](int, int i, std::string (*k)(int)) { return k(i).substr(10); },
       [](int run) { return std::string(1, static_cast<char>('z' - run)); }},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    std::vector<std::string> keys;
    std::vector<std::string> next;
    std::vector<int32_t> lengths;
    for (int run = 0; run < layout.runs; ++run) {
      const int n = layout.lengths[static_cast<std::size_t>(run) % layout.lengths.size()];
      for (int i = 0; i < n; ++i) {
        keys.push_back(layout.key(run, i, padded));
        next.push_back(layout.next != nullptr ? layout.next(run) : "");
      }
      lengths.push_back(n);
    }
    const auto count = static_cast<int32_t>(keys.size());
    const std::vector<int> expected = reference_merge(keys, lengths, count);
    load(build(keys, next), count, lengths);
    for (int32_t r = 0; r < count; ++r) ASSERT_EQ(get(ff2, r), std::to_string(expected[r])) << "record " << r;
    ff11();
  }
}

// Many sections at once, keys that share long beginnings or repeat, long
// and short lines, zero bytes inside fields; every fifth catalogue has one
// section out of order and must give the front-to-back merge's order.
TEST_F(MergeTest, ManySectionsAndLongSharedKeysAgreeWithTheFrontToBackMerge) {
  RandomCatalogueMaker maker(5);
  for (int round = 0; round < 40; ++round) {
    const bool unsorted = round % 5 == 4;
    const RandomCatalogue cat = maker.make(2 + static_cast<int>(maker.below(70)),
                                           1 + static_cast<int>(maker.below(25)), unsorted);
    if (cat.count() < 2) continue;
    std::vector<std::string> keys;
    for (const std::string& l : cat.lines) keys.push_back(key_of(l));
    const std::vector<int> expected = reference_merge(keys, cat.sections, cat.count());
    std::vector<int32_t> sums = cat.sections;
    for (std::size_t s = 1; s < sums.size(); ++s) sums[s] += sums[s - 1];
    load(cat.text(), cat.count(), cat.sections);
    EXPECT_EQ(sections_, sums);
    for (int32_t r = 0; r < cat.count(); ++r)
      ASSERT_EQ(get(ff2, r), walk_field(cat.lines[expected[r]], 0)) << "round " << round << " record " << r;
    ff11();
  }
}

// The cumulative front-to-back merge as the merge step is written, on the
// positions of a split catalogue: step s merges positions [0, ends[s]) with
// [ends[s], ends[s + 1]), left first on equal keys. Lengths are taken as the
// library documents them: a negative one as 0, the sums cut at the record
// count. Returns the file position (line) of each record number.
std::vector<int32_t> literal_merge(const catalogue::Catalogue& c, const std::vector<int32_t>& lengths) {
  const int32_t n = c.record_count;
  std::vector<int32_t> ends;
  int64_t sum = 0;
  for (const int32_t length : lengths) {
    sum += std::max(length, 0);
    ends.push_back(static_cast<int32_t>(std::min<int64_t>(sum, n)));
  }
  std::vector<int32_t> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  const auto key = [&](int32_t line) { return catalogue::line_key(c, line); };
  std::vector<int32_t> merged;
  for (std::size_t s = 0; s + 1 < ends.size(); ++s) {
    const int32_t a = ends[s];
    const int32_t total = ends[s + 1];
    if (total == a) continue;  // an empty right run: the step keeps the order as it is
    merged.clear();
    int32_t l = 0, k = a;
    for (int32_t i = 0; i < total; ++i) {
      if (k == total || (l < a && key(order[l]) <= key(order[k]))) {
        merged.push_back(order[l++]);
      } else {
        merged.push_back(order[k++]);
      }
    }
    std::copy(merged.begin(), merged.end(), order.begin());
  }
  return order;
}

// Random section layouts of random lines: every record's place, the paired
// record starts and keys, the record of each line, the line starts that the
// search uses, and the running sums, against the literal merge.
TEST_F(MergeTest, AnySectionLayoutGivesTheLiteralMergesOrder) {
  RandomCatalogueMaker maker(11);
  // kManyShort and kManyTiny have hundreds to thousands of sections that
  // hold records, which the library merges in two passes.
  enum Shape { kShuffled, kPartlySorted, kDescending, kManyShort, kManyTiny, kShapes };
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto shape = static_cast<Shape>(round % kShapes);
    const bool many = shape == kManyTiny || shape == kManyShort;
    std::vector<std::string> lines(many ? 2000 + maker.below(3000) : 2 + maker.below(400));
    for (auto& l : lines) l = maker.line();
    if (shape == kPartlySorted || shape == kDescending) {
      std::stable_sort(lines.begin(), lines.end(),
                       [](const std::string& a, const std::string& b) { return key_of(a) < key_of(b); });
      if (shape == kDescending) std::reverse(lines.begin(), lines.end());
      for (unsigned swaps = maker.below(6); swaps > 0; --swaps)
        std::swap(lines[maker.below(static_cast<unsigned>(lines.size()))],
                  lines[maker.below(static_cast<unsigned>(lines.size()))]);
    }
    // Section lengths: mostly short, some empty, some negative, some far
    // too long; 30,000 of them, mostly of one line, for the many-tiny shape.
    const int sections = shape == kManyTiny    ? 30000
                         : shape == kManyShort ? 300 + static_cast<int>(maker.below(1000))
                                               : 2 + static_cast<int>(maker.below(60));
    const unsigned usual = shape == kManyTiny ? 1 : shape == kManyShort ? 10 : 40;  // longest usual length
    std::vector<int32_t> lengths;
    for (int s = 0; s < sections; ++s) {
      const unsigned pick = maker.below(20);
      int32_t length = 1 + static_cast<int32_t>(maker.below(usual));
      if (pick == 0) {
        length = -1 - static_cast<int32_t>(maker.below(5));
      } else if (pick == 1) {
        length = 0;
      } else if (pick == 2 && !many) {
        length = static_cast<int32_t>(maker.below(1000));  // often past the record count
      } else if (pick == 3 && round % 8 == 3) {
        length = INT32_MAX;
      }
      lengths.push_back(length);
    }
    // Now and then more records than the file has lines: the records that
    // the file lacks have empty keys and are merged like any other.
    const auto count = static_cast<int32_t>(lines.size() + (round % 6 == 5 ? maker.below(30) : 0));
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    write_file(path("catalogue.txt"), text);

    catalogue::Catalogue c{};
    ASSERT_EQ(catalogue::read_and_split(c, path_string("catalogue.txt").c_str(), count),
              catalogue::LoadResult::loaded);
    const std::vector<int32_t> order = literal_merge(c, lengths);
    const std::vector<int32_t> starts(c.line_starts, c.line_starts + count);
    const std::vector<int32_t> keys(c.line_keys, c.line_keys + count);
    std::vector<int32_t> sums = lengths;
    ASSERT_TRUE(catalogue::merge_sections(c, sums.data(), sections));

    int64_t sum = std::max(lengths[0], 0);
    EXPECT_EQ(sums[0], lengths[0]);
    for (int s = 1; s < sections; ++s) {
      sum += std::max(lengths[s], 0);
      ASSERT_EQ(sums[s], static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX))) << "section " << s;
    }
    for (int32_t r = 0; r < count; ++r) {
      const int32_t line = order[r];
      ASSERT_EQ(c.record_starts[r], starts[line]) << "record " << r;
      ASSERT_EQ(c.record_keys[r], keys[line]) << "record " << r;
      ASSERT_EQ(c.record_of_line[line], r) << "line " << line;
      ASSERT_EQ(c.line_starts[line], starts[line]) << "line " << line;
    }
    catalogue::release(c);
  }
}

}  // namespace
}  // namespace catalogue_test
