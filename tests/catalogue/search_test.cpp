// The ranked search and its result list.
#include <algorithm>
#include <array>
#include <cstring>

#include "random_catalogue.h"
#include "support.h"

namespace catalogue_test {
namespace {

using SearchTest = CatalogueTest;

// Record numbers equal line numbers here: one section, keys in order.
std::string fixture() {
  return song("r0", "aa", "zz", "", "", "", "rock") +     // 0
         song("r1", "ab", "cd", "", "", "", "pop") +      // 1
         song("r2", "ac", "kit", "", "", "", "rock") +    // 2: field 3 equals "kit"
         song("r3", "ba", "", "kitten", "", "", "rock") + // 3: "kit" in field 6
         song("r4", "bb", "", "", "a kit", "", "pop") +   // 4: "kit" in field 7
         song("r5", "kit", "kit", "", "", "", "rock") +   // 5: both equal "kit"
         song("r6", "kitchen", "kite", "", "", "", "") +  // 6: both start with "kit"
         song("r7", "kits", "", "", "", "kit", "kit") +   // 7: field 2 starts with "kit"
         song("r8", "ukit", "KIT", "", "", "", "rock");   // 8: "kit" inside field 2
}

TEST_F(SearchTest, RanksAndFilters) {
  load(fixture(), 9);
  struct Case {
    const char* pattern;
    const char* filter;
    std::vector<int32_t> expected;
  };
  const std::vector<Case> cases = {
      {"", "", {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"", "rock", {0, 2, 3, 5, 8}},
      {"", "nope", {}},
      {"a", "", {0, 1, 2}},            // one byte: field 2 starts with it
      {"k", "", {5, 6, 7}},            // field 3 "kit" of record 2 does not count
      {"b", "pop", {4}},
      {"kit", "", {5, 2, 6, 7, 3, 4, 8}},
      {"kit", "rock", {5, 2, 3, 8}},
      {"KIT", "", {8}},
      {"Kit", "", {}},
      {"cd", "", {1}},
      {"-1", "", {}},                  // only in field 1
      {"r3-9", "", {}},                // only in field 9
      {"rock", "", {}},                // only in field 10
      {"kitt", "", {3}},
      {"zz", "rock", {0}},
      {"t\nk", "", {}},
  };
  for (const auto& c : cases) {
    ff10(c.pattern, c.filter);
    EXPECT_EQ(results(), c.expected) << "pattern '" << c.pattern << "' filter '" << c.filter << "'";
  }
}

TEST_F(SearchTest, ExactKeyComesBeforeExactField3) {
  std::string text;
  for (int r = 0; r < 8; ++r)
    text += song(std::to_string(r), "k" + std::to_string(r), r == 2 ? "xy" : "");
  text += song("8", "xy");
  load(text, 9);
  ff10("xy", "");
  EXPECT_EQ(results(), (std::vector<int32_t>{8, 2}));
}

TEST_F(SearchTest, NewSearchReplacesTheResult) {
  load(fixture(), 9);
  ff10("kit", "");
  ASSERT_GT(ff8(), 0);
  ff10("nothing-like-this", "");
  EXPECT_EQ(ff8(), 0);
  EXPECT_EQ(ff35(0), -1);
}

TEST_F(SearchTest, NullPatternAndFilterAreEmpty) {
  load(fixture(), 9);
  ff10(nullptr, nullptr);
  EXPECT_EQ(ff8(), 9);
  ff10("kit", nullptr);
  EXPECT_EQ(ff8(), 7);
  ff10(nullptr, "pop");
  EXPECT_EQ(results(), (std::vector<int32_t>{1, 4}));
}

TEST_F(SearchTest, ResultAccessors) {
  load(fixture(), 9);
  ff10("kit", "");
  EXPECT_EQ(ff35(0), 5);
  EXPECT_EQ(get(ff5, 0), "r5-0");
  EXPECT_EQ(get(ff6, 1), "r2-4");
  EXPECT_EQ(get(ff7, 2), "r6-9");
  unsigned char buf[4] = {'#'};
  int32_t len = 3;
  for (int32_t position : {-1, 7, INT32_MAX, INT32_MIN}) {
    EXPECT_EQ(ff35(position), -1);
    for (Accessor acc : {ff5, ff6, ff7}) {
      EXPECT_EQ(acc(position, buf, &len), -1);
      EXPECT_EQ(len, 3);
      EXPECT_EQ(buf[0], '#');
    }
  }
}

// The ranking as a plain per-record classification.
struct Rec {
  std::array<std::string, 11> f;
};

int reference_bucket(const Rec& r, const std::string& p) {
  if (p.size() == 1) return !r.f[2].empty() && r.f[2][0] == p[0] ? 0 : -1;
  if (r.f[2] == p) return 0;
  if (r.f[3] == p) return 1;
  if (r.f[3].size() > p.size() && r.f[3].compare(0, p.size(), p) == 0) return 2;
  if (r.f[2].size() > p.size() && r.f[2].compare(0, p.size(), p) == 0) return 3;
  for (int n : {7, 6, 3, 2})
    if (r.f[n].find(p) != std::string::npos) return 4;
  return -1;
}

TEST_F(SearchTest, AgreesWithPlainClassificationOnRandomCatalogues) {
  std::mt19937 rng(11);
  auto word = [&](int max) {
    std::string w;
    for (int n = static_cast<int>(rng() % (max + 1)); n > 0; --n) w += "abc"[rng() % 3];
    return w;
  };
  for (int round = 0; round < 25; ++round) {
    const int sections = 1 + static_cast<int>(rng() % 4);
    std::vector<Rec> lines;
    std::vector<int32_t> lengths;
    for (int s = 0; s < sections; ++s) {
      std::vector<Rec> section(rng() % 40);
      for (auto& r : section) {
        for (int n = 0; n < 11; ++n) r.f[n] = word(4);
        r.f[10] = "xy"[rng() % 2];
      }
      std::stable_sort(section.begin(), section.end(),
                       [](const Rec& a, const Rec& b) { return a.f[2] < b.f[2]; });
      lines.insert(lines.end(), section.begin(), section.end());
      lengths.push_back(static_cast<int32_t>(section.size()));
    }
    if (lines.empty()) continue;
    std::string text;
    for (const auto& r : lines)
      text += line({r.f[0], r.f[1], r.f[2], r.f[3], r.f[4], r.f[5], r.f[6], r.f[7], r.f[8],
                    r.f[9], r.f[10]});
    // The merged order is the stable sort by field 2.
    std::vector<Rec> merged = lines;
    std::stable_sort(merged.begin(), merged.end(),
                     [](const Rec& a, const Rec& b) { return a.f[2] < b.f[2]; });
    load(text, static_cast<int32_t>(lines.size()), lengths);
    for (int q = 0; q < 12; ++q) {
      const std::string pattern = word(3);
      const std::string filter = q % 3 == 0 ? "x" : "";
      std::vector<int32_t> expected[5];
      for (std::size_t r = 0; r < merged.size(); ++r) {
        if (pattern.empty()) break;
        const int b = reference_bucket(merged[r], pattern);
        if (b >= 0 && (filter.empty() || merged[r].f[10] == filter))
          expected[b].push_back(static_cast<int32_t>(r));
      }
      std::vector<int32_t> all;
      for (auto& e : expected) all.insert(all.end(), e.begin(), e.end());
      if (pattern.empty())
        for (std::size_t r = 0; r < merged.size(); ++r)
          if (filter.empty() || merged[r].f[10] == filter) all.push_back(static_cast<int32_t>(r));
      ff10(pattern.c_str(), filter.c_str());
      ASSERT_EQ(results(), all) << "round " << round << " pattern '" << pattern << "'";
    }
    ff11();
  }
}

// The ranking by the same plain classification, on catalogues with long
// fields, keys sharing long beginnings, zero bytes inside fields and short
// lines, in several sections; field 2 is the sort key (what follows the
// line's second TAB). Patterns are pieces of the records' own fields, so
// that every rank and the filter get hits.
TEST_F(SearchTest, AgreesWithPlainClassificationOnLongAndMalformedLines) {
  RandomCatalogueMaker maker(31);
  for (int round = 0; round < 12; ++round) {
    const RandomCatalogue cat = maker.make(1 + static_cast<int>(maker.below(6)), 80);
    if (cat.count() == 0) continue;
    load(cat.text(), cat.count(), cat.sections);
    for (int q = 0; q < 30; ++q) {
      const std::string& l = cat.merged[maker.below(static_cast<unsigned>(cat.count()))];
      const std::string source = q % 4 == 0 ? key_of(l) : walk_field(l, static_cast<int>(maker.below(11)));
      const std::size_t at = maker.below(static_cast<unsigned>(source.size()) + 1);
      std::string pattern = source.substr(at, 1 + maker.below(q % 3 == 0 ? 3 : 12));
      if (pattern.find('\0') != std::string::npos) continue;  // a C string ends there
      const std::string filter = q % 3 == 1 ? walk_field(l, 10) : "";
      std::vector<int32_t> expected[5];
      for (int32_t r = 0; r < cat.count() && !pattern.empty(); ++r) {
        const std::string& m = cat.merged[r];
        Rec rec;
        for (int n = 0; n < 11; ++n) rec.f[n] = walk_field(m, n);
        rec.f[2] = key_of(m);
        const int b = reference_bucket(rec, pattern);
        if (b >= 0 && (filter.empty() || rec.f[10] == filter)) expected[b].push_back(r);
      }
      std::vector<int32_t> all;
      for (auto& e : expected) all.insert(all.end(), e.begin(), e.end());
      if (pattern.empty())
        for (int32_t r = 0; r < cat.count(); ++r)
          if (filter.empty() || walk_field(cat.merged[r], 10) == filter) all.push_back(r);
      ff10(pattern.c_str(), filter.c_str());
      ASSERT_EQ(results(), all) << "round " << round << " pattern '" << pattern << "' filter '" << filter << "'";
    }
    ff11();
  }
}

// With more lines in the file than the record count, the search ends with
// the last record's line: a pattern that ends that line is found, and one
// only in the lines after it is not. (The lines have no closing TAB, so
// field 2 runs on to the line end.)
TEST_F(SearchTest, EndsWithTheLastRecordsLine) {
  load("a0\ta1\tbkey\nc0\tc1\tzkey\ne0\te1\tqq\n", 2);
  const std::pair<const char*, std::vector<int32_t>> cases[] = {
      {"zkey", {1}}, {"ey", {0, 1}}, {"qq", {}}};
  for (const auto& [pattern, expected] : cases) {
    ff10(pattern, "");
    EXPECT_EQ(results(), expected) << pattern;
  }
}

// The search's worst input: fields that are long runs of one letter, and
// patterns and filters of about a run's length (a run of one more letter is
// never found; a run of as many is found wherever the run is). The ranking
// is the plain classification's, whichever of the pattern and the filter
// (a long one too) leads the search. Lines with many fields past field 10
// that equal the filter, which cannot be field 10, are in it too.
TEST_F(SearchTest, LongRunsOfOneLetterRankAsThePlainClassification) {
  const std::string run(10000, 'a');
  std::vector<Rec> recs(7);
  for (std::size_t r = 0; r < recs.size(); ++r)
    for (int n = 0; n < 11; ++n) recs[r].f[n] = "r" + std::to_string(r) + "-" + std::to_string(n);
  recs[0].f[7] = run;                  // field 7 is the run
  recs[1].f[6] = run + "b";            // the run and one more letter
  recs[2].f[3] = "b" + run.substr(1);  // one letter short, after another
  recs[3].f[2] = run + "a";            // field 2, the key, is a longer run
  recs[4].f[10] = run;                 // the filter is a run
  recs[4].f[7] = run.substr(0, 100);
  recs[5].f[7] = run.substr(0, 5000) + "b" + run.substr(0, 5000);
  recs[6].f[10] = run;
  recs[6].f[3] = run;
  recs[4].f[9] = run + "b";  // holds the filter, but not as a whole field, just before field 10
  recs[5].f[9] = "xx";
  recs[5].f[10] = "x";
  for (int r : {0, 2, 6}) recs[r].f[9] = "extra";  // 900 fields past field 10, below
  // Short lines first in the file, which hold "aa" and none of the filters
  // but "a": in the sample that chooses the search's lead, "aa" is common
  // and the other filters are rare, so that they lead.
  for (int r = 0; r < 2000; ++r) {
    Rec filler;
    for (int n = 0; n < 11; ++n) filler.f[n] = "f" + std::to_string(r) + "-" + std::to_string(n);
    filler.f[2] = "0" + std::to_string(10000 + r);
    filler.f[7] = std::string(20, 'a');
    recs.push_back(filler);
  }
  std::stable_sort(recs.begin(), recs.end(), [](const Rec& a, const Rec& b) { return a.f[2] < b.f[2]; });
  std::string text;
  for (std::size_t r = 0; r < recs.size(); ++r) {
    const Rec& m = recs[r];
    std::string l = line({m.f[0], m.f[1], m.f[2], m.f[3], m.f[4], m.f[5], m.f[6], m.f[7], m.f[8], m.f[9], m.f[10]});
    if (m.f[9] == "extra") {  // 900 fields past field 10 equal to the filters below
      l.pop_back();
      for (int k = 0; k < 300; ++k) l += run.substr(0, 1) + "\t" + "x\t" + run + "\t";
      l += "\n";
    }
    text += l;
  }
  load(text, static_cast<int32_t>(recs.size()));
  const std::string patterns[] = {run + "a", run, run.substr(1), run.substr(0, 17), run.substr(0, 5001),
                                  run.substr(0, 5000) + "b", "b" + run.substr(1), "aa"};
  const std::string filters[] = {"", run, "x", "a", run + "a"};
  for (const std::string& pattern : patterns) {
    for (const std::string& filter : filters) {
      std::vector<int32_t> expected[5];
      for (std::size_t r = 0; r < recs.size(); ++r) {
        const int b = reference_bucket(recs[r], pattern);
        if (b >= 0 && (filter.empty() || recs[r].f[10] == filter)) expected[b].push_back(static_cast<int32_t>(r));
      }
      std::vector<int32_t> all;
      for (auto& e : expected) all.insert(all.end(), e.begin(), e.end());
      ff10(pattern.c_str(), filter.c_str());
      EXPECT_EQ(results(), all) << "pattern of " << pattern.size() << " bytes, filter of " << filter.size();
    }
  }
}

}  // namespace
}  // namespace catalogue_test
