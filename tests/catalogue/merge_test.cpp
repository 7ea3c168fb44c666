// The section merge: order, stability, running sums, and damaged section
// lengths. A reference merge, written the plain front-to-back way, checks the
// library on random catalogues.
#include <algorithm>
#include <numeric>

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

std::string build(const std::vector<std::string>& keys) {
  std::string text;
  for (std::size_t i = 0; i < keys.size(); ++i)
    text += line({std::to_string(i), "x", keys[i], "", "", "", "", "", "", "", ""});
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

}  // namespace
}  // namespace catalogue_test
