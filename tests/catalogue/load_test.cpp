// Loading the catalogue file: the split into records and fields, CR LF input,
// line counts that differ from the record count, and what ff1 and ff11 leave.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "api/library_state.h"
#include "base/crlf.h"
#include "base/files.h"
#include "catalogue/catalogue.h"
#include "catalogue/field8_index.h"
#include "catalogue/fields.h"
#include "support.h"

namespace catalogue_test {
namespace {

const catalogue::Catalogue& state() { return api::g_state.catalogue; }

using LoadTest = CatalogueTest;

TEST_F(LoadTest, SplitsThreeLinesIntoRecordsAndKeys) {
  const std::string a = song("a", "k1");
  const std::string b = line({"b0", "b1", "", "b3", "b4", "b5", "b6", "b7", "b8", "b9", "b10"});
  const std::string c = song("c", "k3");
  load(a + b + c, 3);
  ASSERT_EQ(ff9(), 3);
  const auto& s = state();
  EXPECT_EQ(s.record_starts[0], 0);
  EXPECT_EQ(s.record_starts[1], static_cast<int32_t>(a.size()));
  EXPECT_EQ(s.record_starts[2], static_cast<int32_t>(a.size() + b.size()));
  // The record keys point at the byte after each line's second TAB.
  EXPECT_EQ(s.record_keys[0], static_cast<int32_t>(a.find("k1")));
  EXPECT_EQ(s.record_keys[1], static_cast<int32_t>(a.size() + std::strlen("b0\tb1\t")));
  EXPECT_EQ(s.text[s.record_keys[1]], 0) << "an empty field 2 is the zero byte that ends it";
  // TABs became zero bytes, LFs stayed, and the last byte is zero.
  const std::string text(reinterpret_cast<const char*>(s.text), s.text_length);
  EXPECT_EQ(text.find('\t'), std::string::npos);
  EXPECT_EQ(text[a.size() - 1], '\n');
  EXPECT_EQ(text.back(), '\0');
  EXPECT_EQ(get(ff2, 1), "b0");
  EXPECT_EQ(get(ff33, 2), "k3");
  EXPECT_EQ(get(ff33, 1), "");
}

// ff1 says nothing to the host, but keeps why a load failed.
TEST_F(LoadTest, AFailedLoadKeepsItsCause) {
  using catalogue::LoadResult;
  const struct {
    const char* what;
    std::optional<std::string> file;  // none: no catalogue file at all
    LoadResult result;
  } cases[] = {
      {"a catalogue", song("a", "k1"), LoadResult::loaded},
      {"no catalogue file", std::nullopt, LoadResult::no_catalogue},
      {"an empty catalogue file", "", LoadResult::empty_catalogue},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.what);
    std::filesystem::remove(path("catalogue.txt"));
    if (t.file) write_file(path("catalogue.txt"), *t.file);
    call_ff1(1);
    EXPECT_EQ(api::g_state.last_load, t.result);
    EXPECT_EQ(ff9(), t.result == LoadResult::loaded ? 1 : 0);
    ff11();
  }
}

TEST_F(LoadTest, CrLfFileReadsLikeLfFile) {
  const std::string lf = song("a", "k1", "x\ry") + song("b", "k2") + song("c", "k3");
  std::string crlf;
  for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  load(lf, 3, {}, "k1;one\nk2;two\n");
  const std::string lf_export = export_list();
  std::vector<std::string> lf_fields;
  for (int32_t r = 0; r < 3; ++r)
    for (Accessor acc : {ff2, ff33, ff3, ff34, ff4, ff36}) lf_fields.push_back(get(acc, r));
  ff11();

  std::string crlf_dict = "k1;one\r\nk2;two\r\n";
  load(crlf, 3, {}, crlf_dict);
  EXPECT_EQ(export_list(), lf_export);
  std::vector<std::string> crlf_fields;
  for (int32_t r = 0; r < 3; ++r)
    for (Accessor acc : {ff2, ff33, ff3, ff34, ff4, ff36}) crlf_fields.push_back(get(acc, r));
  EXPECT_EQ(crlf_fields, lf_fields);
  EXPECT_EQ(get(ff36, 1), "two");
}

TEST_F(LoadTest, MoreLinesThanTheRecordCountKeepsTheFirstOnes) {
  load(song("a", "k1") + song("b", "k2") + song("c", "k3"), 2);
  EXPECT_EQ(ff9(), 2);
  EXPECT_EQ(get(ff2, 1), "b-0");
  EXPECT_EQ(get(ff2, 2), "<none>");
  ff10("c-", "");  // the third line is no record
  EXPECT_EQ(ff8(), 0);
  ff10("k3", "");
  EXPECT_EQ(ff8(), 0);
}

TEST_F(LoadTest, FewerLinesThanTheRecordCountGiveEmptyRecords) {
  load(song("a", "k1", "", "", "", "f8") + song("b", "k2", "", "", "", "f8"), 5, {2, 3});
  EXPECT_EQ(ff9(), 5);
  // The missing records have the empty key, so they merge first.
  for (int32_t r = 0; r < 3; ++r)
    for (Accessor acc : {ff2, ff33, ff3, ff34, ff4}) EXPECT_EQ(get(acc, r), "") << r;
  EXPECT_EQ(get(ff33, 3), "k1");
  EXPECT_EQ(get(ff33, 4), "k2");
  EXPECT_EQ(ff37(bytes(""), 0), 0);
  ff10("", "");
  EXPECT_EQ(ff8(), 5);
  ff10("k", "");
  EXPECT_EQ(results(), (std::vector<int32_t>{3, 4}));
}

TEST_F(LoadTest, RecordCountZeroOrNegativeChangesNothing) {
  write_file(path("catalogue.txt"), song("a", "k1"));
  for (int32_t count : {0, -1, INT32_MIN}) {
    call_ff1(count);
    EXPECT_EQ(ff9(), 0);
    EXPECT_FALSE(std::filesystem::exists(path("export.txt")));
  }
  load(song("a", "k1"), 1);
  call_ff1(0);
  EXPECT_EQ(ff9(), 1) << "a call that does nothing leaves a loaded catalogue alone";
}

TEST_F(LoadTest, MissingOrEmptyCatalogueLeavesItEmpty) {
  for (bool empty_file : {false, true}) {
    load(song("a", "k1"), 1);
    ASSERT_EQ(ff9(), 1);
    std::filesystem::remove(path("export.txt"));
    if (empty_file) {
      write_file(path("catalogue.txt"), "");
    } else {
      std::filesystem::remove(path("catalogue.txt"));
    }
    call_ff1(1);
    EXPECT_EQ(ff9(), 0);
    EXPECT_EQ(ff8(), 0);
    EXPECT_FALSE(std::filesystem::exists(path("export.txt")));
    unsigned char buf[8] = {};
    int32_t len = 9;
    EXPECT_EQ(ff2(0, buf, &len), -1);
    EXPECT_EQ(ff36(0, buf, &len), -1);
    EXPECT_EQ(len, 9);
    EXPECT_EQ(ff37(bytes(""), 0), -1);
  }
}

TEST_F(LoadTest, ReloadingReplacesTheCatalogue) {
  load(song("a", "k1") + song("b", "k2"), 2);
  load(song("c", "k9"), 1);
  EXPECT_EQ(ff9(), 1);
  EXPECT_EQ(get(ff33, 0), "k9");
  EXPECT_EQ(ff8(), 0) << "the result list starts empty";
}

TEST_F(LoadTest, ReleaseTwiceAndBeforeLoadDoNothing) {
  ff11();
  EXPECT_EQ(ff9(), 0);
  load(song("a", "k1"), 1);
  ff10("", "");
  EXPECT_EQ(ff8(), 1);
  ff11();
  EXPECT_EQ(ff9(), 0);
  EXPECT_EQ(ff8(), 0);
  ff11();
  EXPECT_EQ(ff9(), 0);
  ff10("", "");
  EXPECT_EQ(ff8(), 0) << "a search without catalogue changes nothing";
}

TEST_F(LoadTest, PathBytesNeedNoTerminator) {
  write_file(path("catalogue.txt"), song("a", "k1"));
  const std::string c = path_string("catalogue.txt");
  const std::string e = path_string("export.txt");
  const std::string d = path_string("dictionary.txt");
  // Each path is followed in memory by bytes that are not part of it.
  const std::string cx = c + "garbage", ex = e + "junk", dx = d + "zzz";
  ff1(1, nullptr, 0, bytes(cx), size(c), bytes(ex), size(e), bytes(dx), size(d));
  EXPECT_EQ(ff9(), 1);
  EXPECT_TRUE(std::filesystem::exists(path("export.txt")));
}

// A path ends at its first zero byte, and everything is derived from what
// stands before it: here the key file's directory, which the bytes after the
// zero would move into the catalogue file itself ("sub/cat.txt" + zero + "x/"
// would name "sub/cat.txt\0x/content.key", opened as "sub/cat.txt").
TEST_F(LoadTest, PathsEndAtTheirFirstZeroByte) {
  std::filesystem::create_directories(path("sub"));
  write_file(path("sub/cat.txt"), song("a", "k1"));
  write_file(path("sub/content.key"), "secretkey1\n");
  write_file(path("dictionary.txt"), "k1;v\n");
  using namespace std::string_literals;
  const std::string c = path_string("sub/cat.txt") + "\0x/"s;
  const std::string e = path_string("export.txt") + "\0.more"s;
  const std::string d = path_string("dictionary.txt") + "\0/"s;
  ff1(1, nullptr, 0, bytes(c), size(c), bytes(e), size(e), bytes(d), size(d));
  EXPECT_EQ(ff32(), 10) << "the key comes from sub/content.key";
  EXPECT_EQ(ff9(), 1);
  EXPECT_EQ(get(ff36, 0), "v");
  EXPECT_TRUE(std::filesystem::exists(path("export.txt")));
}

TEST_F(LoadTest, ShortLinesNeverShowAnotherLinesFields) {
  // Line 0 has one TAB, line 1 two, line 2 none, and the file has no final LF.
  load("a0\ta1\nb0\tb1\tb2\nc0", 3);
  EXPECT_EQ(get(ff2, 0), "a0");
  EXPECT_EQ(get(ff33, 0), "");
  EXPECT_EQ(get(ff33, 1), "b2") << "field 2 ends at the line's end";
  EXPECT_EQ(get(ff3, 1), "");
  EXPECT_EQ(get(ff2, 2), "c") << "the file's last byte is dropped";
  EXPECT_EQ(get(ff4, 2), "");
  EXPECT_EQ(ff37(bytes(""), 0), 0);
}

TEST_F(LoadTest, LoadFindsTheContentKeyBesideTheCatalogue) {
  write_file(path("content.key"), "0123456789\r\n");
  load(song("a", "k1"), 1);
  EXPECT_EQ(ff32(), 10);
  write_file(path("content.key"), "abc");
  std::filesystem::remove(path("catalogue.txt"));
  call_ff1(1);  // the key is read even when the catalogue is missing
  EXPECT_EQ(ff32(), 3);
  std::filesystem::remove(path("content.key"));
  call_ff1(1);
  EXPECT_EQ(ff32(), 0);
}

// What the split must leave for a file, worked out from the whole collapsed
// text: each line's start, its key (after its second TAB, else the text's
// length), and the hash of its field 8 as field_of_line() finds it.
struct SplitModel {
  std::vector<int32_t> starts, keys;
  int32_t line_count = 0;
  int32_t records_end = 0;
};

SplitModel model_split(std::string text, int32_t count) {
  text.resize(base::collapse_crlf(reinterpret_cast<unsigned char*>(text.data()), text.size()));
  text.back() = '\0';
  const auto length = static_cast<int32_t>(text.size());
  SplitModel m;
  m.records_end = length;
  int32_t start = 0;
  for (int32_t line = 0; line < count; ++line) {
    if (start >= length) {  // a record that the file lacks
      m.starts.push_back(length);
      m.keys.push_back(length);
      continue;
    }
    ++m.line_count;
    const std::size_t lf = std::min(text.find('\n', start), text.size());
    const std::size_t tab1 = text.find('\t', start);
    const std::size_t tab2 = tab1 < lf ? text.find('\t', tab1 + 1) : std::string::npos;
    m.starts.push_back(start);
    m.keys.push_back(tab2 < lf ? static_cast<int32_t>(tab2 + 1) : length);
    start = lf < text.size() ? static_cast<int32_t>(lf + 1) : length;
    if (line + 1 == count && lf < text.size()) m.records_end = start;
  }
  return m;
}

// Loads `file` through read_and_split() (which splits the text in pieces as
// they are read) and checks every line against the model.
void expect_split_as_model(const std::filesystem::path& file_path, const std::string& file, int32_t count) {
  write_file(file_path, file);
  const SplitModel m = model_split(file, count);
  catalogue::Catalogue c{};
  ASSERT_EQ(catalogue::read_and_split(c, file_path.string().c_str(), count), catalogue::LoadResult::loaded);
  EXPECT_EQ(c.line_count, m.line_count);
  EXPECT_EQ(c.records_end, m.records_end);
  const std::string_view text(reinterpret_cast<const char*>(c.text), static_cast<std::size_t>(c.text_length));
  EXPECT_EQ(text.find('\t'), std::string_view::npos);
  int wrong = 0;
  for (int32_t line = 0; line < count && wrong < 5; ++line) {
    const bool right = c.line_starts[line] == m.starts[line] && c.line_keys[line] == m.keys[line];
    EXPECT_TRUE(right) << "line " << line << ": start " << c.line_starts[line] << " key " << c.line_keys[line]
                       << ", not " << m.starts[line] << " and " << m.keys[line];
    // The records that the file lacks have no hash: the index adds them itself.
    if (line < c.line_count) {
      const std::string_view f8 = catalogue::field_of_line(c.text + c.line_starts[line], 8);
      EXPECT_EQ(c.line_hashes[line], catalogue::field8_hash(f8))
          << "line " << line << ", field 8 '" << f8 << "'";
      wrong += c.line_hashes[line] != catalogue::field8_hash(f8);
    }
    wrong += !right;
  }
  catalogue::release(c);
}

// Each line's last fields and its end, where field 8 is found or not.
TEST_F(LoadTest, TheSplitFindsField8WhereTheFieldWalkDoes) {
  const std::string eight = "f0\tf1\tkey\tf3\tf4\tf5\tf6\tf7\t";  // fields 0 to 7 with their ends
  const struct {
    const char* what;
    std::string file;
  } cases[] = {
      {"eleven fields", song("a", "k", "", "", "", "name.mid") + song("b", "k", "", "", "", "")},
      {"field 8 ends at the LF", eight + "name.mid\n" + eight + "x\n"},
      {"eight fields: field 8 empty", eight + "\n" + eight},
      {"field 8 ends the file without an LF: its last byte goes", eight + "name.mid"},
      {"the eighth end is the file's last byte", eight.substr(0, eight.size() - 1) + "x"},
      {"fewer fields", "a\tb\tc\n\n\nd\n" + eight.substr(0, 10) + "\n"},
      {"zero bytes end fields too", std::string("a\0b\tc\td\0e\tf\tg\th\ti\tn8\t9\n", 24) + eight + "m8\0z\n"},
      {"a field 8 of 200 bytes", eight + std::string(200, 'x') + "\t9\n" + eight + std::string(63, 'y') + "\n"},
      {"a line of 100 TABs", std::string(100, '\t') + "\n" + eight + "n\n"},
      {"CR LF lines", eight + "name.mid\r\n" + eight + "n\r\r\n" + eight + "\r\n"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.what);
    for (int32_t count : {1, 2, 3, 9}) {
      SCOPED_TRACE(count);
      expect_split_as_model(path("catalogue.txt"), t.file, count);
    }
  }
}

// A catalogue of several pieces, each line of a random shape and with a
// random line end, so that pieces end at every kind of place - inside a
// field, on a TAB, between the CR and the LF of a pair: the split in pieces
// agrees with the model, line by line.
TEST_F(LoadTest, TheSplitInPiecesAgreesWithTheWholeText) {
  std::mt19937 rng(7);
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string file;
  int32_t lines = 0;
  while (file.size() < 3 * base::kTextPiece + 1000) {
    const int fields = pick(4) == 0 ? pick(12) : 11 + pick(2);
    for (int f = 0; f < fields; ++f) {
      file += std::string(static_cast<std::size_t>(pick(f == 8 ? 90 : 20)), static_cast<char>('a' + f));
      if (pick(50) == 0) file += '\0';
      if (pick(200) == 0) file += '\r';
      if (f + 1 < fields || pick(2) == 0) file += '\t';
    }
    file += pick(3) == 0 ? "\n" : "\r\n";
    ++lines;
  }
  for (const int32_t count : {lines - 10, lines, lines + 10}) {
    SCOPED_TRACE(count);
    expect_split_as_model(path("catalogue.txt"), file, count);
  }
}

}  // namespace
}  // namespace catalogue_test
