// The field 8 index behind ff37 against the full pass that it replaces: the
// lowest record number whose field 8 equals the text, walking every record
// in record order. Random catalogues in random layouts (sorted or not), with
// names that many records share, empty fields 8, zero bytes inside fields,
// short lines and records that the file lacks.
#include <algorithm>
#include <string_view>

#include "api/library_state.h"
#include "catalogue/fields.h"
#include "random_catalogue.h"
#include "support.h"

namespace catalogue_test {
namespace {

using Field8IndexTest = CatalogueTest;

// The full pass, with the text cut at its first zero byte as ff37 cuts it.
int32_t full_pass(std::string text) {
  const catalogue::Catalogue& c = api::g_state.catalogue;
  text = text.substr(0, text.find('\0'));
  for (int32_t r = 0; r < c.record_count; ++r)
    if (catalogue::field(c, r, 8) == text) return r;
  return -1;
}

TEST_F(Field8IndexTest, AgreesWithTheFullPassOnRandomCatalogues) {
  RandomCatalogueMaker maker(31);
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Bigger catalogues now and then, so that probes run long and wrap.
    const int max_lines = round % 5 == 0 ? 600 : 40;
    RandomCatalogue cat = maker.make(1 + static_cast<int>(maker.below(8)), max_lines,
                                     /*unsorted=*/round % 3 == 0);
    if (round % 4 == 1 && cat.count() > 1)  // a layout of unsorted sections
      std::shuffle(cat.lines.begin(), cat.lines.end(), maker.rng());
    // Some rounds have records that the file lacks: their field 8 is empty.
    const int32_t count = cat.count() + (round % 6 == 2 ? 1 + static_cast<int32_t>(maker.below(5)) : 0);
    if (count == 0) continue;
    load(cat.text(), count, cat.sections);
    ASSERT_EQ(ff9(), count);

    std::vector<std::string> texts = {"", "x", ".mid", std::string("\0", 1)};
    for (const std::string& l : cat.lines) {
      const std::string f8 = walk_field(l, 8);
      texts.push_back(f8);
      texts.push_back(f8 + "a");                        // longer
      if (!f8.empty()) texts.push_back(f8.substr(0, f8.size() - 1));  // a proper prefix
      texts.push_back(f8 + std::string("\0tail", 5));   // cut at the zero byte
      texts.push_back(f8 + "\n");                       // a field holds no LF
      texts.push_back(walk_field(l, 7));                // another field's text
    }
    for (const std::string& text : texts)
      ASSERT_EQ(ff37(bytes(text), size(text)), full_pass(text)) << "text '" << text << "'";
    ff11();
  }
}

// Every record with the same field 8, or every one empty: one slot holds
// them all, and the lowest record number of the merged order answers.
TEST_F(Field8IndexTest, SharedNamesGiveTheLowestRecordNumber) {
  std::string text;
  for (int i = 0; i < 50; ++i) {
    const std::string key(1, static_cast<char>('z' - i % 26));
    text += song("s" + std::to_string(i), key, "", "", "", i % 2 == 0 ? "same.mid" : "");
  }
  load(text, 50, {25, 25});
  EXPECT_EQ(ff37(bytes("same.mid"), 8), full_pass("same.mid"));
  EXPECT_EQ(ff37(bytes(""), 0), full_pass(""));
  EXPECT_NE(ff37(bytes("same.mid"), 8), -1);
  EXPECT_EQ(ff37(bytes("same.mi"), 7), -1);
}

// Records that the file lacks have an empty field 8 and an empty key: in a
// section of their own they merge first; after a line in the same section
// (which is then not sorted) they keep that line's key and stay after it.
TEST_F(Field8IndexTest, RecordsTheFileLacksAnswerTheEmptyText) {
  const std::string text = song("a", "b", "", "", "", "a.mid") + song("b", "c", "", "", "", "b.mid") +
                           song("c", "d", "", "", "", "c.mid");
  for (const auto& [sections, expected] :
       std::vector<std::pair<std::vector<int32_t>, int32_t>>{{{5}, 3}, {{3, 2}, 0}, {{2, 3}, 3}}) {
    load(text, 5, sections);
    EXPECT_EQ(ff37(bytes(""), 0), expected);
    EXPECT_EQ(full_pass(""), expected);
    EXPECT_EQ(ff37(bytes("c.mid"), 5), full_pass("c.mid"));
    ff11();
  }
}

}  // namespace
}  // namespace catalogue_test
