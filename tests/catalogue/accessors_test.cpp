// Field accessors and the field 8 lookup.
#include <cstring>

#include "random_catalogue.h"
#include "support.h"

namespace catalogue_test {
namespace {

using AccessorsTest = CatalogueTest;

TEST_F(AccessorsTest, EachAccessorCopiesItsField) {
  load(line({"f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10"}), 1);
  EXPECT_EQ(get(ff2, 0), "f0");
  EXPECT_EQ(get(ff33, 0), "f2");
  EXPECT_EQ(get(ff3, 0), "f4");
  EXPECT_EQ(get(ff34, 0), "f6");
  EXPECT_EQ(get(ff4, 0), "f9");
}

TEST_F(AccessorsTest, CopyWritesNoTerminatorAndEmptyFieldTouchesNothing) {
  load(line({"", "f1", "f2", "f3", "", "f5", "f6", "f7", "f8", "abcde", "f10"}), 1);
  unsigned char buf[8];
  std::memset(buf, '#', sizeof buf);
  int32_t len = -1;
  EXPECT_EQ(ff4(0, buf, &len), 5);
  EXPECT_EQ(len, 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 6), "abcde#");
  std::memset(buf, '#', sizeof buf);
  for (Accessor empty : {ff2, ff3}) {  // line starts with a TAB; field 4 empty
    EXPECT_EQ(empty(0, buf, &len), 0);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(buf[0], '#');
  }
}

TEST_F(AccessorsTest, OutOfRangeRecordsAndNullPointersTouchNothing) {
  load(song("a", "k"), 1);
  unsigned char buf[4] = {'#', '#', '#', '#'};
  int32_t len = 77;
  for (Accessor acc : {ff2, ff33, ff3, ff34, ff4, ff36}) {
    for (int32_t r : {-1, 1, INT32_MAX, INT32_MIN}) {
      EXPECT_EQ(acc(r, buf, &len), -1);
      EXPECT_EQ(len, 77);
      EXPECT_EQ(buf[0], '#');
    }
    EXPECT_EQ(acc(0, nullptr, &len), -1);
    EXPECT_EQ(acc(0, buf, nullptr), -1);
  }
}

TEST_F(AccessorsTest, Field8Lookup) {
  std::string text;
  for (int r = 0; r < 10; ++r)
    text += song(std::to_string(r), "k", "", "", "",
                 r == 5 || r == 9 ? "Song.mid" : r == 3 ? "" : "other" + std::to_string(r));
  load(text, 10);
  struct Case {
    std::string text;
    int32_t length;
    int32_t expected;
  };
  const std::vector<Case> cases = {
      {"Song.mid", 8, 5},
      {"song.mid", 8, -1},    // letter case
      {"Song.mid ", 9, -1},   // trailing blank
      {"Song.mi", 7, -1},     // proper prefix
      {"", 0, 3},             // empty field 8
      {"Song.midXYZ", 8, 5},  // only the given length counts
      {std::string("other7\0zz", 9), 9, 7},  // a zero byte ends the text
      {"other1\n", 7, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ff37(bytes(c.text), c.length), c.expected) << c.text;
  EXPECT_EQ(ff37(nullptr, 0), -1);
  EXPECT_EQ(ff37(bytes("Song.mid"), -1), -1);
}

// ff37 against a plain scan of every record's field 8, on merged random
// catalogues: names that several records share, names that also stand in
// other fields or inside longer names, prefixes and extensions of names,
// the empty text, and lines too short to have a field 8.
TEST_F(AccessorsTest, Field8LookupAgreesWithAPlainScan) {
  RandomCatalogueMaker maker(23);
  for (int round = 0; round < 15; ++round) {
    const RandomCatalogue cat = maker.make(1 + static_cast<int>(maker.below(6)), 60);
    if (cat.count() == 0) continue;
    load(cat.text(), cat.count(), cat.sections);
    const auto lowest = [&](const std::string& text) {
      for (int32_t r = 0; r < cat.count(); ++r)
        if (walk_field(cat.merged[r], 8) == text) return r;
      return int32_t{-1};
    };
    for (int q = 0; q < 40; ++q) {
      const std::string& l = cat.merged[maker.below(static_cast<unsigned>(cat.count()))];
      std::string text;
      switch (q % 5) {
        case 0: text = walk_field(l, 8); break;
        case 1: text = walk_field(l, 8).substr(0, maker.below(4)); break;
        case 2: text = walk_field(l, 8) + "3"; break;
        case 3: text = walk_field(l, static_cast<int>(maker.below(11))); break;
        default: text = maker.file_name(); break;
      }
      if (text.find('\0') != std::string::npos) continue;  // the model compares whole texts
      EXPECT_EQ(ff37(bytes(text), size(text)), lowest(text)) << "round " << round << " text '" << text << "'";
    }
    ff11();
  }
}

TEST_F(AccessorsTest, Field8LookupWithoutCatalogue) {
  EXPECT_EQ(ff37(bytes(""), 0), -1);
  EXPECT_EQ(ff37(bytes("x"), 1), -1);
}

TEST_F(AccessorsTest, ZeroByteInsideFieldSplitsIt) {
  load(std::string("a\0b\tf1\tkey\t", 11) + "\n", 1);
  EXPECT_EQ(get(ff2, 0), "a");
  EXPECT_EQ(get(ff33, 0), "f1") << "the zero byte ends field 0, so the walk counts it";
}

}  // namespace
}  // namespace catalogue_test
