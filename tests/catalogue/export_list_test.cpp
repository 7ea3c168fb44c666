// The export list file, byte for byte, and complete or absent.
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <utility>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include "api/library_state.h"
#include "base/files.h"
#include "fixed_file_names.h"
#include "random_catalogue.h"
#include "support.h"

namespace catalogue_test {
namespace {

using ExportListTest = CatalogueTest;

const std::string kEol(base::kLineEnd);
const std::string kZero(1, '\0');

TEST_F(ExportListTest, OneRecordEndsWithTabAndZeroByte) {
  load(line({"f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "song.mid", "f9", "f10", "f11"}), 1);
  EXPECT_EQ(export_list(),
            std::string("0\tf0\tf3\tf1\tf2\tf4\tf7\tf5\tf6\t0\t1\tf10\t") + kZero);
}

TEST_F(ExportListTest, ThreeRecordsInMergedOrder) {
  load(song("b", "k2") + song("c", "k3") + song("a", "k1"), 3, {2, 1});
  const std::string expected =
      "0\ta-0\t\ta-1\tk1\ta-4\t\ta-5\t\t0\t0\t\t" + kEol +
      "1\tb-0\t\tb-1\tk2\tb-4\t\tb-5\t\t0\t0\t\t" + kEol +
      "2\tc-0\t\tc-1\tk3\tc-4\t\tc-5\t\t0\t0\t\t" + kZero;
  EXPECT_EQ(export_list(), expected);
}

// The line end written is the platform's text line end, spelt out here rather
// than taken from the library: CR LF on Windows, LF elsewhere; the last line
// still ends with TAB and one zero byte.
TEST_F(ExportListTest, LinesEndWithThePlatformLineEnd) {
#ifdef _WIN32
  const std::string eol = "\r\n";
#else
  const std::string eol = "\n";
#endif
  load(song("a", "k1") + song("b", "k2") + song("c", "k3"), 3);
  EXPECT_EQ(export_list(), "0\ta-0\t\ta-1\tk1\ta-4\t\ta-5\t\t0\t0\t\t" + eol +
                               "1\tb-0\t\tb-1\tk2\tb-4\t\tb-5\t\t0\t0\t\t" + eol +
                               "2\tc-0\t\tc-1\tk3\tc-4\t\tc-5\t\t0\t0\t\t" + kZero);
}

TEST_F(ExportListTest, MediaKindFlag) {
  const std::vector<std::pair<std::string, char>> cases = {
      {"song.mid", '1'}, {"track.mp3", '1'}, {".mid", '1'}, {"song.MID", '0'},
      {"clip.mp4", '0'}, {"mid", '0'},       {"", '0'},     {"a.mid ", '0'}};
  std::string text;
  for (const auto& [f8, flag] : cases) text += song("s", "k", "", "", "", f8);
  load(text, static_cast<int32_t>(cases.size()));
  const std::string list = export_list();
  std::size_t at = 0;
  for (const auto& [f8, flag] : cases) {
    // Column 11 is the flag: after ten TABs.
    std::size_t p = at;
    for (int tabs = 0; tabs < 10; ++tabs) p = list.find('\t', p) + 1;
    EXPECT_EQ(list[p], flag) << f8;
    at = list.find('\n', at) + 1;
  }
}

TEST_F(ExportListTest, EmptyFieldsAndHighBytesAreWrittenAsTheyStand) {
  load(line({"\xff\x80name", "", "", "", "", "", "", "", "", "", "cat"}), 1);
  EXPECT_EQ(export_list(), std::string("0\t\xff\x80name\t\t\t\t\t\t\t\t0\t0\tcat\t") + kZero);
}

TEST_F(ExportListTest, ShortLineWritesEmptyColumns) {
  load("only\tf1\n", 1);
  EXPECT_EQ(export_list(), std::string("0\tonly\t\tf1\t\t\t\t\t\t0\t0\t\t") + kZero);
}

TEST_F(ExportListTest, KeysNeverDecreaseDownTheFile) {
  load(song("a", "m") + song("b", "z") + song("c", "a") + song("d", "n"), 4, {2, 2});
  const std::string list = export_list();
  std::vector<std::string> keys;
  std::size_t at = 0;
  for (int r = 0; r < 4; ++r) {
    std::size_t p = at;
    for (int tabs = 0; tabs < 4; ++tabs) p = list.find('\t', p) + 1;
    keys.push_back(list.substr(p, list.find('\t', p) - p));
    EXPECT_EQ(list.substr(at, list.find('\t', at) - at), std::to_string(r));
    at = list.find('\n', at) + 1;
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "m", "n", "z"}));
}

TEST_F(ExportListTest, MissingDirectoryWritesNothingAndLoadGoesOn) {
  write_file(path("catalogue.txt"), song("a", "k1"));
  write_file(path("dictionary.txt"), "k1;v\n");
  const std::string c = path_string("catalogue.txt");
  const std::string e = path_string("no-such-dir/export.txt");
  const std::string d = path_string("dictionary.txt");
  ff1(1, nullptr, 0, bytes(c), size(c), bytes(e), size(e), bytes(d), size(d));
  EXPECT_FALSE(std::filesystem::exists(path("no-such-dir")));
  EXPECT_EQ(ff9(), 1);
  EXPECT_EQ(get(ff33, 0), "k1");
  EXPECT_EQ(get(ff36, 0), "v");
}

// An export path that names a missing dictionary makes the list there; the
// list is not then read as the dictionary: the load has none.
TEST_F(ExportListTest, ExportPathNamingAMissingDictionaryLoadsNoDictionary) {
  write_file(path("catalogue.txt"), song("a", "k1") + song("b", "k2"));
  const std::string c = path_string("catalogue.txt");
  const std::string d = path_string("d.txt");
  ff1(2, nullptr, 0, bytes(c), size(c), bytes(d), size(d), bytes(d), size(d));
  EXPECT_EQ(ff9(), 2);
  EXPECT_EQ(read_file(path("d.txt")).substr(0, 2), "0\t") << "the list is written";
  EXPECT_EQ(api::g_state.catalogue.dictionary.entry_count, 0) << "the list became the dictionary";
  EXPECT_EQ(get(ff36, 0), "<none>");
}

// An export path that reaches a file the same ff1 reads - the catalogue, the
// dictionary or the key file, by its own path, another spelling of it, a hard
// or a symbolic link - gets no export list: that file keeps its bytes (and a
// link stays a link to it), the catalogue loads, the dictionary and the key
// are read as usual. Links that the file system cannot make are skipped.
TEST_F(ExportListTest, NeverWrittenOverAFileThatTheLoadReads) {
  namespace fs = std::filesystem;
  const std::string catalogue = song("a", "k1") + song("b", "k2");
  const std::string dictionary = "k1;v1\nk2;v2\n";
  const std::string key = "0123456789\n";
  const std::string key_file = core_test::key_file_name();
  enum class Name { same_path, dot_spelling, parent_spelling, upper_case, hard_link, symbolic_link };
  const std::pair<Name, const char*> names[] = {
      {Name::same_path, "the same path"},
      {Name::dot_spelling, "DIR/./NAME"},
      {Name::parent_spelling, "DIR/sub/../NAME"},
#ifdef _WIN32
      {Name::upper_case, "the name in upper case"},  // the same file on Windows
#endif
      {Name::hard_link, "a hard link"},
      {Name::symbolic_link, "a symbolic link"},
  };
  for (const std::string& input : {std::string("catalogue.txt"), std::string("dictionary.txt"), key_file}) {
    for (const auto& [name, what] : names) {
      SCOPED_TRACE(input + " as " + what);
      ff11();
      fs::remove(path("export.txt"));
      write_file(path("catalogue.txt"), catalogue);
      write_file(path("dictionary.txt"), dictionary);
      write_file(path(key_file), key);
      fs::create_directories(path("sub"));
      std::string export_path;
      std::error_code error;
      switch (name) {
        case Name::same_path: export_path = path_string(input); break;
        case Name::dot_spelling: export_path = (dir_ / "." / input).string(); break;
        case Name::parent_spelling: export_path = (dir_ / "sub" / ".." / input).string(); break;
        case Name::upper_case: {
          std::string upper = input;
          for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
          export_path = path_string(upper);
          break;
        }
        case Name::hard_link:
          fs::create_hard_link(path(input), path("export.txt"), error);
          export_path = path_string("export.txt");
          break;
        case Name::symbolic_link:
          fs::create_symlink(path(input), path("export.txt"), error);
          export_path = path_string("export.txt");
          break;
      }
      if (error) {
        std::printf("skipped: %s as %s cannot be made here (%s)\n", input.c_str(), what,
                    error.message().c_str());
        continue;
      }
      const std::string c = path_string("catalogue.txt");
      const std::string d = path_string("dictionary.txt");
      ff1(2, nullptr, 0, bytes(c), size(c), bytes(export_path), size(export_path), bytes(d), size(d));
      EXPECT_EQ(ff9(), 2);
      EXPECT_EQ(get(ff36, 1), "v2") << "the dictionary is read as usual";
      EXPECT_EQ(ff32(), 10) << "the key is read as usual";
      EXPECT_EQ(read_file(path("catalogue.txt")), catalogue);
      EXPECT_EQ(read_file(path("dictionary.txt")), dictionary);
      EXPECT_EQ(read_file(path(key_file)), key);
      if (name == Name::symbolic_link) {
        EXPECT_TRUE(fs::is_symlink(path("export.txt")));
      }
      if (name == Name::hard_link || name == Name::symbolic_link) {
        EXPECT_EQ(read_file(path("export.txt")), read_file(path(input))) << "the link was replaced";
      }
    }
  }
}

// The list's line for record r whose catalogue line is `l` (without its LF),
// by the plain models of the field walk and the key.
std::string formatted_line(int32_t r, const std::string& l, bool last) {
  const std::string f8 = walk_field(l, 8);
  const bool media = f8.size() >= 4 && (f8.ends_with(".mid") || f8.ends_with(".mp3"));
  return std::to_string(r) + "\t" + walk_field(l, 0) + "\t" + walk_field(l, 3) + "\t" +
         walk_field(l, 1) + "\t" + key_of(l) + "\t" + walk_field(l, 4) + "\t" + walk_field(l, 7) +
         "\t" + walk_field(l, 5) + "\t" + walk_field(l, 6) + "\t0\t" + (media ? "1" : "0") + "\t" +
         walk_field(l, 10) + "\t" + (last ? kZero : kEol);
}

// Lines at the edges of the library's fast form of a line (its eleven
// fields within its first 192 bytes, read as three blocks of 64, columns
// copied 32 bytes at a time): each case is one line among ordinary ones, so
// that what comes after it in the text is another line.
TEST_F(ExportListTest, LinesAtTheEdgesOfTheFastForm) {
  const auto fields = [](std::vector<std::string> f) {
    std::string l;
    for (const auto& x : f) l += x + "\t";
    return l;
  };
  // Eleven fields of about the same size whose TABs end the line's bytes
  // [0, size); field 0 takes the remainder.
  const auto sized = [&](std::size_t size) {
    const std::size_t each = size / 11 - 1;
    std::vector<std::string> f(11, std::string(each, 'b'));
    f[0] = std::string(size - 10 * (each + 1) - 1, 'a');
    return fields(f);
  };
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"eleven ends up to byte 190", sized(191)},
      {"eleven ends up to byte 191", sized(192)},
      {"the eleventh end at byte 192", sized(193)},
      {"the eleventh end far past 192", sized(400)},
      {"eleven ends in 64 bytes", sized(64)},
      {"field 0 fills block 0", fields({std::string(64, 'c'), "1", "k", "3", "4", "5", "6", "7", "x.mid", "9", "10"})},
      {"fields 0 and 1 leave block 1 without an end",
       fields({std::string(60, 'c'), std::string(70, 'd'), "k", "3", "4", "5", "6", "7", "8", "9", "10"})},
      {"a field of 130 bytes", fields({"0", "1", "k", std::string(130, 'e'), "4", "5", "6", "7", "8", "9", "10"})},
      {"columns of 31, 32, 33 and 64 bytes",
       fields({std::string(31, 'f'), std::string(32, 'g'), std::string(33, 'h'), std::string(64, 'i'), "4",
               std::string(32, 'j'), std::string(33, 'k'), std::string(31, 'l'), "8", "9", std::string(33, 'm')})},
      {"ten fields", fields({"0", "1", "k", "3", "4", "5", "6", "7", "song.mp3", "9"})},
      {"ten fields and no TAB after the tenth", fields({"0", "1", "k", "3", "4", "5", "6", "7", "8"}) + "9"},
      {"three fields", fields({"0", "1", "k"})},
      {"an empty line", ""},
      {"twelve fields and more", fields({"0", "1", "k", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"})},
      {"all fields empty", fields({"", "", "", "", "", "", "", "", "", "", ""})},
      {"a zero byte in field 0", fields({std::string("a\0b", 3), "1", "k", "3", "4", "5", "6", "7", "8", "9", "10"})},
      {"a zero byte in field 1", fields({"0", std::string("a\0b", 3), "k", "3", "4", "5", "6", "7", "8", "9", "10"})},
      {"a zero byte in field 6", fields({"0", "1", "k", "3", "4", "5", std::string("a\0b", 3), "7", "x.mp3", "9", "10"})},
      {"field 8 is mp3 after a dot in field 7", fields({"0", "1", "k", "3", "4", "5", "6", "7.", "mp3", "9", "10"})},
      {"field 8 is .mid", fields({"0", "1", "k", "3", "4", "5", "6", "7", ".mid", "9", "10"})},
      {"field 8 is mid", fields({"0", "1", "k", "3", "4", "5", "6", "7", "mid", "9", "10"})},
  };
  const std::string ordinary = fields({"o0", "o1", "ok", "o3", "o4", "o5", "o6", "o7", "o8", "o9", "o10"});
  std::string text;
  std::vector<std::string> lines;
  for (const auto& [what, l] : cases) {
    lines.push_back(l);
    lines.push_back(ordinary);
  }
  // Enough ordinary lines after them that none of the cases is near the
  // text's end; the last one there is also read with a CR LF end.
  for (int i = 0; i < 8; ++i) lines.push_back(ordinary);
  for (std::size_t i = 0; i < lines.size(); ++i) text += lines[i] + (i + 1 == lines.size() ? "\r\n" : "\n");
  const auto count = static_cast<int32_t>(lines.size());
  load(text, count);
  const std::string list = export_list();
  std::size_t at = 0;
  for (int32_t r = 0; r < count; ++r) {
    SCOPED_TRACE(r % 2 == 0 && r / 2 < static_cast<int32_t>(cases.size()) ? cases[r / 2].first : "an ordinary line");
    const std::string expected = formatted_line(r, lines[r], r + 1 == count);
    ASSERT_EQ(list.substr(at, expected.size()), expected) << "record " << r;
    at += expected.size();
  }
  EXPECT_EQ(at, list.size());
}

// The two line forms, spelt out for random catalogues: long fields that
// cross the library's blocks, empty and missing fields, zero bytes inside a
// field (which end it, as for a formatted print), short lines, many sections,
// record numbers of several digits.
TEST_F(ExportListTest, RandomCataloguesGiveTheFormattedLines) {
  RandomCatalogueMaker maker(19);
  for (int round = 0; round < 12; ++round) {
    const RandomCatalogue cat = maker.make(1 + static_cast<int>(maker.below(8)), 300);
    if (cat.count() == 0) continue;
    std::string expected;
    for (int32_t r = 0; r < cat.count(); ++r)
      expected += formatted_line(r, cat.merged[r], r + 1 == cat.count());
    load(cat.text(), cat.count(), cat.sections);
    ASSERT_EQ(export_list(), expected) << "round " << round;
    ff11();
  }
}

TEST_F(ExportListTest, HugeFieldIsWrittenWhole) {
  const std::string big(3 << 20, 'x');  // larger than the write buffer
  load(line({"a", big, "k", "", "", "", "", "", "", "", ""}) + song("b", "l"), 2);
  const std::string list = export_list();
  EXPECT_EQ(list.size(), std::string("0\ta\t\t").size() + big.size() +
                             std::string("\tk\t\t\t\t\t0\t0\t\t").size() + kEol.size() +
                             std::string("1\tb-0\t\tb-1\tl\tb-4\t\tb-5\t\t0\t0\t\t").size() + 1);
  EXPECT_NE(list.find(big), std::string::npos);
}

#if defined(__linux__)
// A failed write of the export list - here the file size limit of a child
// process, with SIGXFSZ ignored so that the write returns an error - leaves no
// export list at all, not even the one that was there before: the file is
// complete or absent. Through a symbolic link the link's target is the list,
// and it is removed (the link stays). The catalogue and the dictionary load
// all the same.
TEST_F(ExportListTest, FailedWriteLeavesNoExportList) {
  // A short list first fails when it is flushed at the close; a long one, of
  // more than the library's write buffer of 256 KiB, at a write.
  for (const auto& [count, link] : {std::pair{3, false}, std::pair{8000, false},
                                    std::pair{3, true}, std::pair{8000, true}}) {
    const int32_t records = count;  // plain locals: the child's lambda captures them
    const bool through_link = link;
    SCOPED_TRACE(std::to_string(records) + " records" + (through_link ? ", through a link" : ""));
    std::filesystem::remove(path("export.txt"));
    if (through_link) std::filesystem::create_symlink(path("target.txt"), path("export.txt"));
    std::string text;
    for (int32_t r = 0; r < records; ++r) text += song("s" + std::to_string(r), "k");
    load(text, records, {}, "k;v\n");
    const std::string full = export_list();
    if (records > 3) {
      ASSERT_GT(full.size(), std::size_t{300000}) << "not past the write buffer";
    }
    ff11();
    const std::size_t n = full.size();
    for (const std::size_t limit : {std::size_t{0}, n / 2, n - 1, n}) {
      SCOPED_TRACE("at most " + std::to_string(limit) + " bytes of " + std::to_string(n));
      write_file(path("export.txt"), "a list from before\n");
      // Exit codes: 0 as expected, 2 no limit, 3 not loaded, 4 no dictionary,
      // 5 an export list left that is not the whole one.
      const auto capped_load = [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit cap{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &cap) != 0) return 2;
        call_ff1(records);
        if (ff9() != records) return 3;
        unsigned char value[8];
        int32_t length = 0;
        if (ff36(records - 1, value, &length) != 1) return 4;
        const bool whole = limit >= n;
        if (whole ? export_list() != full : std::filesystem::exists(path("export.txt"))) return 5;
        return 0;
      };
      EXPECT_EXIT(std::exit(capped_load()), testing::ExitedWithCode(0), "");
      if (through_link) {
        EXPECT_TRUE(std::filesystem::is_symlink(path("export.txt")));
      }
    }
  }
}

// A failed write in a folder that the process may not delete from (0555, the
// list 0666, written as an unprivileged user) cannot remove the list: it is
// left empty, never cut short. Changing user needs root.
TEST_F(ExportListTest, FailedWriteThatCannotRemoveTheListLeavesItEmpty) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to write as another user";
  namespace fs = std::filesystem;
  std::string text;
  for (int32_t r = 0; r < 8000; ++r) text += song("s" + std::to_string(r), "k");
  write_file(path("catalogue.txt"), text);
  fs::create_directories(path("locked"));
  write_file(path("locked/export.txt"), "a list from before\n");
  fs::permissions(dir_, fs::perms(0755));
  fs::permissions(path("catalogue.txt"), fs::perms(0644));
  fs::permissions(path("locked/export.txt"), fs::perms(0666));
  fs::permissions(path("locked"), fs::perms(0555));
  // Exit codes: 0 as expected, 2 cannot change user or limit, 3 not loaded,
  // 4 the list is not there, 5 it is not empty.
  const auto capped_load = [&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit cap{100000, 100000};
    if (setgid(65534) != 0 || setuid(65534) != 0 || setrlimit(RLIMIT_FSIZE, &cap) != 0) return 2;
    const std::string c = path_string("catalogue.txt");
    const std::string e = path_string("locked/export.txt");
    const std::string d = path_string("dictionary.txt");
    ff1(8000, nullptr, 0, bytes(c), size(c), bytes(e), size(e), bytes(d), size(d));
    if (ff9() != 8000) return 3;
    std::error_code error;
    const auto bytes_left = fs::file_size(path("locked/export.txt"), error);
    if (error) return 4;
    return bytes_left == 0 ? 0 : 5;
  };
  EXPECT_EXIT(std::exit(capped_load()), testing::ExitedWithCode(0), "");
  fs::permissions(path("locked"), fs::perms(0755));
}

// A device is never removed, even when writing the export list to it fails:
// a node of the full device (every write fails) made in the test's own
// directory stays where it is. Making the node needs root.
TEST_F(ExportListTest, FailedWriteToADeviceLeavesTheDevice) {
  const std::string node = path_string("export.txt");
  if (mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0)
    GTEST_SKIP() << "cannot make a device node here";
  const int fd = open(node.c_str(), O_WRONLY);
  const bool fails = fd >= 0 && write(fd, "x", 1) < 0;
  if (fd >= 0) close(fd);
  if (!fails) GTEST_SKIP() << "the device node does not act as the full device here";

  load(song("a", "k1"), 1);
  EXPECT_EQ(ff9(), 1);
  struct stat st {};
  ASSERT_EQ(lstat(node.c_str(), &st), 0) << "the device node is gone";
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}
#endif

}  // namespace
}  // namespace catalogue_test
