// The dictionary file and ff36.
#include <algorithm>
#include <random>

#include "api/library_state.h"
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
    EXPECT_EQ(api::g_state.catalogue.dictionary.entry_count, c.entries);
    for (std::size_t r = 0; r < c.record_keys.size(); ++r)
      EXPECT_EQ(get(ff36, static_cast<int32_t>(r)), c.expected[r]) << c.record_keys[r];
    ff11();
  }
}

// Files longer than a few lines go through the block-wise cut: every ';' and
// LF a zero byte, each entry's key after an LF and its value after its last
// ';', wherever they fall against the 64-byte blocks.
TEST_F(DictionaryTest, LongFileCutAsByteByByte) {
  std::mt19937 rng(7);
  const std::string alphabet = "ab;;\n\n\r\xc3\xa9z";
  for (std::size_t size : {63u, 64u, 65u, 127u, 128u, 129u, 1000u, 4099u}) {
    SCOPED_TRACE(size);
    std::string file;
    for (std::size_t i = 0; i < size; ++i) file += alphabet[rng() % alphabet.size()];
    // The model: CR LF read as LF, then a byte at a time.
    std::string text;
    for (std::size_t i = 0; i < file.size(); ++i)
      if (!(file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n')) text += file[i];
    std::vector<int32_t> key_at = {0};
    std::vector<int32_t> value_at = {catalogue::kNoValue};
    for (std::size_t p = 0; p < text.size(); ++p) {
      if (text[p] == ';') value_at.back() = static_cast<int32_t>(p + 1);
      if (text[p] == '\n') {
        key_at.push_back(static_cast<int32_t>(p + 1));
        value_at.push_back(catalogue::kNoValue);
      }
      if (text[p] == ';' || text[p] == '\n') text[p] = 0;
    }
    load(keys({"a"}), 1, {}, file);
    const auto& d = api::g_state.catalogue.dictionary;
    ASSERT_EQ(d.entry_count, static_cast<int32_t>(key_at.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.text), text.size()), text);
    EXPECT_EQ(std::vector<int32_t>(d.key_positions, d.key_positions + d.entry_count), key_at);
    EXPECT_EQ(std::vector<int32_t>(d.value_positions, d.value_positions + d.entry_count), value_at);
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
  auto& cache = api::g_state.catalogue.dictionary.cache;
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

// The lookup compares eight-byte prefixes before the text; it must meet the
// same entries as the plain binary search of the rules, byte by byte: keys
// sharing their first eight bytes or more, keys shorter than eight bytes,
// keys that are prefixes of others, bytes above 127, repeated keys, and
// dictionaries slightly out of order (where the probes decide what is found).
TEST_F(DictionaryTest, LookupAgreesWithThePlainBinarySearch) {
  std::mt19937 rng(41);
  const auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  const std::vector<std::string> beginnings = {"", "a", "ab", "abcdefg", "abcdefgh", "abcdefghij",
                                               "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "zz"};
  for (int round = 0; round < 20; ++round) {
    std::vector<std::string> entries;  // "key;value", or a key alone
    for (int e = static_cast<int>(rng() % 60); e > 0; --e) {
      std::string key = pick(beginnings);
      for (int b = static_cast<int>(rng() % 4); b > 0; --b) key += "ab\xe9"[rng() % 3];
      entries.push_back(rng() % 10 == 0 ? key : key + ";v" + std::to_string(e));
    }
    const auto key_part = [](const std::string& entry) { return entry.substr(0, entry.find(';')); };
    std::stable_sort(entries.begin(), entries.end(), [&](const std::string& a, const std::string& b) {
      return key_part(a) < key_part(b);
    });
    if (round % 4 == 3 && entries.size() > 2) std::swap(entries[0], entries[entries.size() / 2]);
    std::string dictionary;
    for (const std::string& e : entries) dictionary += e + "\n";

    // The rules: entry E is the empty line after the final LF.
    std::vector<std::string> keys_of;
    for (const std::string& e : entries) keys_of.push_back(key_part(e));
    keys_of.push_back("");
    const auto lookup = [&](const std::string& q) -> std::string {
      int lo = 0, hi = static_cast<int>(keys_of.size()) - 1;
      while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (q > keys_of[mid]) {
          lo = mid + 1;
        } else if (q < keys_of[mid]) {
          hi = mid - 1;
        } else {
          if (mid == static_cast<int>(entries.size())) return "<none>";
          const std::string& e = entries[mid];
          const std::size_t semicolon = e.rfind(';');
          return semicolon == std::string::npos ? "<none>" : e.substr(semicolon + 1);
        }
      }
      return "<none>";
    };

    std::vector<std::string> queries;
    for (int q = 0; q < 40; ++q) {
      std::string query = entries.empty() || q % 3 == 0 ? pick(beginnings) : key_part(pick(entries));
      if (q % 5 == 1 && !query.empty()) query.pop_back();
      if (q % 5 == 2) query += "a";
      queries.push_back(query);
    }
    std::sort(queries.begin(), queries.end());  // one sorted section
    std::string text;
    for (const std::string& q : queries) text += line({"t", "t", q, "", "", "", "", "", "", "", ""});
    load(text, static_cast<int32_t>(queries.size()), {}, dictionary);
    for (std::size_t r = 0; r < queries.size(); ++r)
      ASSERT_EQ(get(ff36, static_cast<int32_t>(r)), lookup(queries[r])) << "round " << round << " key '" << queries[r] << "'";
    ff11();
  }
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
