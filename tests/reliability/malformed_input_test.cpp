// Damaged catalogue and dictionary files. Each has a defined result, and the
// table states it as the host sees it: the record count, every field and
// dictionary value of every record, the section lengths handed back, the
// export list, and searches. Files of 2 GiB or more are refused, and a record
// count too large to allocate is an allocation failure like any other.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#endif

#include "../catalogue/support.h"
#include "base/files.h"

namespace catalogue_test {
namespace {

// One record as the accessors give it: ff2, ff33, ff3, ff34 and ff4 (fields
// 0, 2, 4, 6 and 9), and ff36 (nothing: -1).
struct Row {
  std::string f0, f2, f4, f6, f9;
  std::optional<std::string> value = std::nullopt;
  bool operator==(const Row&) const = default;
};

// Long fields are shown by their size and ends, not whole.
std::string shown(const std::string& s) {
  if (s.size() <= 40) return testing::PrintToString(s);
  return testing::PrintToString(s.substr(0, 16)) + "..." + std::to_string(s.size()) + " bytes";
}

void PrintTo(const Row& row, std::ostream* os) {
  *os << "{" << shown(row.f0) << ", " << shown(row.f2) << ", " << shown(row.f4) << ", "
      << shown(row.f6) << ", " << shown(row.f9) << ", "
      << (row.value ? shown(*row.value) : std::string("no value")) << "}";
}

const Row kEmpty{"", "", "", "", "", std::nullopt};

// The row of a line made by song(tag, f2, f3, f6).
Row song_row(const std::string& tag, const std::string& f2, const std::string& f6 = "",
             std::optional<std::string> value = std::nullopt) {
  return {tag + "-0", f2, tag + "-4", f6, tag + "-9", std::move(value)};
}

// One export list line: record number, the eight field columns (fields 0, 3,
// 1, 2, 4, 7, 5, 6), the digit 0, the media-kind flag, field 10; then the
// line end, or the zero byte on the last line.
std::string export_line(int32_t r, const std::vector<std::string>& columns, bool last,
                        const std::string& f10 = "", char flag = '0') {
  std::string out = std::to_string(r) + "\t";
  for (const auto& c : columns) out += c + "\t";
  out += std::string("0\t") + flag + "\t" + f10 + "\t";
  return out + (last ? std::string(1, '\0') : std::string(base::kLineEnd));
}
std::string empty_line(int32_t r, bool last) {
  return export_line(r, std::vector<std::string>(8), last);
}

struct Search {
  std::string pattern, filter;
  std::vector<int32_t> results;
};

struct Case {
  std::string what;
  std::string catalogue;
  int32_t count;
  std::vector<int32_t> sections;
  std::string dictionary;
  std::vector<Row> rows;  // every record, in record order; none: the catalogue stays Empty
  std::optional<std::vector<int32_t>> sums = std::nullopt;  // section lengths after; unchanged if unset
  std::vector<Search> searches = {};
  std::optional<std::string> export_list = std::nullopt;  // exact bytes, when checked
  std::vector<std::pair<std::string, int32_t>> field8 = {};  // ff37 texts and results
};

std::string many_fields(int n) {
  std::string line;
  for (int i = 0; i < n; ++i) line += "v" + std::to_string(i) + "\t";
  return line + "\n";
}

std::vector<Case> cases() {
  const std::string big(10u << 20, 'x');
  const std::string keys_cab = song("c", "c") + song("a", "a") + song("b", "b");
  const std::string keys_bda = song("b", "b") + song("d", "d") + song("a", "a");
  const std::string keys_acb = song("a", "a") + song("c", "c") + song("b", "b");
  const std::string empty_and_a = song("e", "") + song("a", "a");
  const std::string a_and_b = song("a", "a") + song("b", "b");
  return {
      {"empty file", "", 3, {}, "", {}, {}, {{"", "", {}}}},
      {"a single byte: the closing zero replaces it", "x", 1, {}, "", {kEmpty}, {}, {},
       empty_line(0, true)},
      {"a single LF", "\n", 2, {}, "", {kEmpty, kEmpty}, {}, {{"", "", {0, 1}}},
       empty_line(0, false) + empty_line(1, true)},
      {"no LF at all: the last byte is lost to the closing zero",
       "a\tb\tkey\td\te", 2, {}, "", {{"a", "key", "", "", ""}, kEmpty}, {},
       {{"key", "", {0}}, {"d", "", {}}, {"", "", {0, 1}}},
       export_line(0, {"a", "d", "b", "key", "", "", "", ""}, false) + empty_line(1, true)},
      {"only LFs", "\n\n\n\n", 3, {}, "", {kEmpty, kEmpty, kEmpty}, {},
       {{"", "", {0, 1, 2}}, {"ab", "", {}}},
       empty_line(0, false) + empty_line(1, false) + empty_line(2, true)},
      {"CR without LF stays inside the field; CR CR LF keeps one CR",
       "a\tb\tc\t\rd\te\tf\tg\th\ti\tj\tk\t\nx\ty\tz\r\r\n", 3, {}, "",
       {{"a", "c", "e", "g", "j"}, {"x", "z\r", "", "", ""}, kEmpty}, {},
       {{"\rd", "", {0}}, {"z\r", "", {1}}, {"\r", "", {}}}},
      {"a NUL byte inside a field ends it for the walk, not for the sort key",
       std::string("ab") + '\0' + "cd\tone\tkey\tf3\tf4\tf5\tf6\tf7\tf8.mid\tf9\tf10\t\n", 1, {},
       "key;by key\none;by walk\n", {{"ab", "one", "f3", "f5", "f8.mid", "by walk"}}, {},
       {{"key", "", {0}}, {"", "f9", {0}}, {"", "f10", {}}},
       export_line(0, {"ab", "key", "cd", "key", "f3", "f6", "f4", "f5"}, true, "f9"),
       {{"f7", 0}, {"f8.mid", -1}}},
      {"a line of 100,000 fields", many_fields(100000) + song("b", "zz"), 2, {}, "",
       {{"v0", "v2", "v4", "v6", "v9"}, song_row("b", "zz")}, {},
       {{"", "v10", {0}}, {"v99999", "", {}}, {"zz", "", {1}}},
       export_line(0, {"v0", "v3", "v1", "v2", "v4", "v7", "v5", "v6"}, false, "v10") +
           export_line(1, {"b-0", "", "b-1", "zz", "b-4", "", "b-5", ""}, true),
       {{"v8", 0}}},
      {"a field of 10 MB",
       line({"t0", "t1", "k", "t3", big, "t5", "t6", "t7", "t8.mp3", "t9", "t10"}), 1, {}, "k;v",
       {{"t0", "k", big, "t6", "t9", "v"}}, {}, {{"k", "", {0}}, {"xx", "", {}}},
       export_line(0, {"t0", "t3", "t1", "k", big, "t7", "t5", "t6"}, true, "t10", '1')},
      {"more lines than the count: the rest are no records",
       song("a", "a", "", "", "", "a.mid") + song("b", "b", "", "", "", "b.mid") +
           song("c", "c", "", "", "", "c.mid"),
       2, {}, "", {song_row("a", "a"), song_row("b", "b")}, {},
       {{"", "", {0, 1}}, {"c", "", {}}, {"c-0", "", {}}}, std::nullopt,
       {{"b.mid", 1}, {"c.mid", -1}}},
      {"fewer lines than the count: the missing records read empty", a_and_b, 4, {},
       "a;1\nb;2\n", {song_row("a", "a", "", "1"), song_row("b", "b", "", "2"), kEmpty, kEmpty},
       {}, {{"", "", {0, 1, 2, 3}}},
       export_line(0, {"a-0", "", "a-1", "a", "a-4", "", "a-5", ""}, false) +
           export_line(1, {"b-0", "", "b-1", "b", "b-4", "", "b-5", ""}, false) +
           empty_line(2, false) + empty_line(3, true)},
      {"unsorted sections merge front to back", keys_cab, 3, {2, 1}, "",
       {song_row("b", "b"), song_row("c", "c"), song_row("a", "a")}, std::vector<int32_t>{2, 3}},
      {"section lengths summing past the count are cut at it", keys_bda, 3, {2, 5}, "",
       {song_row("a", "a"), song_row("b", "b"), song_row("d", "d")}, std::vector<int32_t>{2, 7}},
      {"section lengths summing past 32 bits", keys_bda, 3, {2, INT32_MAX}, "",
       {song_row("a", "a"), song_row("b", "b"), song_row("d", "d")},
       std::vector<int32_t>{2, INT32_MAX}},
      {"negative lengths count as 0", keys_acb, 3, {-1, 2, 1}, "",
       {song_row("a", "a"), song_row("b", "b"), song_row("c", "c")},
       std::vector<int32_t>{-1, 2, 3}},
      {"the most negative length", keys_bda, 3, {2, INT32_MIN, 1}, "",
       {song_row("a", "a"), song_row("b", "b"), song_row("d", "d")},
       std::vector<int32_t>{2, 2, 3}},
      {"dictionary of only ';' bytes: one entry, empty key, empty value", empty_and_a, 2, {},
       ";;;", {song_row("e", "", "", ""), song_row("a", "a")}},
      {"dictionary of only LFs: empty keys without values", empty_and_a, 2, {}, "\n\n\n",
       {song_row("e", ""), song_row("a", "a")}},
      {"dictionary with duplicate keys: the one the search meets first", a_and_b, 2, {},
       "a;1\na;2\na;3\nb;4\n", {song_row("a", "a", "", "3"), song_row("b", "b", "", "4")}},
      {"dictionary with a NUL byte: it ends the key", a_and_b, 2, {}, std::string("a") + '\0' + "x;1\nb;2",
       {song_row("a", "a", "", "1"), song_row("b", "b", "", "2")}},
      {"dictionary with CR without LF: one line", a_and_b, 2, {}, "a;x\rb;y\n",
       {song_row("a", "a", "", "y"), song_row("b", "b")}},
  };
}

using Accessor = int32_t (*)(int32_t, unsigned char*, int32_t*);

class MalformedInput : public CatalogueTest {
 protected:
  // A counted copy-out into a buffer of `room` bytes; nothing when it
  // returns -1, which must leave the length alone.
  static std::optional<std::string> copy(Accessor accessor, int32_t at, std::size_t room) {
    std::vector<unsigned char> buf(room + 1);
    int32_t len = -7;
    const int32_t copied = accessor(at, buf.data(), &len);
    if (copied < 0) {
      EXPECT_EQ(copied, -1);
      EXPECT_EQ(len, -7);
      return std::nullopt;
    }
    EXPECT_EQ(copied, len);
    return std::string(buf.begin(), buf.begin() + copied);
  }

  static Row row(int32_t r, std::size_t room) {
    const auto field = [&](Accessor a) { return copy(a, r, room).value_or("<none>"); };
    return {field(ff2), field(ff33), field(ff3), field(ff34), field(ff4), copy(ff36, r, room)};
  }
};

TEST_F(MalformedInput, EachDamagedFileHasItsDefinedResult) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(path("export.txt"));
    load(c.catalogue, c.count, c.sections, c.dictionary);
    const auto n = static_cast<int32_t>(c.rows.size());
    ASSERT_EQ(ff9(), n);
    EXPECT_EQ(sections_, c.sums.value_or(c.sections));

    const std::size_t room = c.catalogue.size() + c.dictionary.size();
    std::vector<Row> rows;
    for (int32_t r = 0; r < n; ++r) rows.push_back(row(r, room));
    EXPECT_EQ(rows, c.rows);
    for (const int32_t r : {-1, n, INT32_MAX, INT32_MIN})
      for (const Accessor a : {ff2, ff33, ff3, ff34, ff4, ff36})
        EXPECT_EQ(copy(a, r, room), std::nullopt) << "record " << r;

    if (n == 0) {
      EXPECT_FALSE(std::filesystem::exists(path("export.txt")));
    } else if (c.export_list) {
      const std::string written = export_list();
      EXPECT_EQ(written.size(), c.export_list->size());
      EXPECT_TRUE(written == *c.export_list) << "export list differs";
    }
    for (const Search& s : c.searches) {
      ff10(s.pattern.c_str(), s.filter.c_str());
      EXPECT_EQ(results(), s.results) << "pattern " << testing::PrintToString(s.pattern)
                                      << ", filter " << testing::PrintToString(s.filter);
    }
    for (const auto& [text, expected] : c.field8)
      EXPECT_EQ(ff37(bytes(text), size(text)), expected) << text;
    ff11();
  }
}

// A sparse file of the size: nothing of it is on the disk.
void make_sparse(const std::filesystem::path& file, const std::string& head, std::uintmax_t size) {
  write_file(file, head);
  std::filesystem::resize_file(file, size);
}

TEST_F(MalformedInput, FilesOf2GiBOrMoreAreRefused) {
  // 4 GiB + 5 would read as a 5-byte file if the size were cut to 32 bits.
  for (const std::uintmax_t huge : {std::uintmax_t{1} << 31, (std::uintmax_t{1} << 32) + 5}) {
    SCOPED_TRACE(huge);
    std::filesystem::remove(path("export.txt"));
    make_sparse(path("catalogue.txt"), song("a", "a"), huge);
    write_file(path("dictionary.txt"), "a;1\n");
    call_ff1(1);
    EXPECT_EQ(ff9(), 0) << "the catalogue stays Empty";
    EXPECT_FALSE(std::filesystem::exists(path("export.txt")));

    write_file(path("catalogue.txt"), song("a", "a"));
    make_sparse(path("dictionary.txt"), "a;1\n", huge);
    call_ff1(1);
    ASSERT_EQ(ff9(), 1) << "the catalogue loads; the dictionary is empty";
    EXPECT_EQ(copy(ff36, 0, 8), std::nullopt);
    EXPECT_EQ(copy(ff33, 0, 8), "a");
    ff11();
  }
}

#if defined(__SANITIZE_ADDRESS__)
#define CORE_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORE_TEST_UNDER_ASAN 1
#endif
#endif

TEST_F(MalformedInput, RecordCountTooLargeToAllocateLeavesTheCatalogueEmpty) {
#if !defined(__linux__) || defined(CORE_TEST_UNDER_ASAN)
  GTEST_SKIP() << "needs an address-space limit, which AddressSanitizer cannot run under";
#else
  write_file(path("catalogue.txt"), song("a", "a") + song("b", "b"));
  write_file(path("dictionary.txt"), "a;1\n");
  // In a child process whose address space is capped at 2 GiB: the arrays of
  // 2^31 - 1 records cannot be had at all, and of 300,000,000 records the
  // first can but the second cannot. Exit codes: 0 as expected, 2 no cap,
  // 3 not Empty, 4 the next load incomplete.
  const auto capped_loads = [this] {
    const rlimit cap{rlim_t{2} << 30, rlim_t{2} << 30};
    if (setrlimit(RLIMIT_AS, &cap) != 0) return 2;
    for (const int32_t count : {INT32_MAX, 300000000}) {
      call_ff1(count);
      if (ff9() != 0 || ff8() != 0) return 3;
      call_ff1(2);
      if (ff9() != 2 || copy(ff36, 0, 8) != "1") return 4;
    }
    return 0;
  };
  EXPECT_EXIT(std::exit(capped_loads()), testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
}  // namespace catalogue_test
