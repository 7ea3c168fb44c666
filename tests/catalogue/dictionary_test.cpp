// The dictionary file and ff36.
#include "core/library_state.h"
#include "support.h"

namespace catalogue_test {
namespace {

using DictionaryTest = CatalogueTest;

std::string keys(std::initializer_list<std::string> ks) {
  std::string text;
  for (const auto& k : ks) text += song(k, k);
  return text;
}

TEST_F(DictionaryTest, LinesKeysAndValues) {
  struct Case {
    const char* name;
    std::string dictionary;
    std::vector<std::string> record_keys;   // sorted
    std::vector<std::string> expected;      // "<none>" for -1
    int32_t entries;
  };
  const std::vector<Case> cases = {
      {"final LF", "a;1\nb;2\n", {"a", "b", "x"}, {"1", "2", "<none>"}, 3},
      {"no final LF", "a;1\nb;2", {"b"}, {"2"}, 2},
      {"empty value", "k;\n", {"k"}, {""}, 2},
      {"empty key", ";v\nb;2", {"", "b"}, {"v", "2"}, 2},
      {"value after the last ';'", "k;x;y\n", {"k"}, {"y"}, 2},
      {"CR LF", "a;1\r\nb;2\r\n", {"a", "b"}, {"1", "2"}, 3},
      {"lone CR stays in the line", "a;1\rb;2\n", {"a", "b"}, {"2", "<none>"}, 2},
      {"entry without ';' is absent", "a\nb;2\n", {"a", "b"}, {"<none>", "2"}, 3},
      {"empty entry after final LF", "a;1\n", {"", "a"}, {"<none>", "1"}, 2},
      {"empty file", "", {""}, {"<none>"}, 1},
      {"only ';'", ";;;", {"", "a"}, {"", "<none>"}, 1},
      {"only LFs", "\n\n\n", {"", "a"}, {"<none>", "<none>"}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (const auto& k : c.record_keys)
      text += line({"t", "t", k, "", "", "", "", "", "", "", ""});
    load(text, static_cast<int32_t>(c.record_keys.size()), {}, c.dictionary);
    EXPECT_EQ(core::g_state.catalogue.dictionary.entry_count, c.entries);
    for (std::size_t r = 0; r < c.record_keys.size(); ++r)
      EXPECT_EQ(get(ff36, static_cast<int32_t>(r)), c.expected[r]) << c.record_keys[r];
    ff11();
  }
}

TEST_F(DictionaryTest, MissingFileMakesEveryLookupAbsent) {
  load(keys({"a", "b"}), 2);
  EXPECT_EQ(get(ff36, 0), "<none>");
  EXPECT_EQ(get(ff36, 1), "<none>");
}

TEST_F(DictionaryTest, LookupIsCachedPerRecord) {
  load(keys({"a", "b", "c"}), 3, {}, "a;1\nb;2\n");
  auto& cache = core::g_state.catalogue.dictionary.cache;
  EXPECT_EQ(cache[1], -1);
  EXPECT_EQ(get(ff36, 1), "2");
  EXPECT_GE(cache[1], 0);
  EXPECT_EQ(get(ff36, 2), "<none>");
  EXPECT_EQ(cache[2], -2);
  // A second call reads the cache only: change the cached position to prove it.
  cache[1] = cache[1] - 4;  // now points at "1"
  EXPECT_EQ(get(ff36, 1), "1");
}

TEST_F(DictionaryTest, UnorderedEntryCanHideOthers) {
  // The empty line in the middle breaks the order; the search for "a" goes
  // right of it and misses the "a" before it.
  load(keys({"a", "c"}), 2, {}, "a;1\nb;2\n\nc;3\nd;4");
  EXPECT_EQ(get(ff36, 0), "<none>");
  EXPECT_EQ(get(ff36, 1), "3");
}

TEST_F(DictionaryTest, DuplicateKeysGiveTheOneTheSearchMeetsFirst) {
  load(keys({"k"}), 1, {}, "a;0\nk;1\nk;2\nk;3\nz;9");
  EXPECT_EQ(get(ff36, 0), "2") << "entries 0..4: the first middle is entry 2";
}

TEST_F(DictionaryTest, NewLoadUsesTheNewFile) {
  load(keys({"a"}), 1, {}, "a;old\n");
  EXPECT_EQ(get(ff36, 0), "old");
  load(keys({"a"}), 1, {}, "a;new\n");
  EXPECT_EQ(get(ff36, 0), "new");
}

TEST_F(DictionaryTest, ValueCopyWritesNoTerminator) {
  load(keys({"a"}), 1, {}, "a;xyz\n");
  unsigned char buf[5] = {'#', '#', '#', '#', '#'};
  int32_t len = 0;
  EXPECT_EQ(ff36(0, buf, &len), 3);
  EXPECT_EQ(len, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "xyz##");
}

}  // namespace
}  // namespace catalogue_test
