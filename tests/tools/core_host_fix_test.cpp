// core-host fix, and the progress line of check and fix: damaged files
// through fix, then check on what it wrote; every record of the input still
// there but the ones the report lists. Each case runs the built program in a
// child process in a fresh directory.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host_process.h"
#include "host_test.h"
#include "test_text.h"

namespace {

namespace fs = std::filesystem;
using host_process::Outcome;
using host_process::Stderr;
using test_text::lines_of;
using test_text::read_text;
using test_text::record;
using test_text::write_text;

// A well-formed record with sort key (field 2) `key` and field 0 `title`.
std::string song(const std::string& key, const std::string& title = "T") {
  return record({title, "c", key, key, "A", "1999", "a", "b", key + ".mid", "3:00", "pop"});
}

// A record as fix must keep it: its bytes but the zero bytes, the CRs and the
// TABs at its end. Lines left empty are no record.
std::multiset<std::string> records_of(const std::string& text) {
  std::multiset<std::string> records;
  for (std::string line : lines_of(text)) {
    line.erase(
        std::remove_if(line.begin(), line.end(), [](char c) { return c == '\0' || c == '\r'; }),
        line.end());
    while (!line.empty() && line.back() == '\t') line.pop_back();
    if (!line.empty()) records.insert(line);
  }
  return records;
}

// "fix ... sections 2,1,1 (...)": the lengths printed.
std::string printed_sections(const std::string& report) {
  const std::size_t at = report.find(" written, sections ");
  if (at == std::string::npos) return "";
  const std::size_t begin = at + 19;
  return report.substr(begin, report.find(' ', begin) - begin);
}

class CoreHostFix : public HostTest {
 protected:
  Outcome host(const std::vector<std::string>& args, Stderr err = Stderr::file,
               const std::function<void()>& in_child = {}) {
    return run_program(CORE_HOST, args, {"", "", err, in_child});
  }

  // The files in the test's directory, for "nothing else was written".
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir()))
      names.push_back(entry.path().lexically_relative(dir()).string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// ---- the catalogue ---------------------------------------------------------------

struct CatalogueCase {
  const char* name;
  std::string catalogue;
  std::string sections;               // --sections, or empty for none
  std::vector<std::string> reported;  // each must appear in the report
  std::string new_sections;           // the lengths printed
  std::string fixed;                  // the whole output, where the order matters
};

std::vector<CatalogueCase> catalogue_cases() {
  const std::string ten = record({"T", "c", "beta", "b", "A", "1", "a", "b", "f.mid", "3:00"});
  return {
      {"a line with ten fields",
       song("alpha") + ten + song("gamma"),
       "",
       {"catalogue.txt: 3 lines read",
        "1 line given the TABs their eleven fields need, at the end (line 2)",
        "look at line 2 of case/catalogue.txt: its fields may have moved"},
       "3",
       song("alpha") + ten.substr(0, ten.size() - 1) + "\t\n" + song("gamma")},
      {"a TAB missing between fields 4 and 5: the fields after them move",
       song("a") + "T\tc\tb\tb\tA1999\ta\tb\tb.mid\t3:00\tpop\t\n" + song("c"),
       "",
       {"look at line 2 of case/catalogue.txt: its fields may have moved",
        "each field after them now stands one\n  place lower"},
       "3",
       song("a") + "T\tc\tb\tb\tA1999\ta\tb\tb.mid\t3:00\tpop\t\t\n" + song("c")},
      {"the last field without its TAB, and lines of one and three fields",
       song("b") + "T\tc\tc\tb\tA\t1\ta\tb\tf.mid\t3:00\tpop\n" + "only\n" + "x\ty\ta",
       "",
       {"3 lines given the TABs their eleven fields need, at the end (lines 2, 3, 4)",
        "look at lines 2, 3, 4 of case/catalogue.txt: their fields may have moved",
        "the last line given its line end"},
       // "only" has an empty field 2: it starts a run, "a" after it.
       "2,2",
       song("b") + "T\tc\tc\tb\tA\t1\ta\tb\tf.mid\t3:00\tpop\t\n" + "only" +
           std::string(11, '\t') + "\n" + "x\ty\ta" + std::string(9, '\t') + "\n"},
      {"empty lines, one of them a CR LF",
       song("a") + "\n" + song("b") + "\r\n" + song("c") + "\n",
       "",
       {"3 empty lines dropped: no record (lines 2, 4, 6)"},
       // The runs of the lines kept: the empty ones broke none.
       "3",
       song("a") + song("b") + song("c")},
      {"zero bytes, one in field 2",
       song("b") + song(std::string("a\0z", 3)) + std::string("\0\n", 2) + song("c"),
       "",
       {"4 zero bytes removed (lines 2, 3)", "1 empty line dropped: no record (line 3)"},
       "1,2",
       song("b") + song("az") + song("c")},
      {"CR LF line ends and a lone CR in a field",
       "T\tc\tb\t\r\n" + song("a\rx").substr(0, song("a\rx").size() - 1) + "\r\n",
       "",
       {"2 CR LF line ends written as LF",
        "3 lone CR bytes removed (a CR alone ends no line: lines that ended in one have joined"},
       "1,1",
       "T\tc\tb" + std::string(9, '\t') + "\n" + song("ax")},
      {"one section of the whole file in byte-wise order, stably",
       song("\xc3\xa9t\xc3\xa9") + song("apple", "first") + song("Banana") +
           song("apple", "second") + song("ab"),
       "5",
       {"3 places out of order: each section sorted by field 2"},
       "5",
       song("Banana") + song("ab") + song("apple", "first") + song("apple", "second") +
           song("\xc3\xa9t\xc3\xa9")},
      {"sections sorted each on its own",
       song("delta") + song("beta") + song("alpha") + song("cable") + song("able"),
       "3,2",
       {"3 places out of order: each section sorted by field 2"},
       "3,2",
       song("alpha") + song("beta") + song("delta") + song("able") + song("cable")},
      {"an empty line and a zero-length section",
       song("b") + "\n" + song("a") + song("d") + song("c"),
       "2,0,3",
       {"1 empty line dropped: no record (line 2)"},
       "1,0,3",
       song("b") + song("a") + song("c") + song("d")},
      {"sections adding up to fewer lines",
       song("c") + song("b") + song("a"),
       "1,1",
       {"the section lengths add up to 2 but the file has 3 lines: line 3 made a section of "
        "its own"},
       "1,1,1",
       song("c") + song("b") + song("a")},
      {"sections adding up to more lines",
       song("c") + song("b") + song("a"),
       "2,5",
       {"the section lengths add up to 7 but the file has 3 lines: the sections cut"},
       "2,1",
       song("b") + song("c") + song("a")},
      {"a line with more than eleven fields is kept",
       record({"a", "b", "k", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m"}) + song("a"),
       "",
       {"1 line has more than eleven fields, kept"},
       "1,1",
       record({"a", "b", "k", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m"}) + song("a")},
  };
}

TEST_F(CoreHostFix, RepairsEachDamageSoThatCheckAcceptsIt) {
  for (const CatalogueCase& c : catalogue_cases()) {
    SCOPED_TRACE(c.name);
    const fs::path sub = dir() / "case";
    fs::remove_all(sub);
    fs::create_directory(sub);
    write_text(sub / "catalogue.txt", c.catalogue);

    std::vector<std::string> args{"fix", "case/catalogue.txt", "-o", "case/fixed.txt"};
    if (!c.sections.empty()) args.insert(args.end(), {"--sections", c.sections});
    const Outcome fixed = host(args);
    ASSERT_EQ(fixed.status, 0) << fixed.out << fixed.err;
    for (const std::string& r : c.reported)
      EXPECT_NE(fixed.out.find(r), std::string::npos) << "missing: " << r << "\n" << fixed.out;
    EXPECT_EQ(read_text(sub / "catalogue.txt"), c.catalogue) << "the input changed";

    // Only a line given TABs is one to look at.
    EXPECT_EQ(fixed.out.find("look at") != std::string::npos,
              fixed.out.find("given the TABs") != std::string::npos)
        << fixed.out;

    const std::string output = read_text(sub / "fixed.txt");
    EXPECT_EQ(output, c.fixed);
    // Nothing lost: the only lines dropped are those left empty, no record.
    EXPECT_EQ(records_of(output), records_of(c.catalogue));

    EXPECT_EQ(printed_sections(fixed.out), c.new_sections) << fixed.out;
    const Outcome checked = host({"check", "case/fixed.txt", "--sections", c.new_sections});
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    EXPECT_NE(checked.out.find("no problems found"), std::string::npos) << checked.out;
  }
}

// The sample, which check accepts, with the host's lengths and without them
// (the file's sorted runs, check's own default).
TEST_F(CoreHostFix, ACleanFileIsCopiedByteForByte) {
  const std::string examples = SAMPLE_DIR;
  for (const std::vector<std::string>& sections :
       {std::vector<std::string>{"--sections", "1890,690,420"}, {}}) {
    SCOPED_TRACE(sections.empty() ? "the sorted runs" : "--sections");
    fs::remove(dir() / "catalogue.txt");
    fs::remove(dir() / "dictionary.txt");
    std::vector<std::string> args{"fix", examples + "/catalogue.txt", "-o", "catalogue.txt",
                                  "--dictionary", examples + "/dictionary.txt"};
    args.insert(args.end(), sections.begin(), sections.end());
    const Outcome r = host(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> report = lines_of(r.out);
    ASSERT_EQ(report.size(), 6u) << r.out;
    EXPECT_EQ(report[1], "  nothing to repair");
    EXPECT_TRUE(report[2].starts_with("catalogue.txt: 3000 records written, sections 1890,690,420 ("))
        << report[2];
    EXPECT_EQ(report[4], "  nothing to repair");
    EXPECT_EQ(read_text(dir() / "catalogue.txt"), read_text(examples + "/catalogue.txt"));
    EXPECT_EQ(read_text(dir() / "dictionary.txt"), read_text(examples + "/dictionary.txt"));
  }
}

// ---- the dictionary --------------------------------------------------------------

struct DictionaryCase {
  const char* name;
  std::string dictionary;
  std::string fixed;
  std::vector<std::string> reported;
};

std::vector<DictionaryCase> dictionary_cases() {
  return {
      {"out of order, bytes of 128 and more last",
       "\xc3\xa9;e\nb;2\nB;1\na;0\n",
       "B;1\na;0\nb;2\n\xc3\xa9;e\n",
       {"2 places out of order: sorted by key"}},
      {"lines without ';', empty ones too",
       "a;1\nnovalue\n\nb;2\n\n",
       "a;1\nb;2\n",
       {"dictionary.txt: 5 entries read", "3 lines without ';' dropped (lines 2, 3, 5)"}},
      {"a duplicate in a sorted file: the first is the one a lookup finds",
       "a;1\nb;2\nb;3\n",
       "a;1\nb;2\n",
       {"1 duplicate key dropped (line 3)"}},
      {"a duplicate a lookup finds second",
       "b;2\na;1\nb;3\n",
       "a;1\nb;3\n",
       {"1 duplicate key dropped (line 1)"}},
      {"zero bytes in a key and a value",
       std::string("b;2\0\na\0\0x;1\n", 12),
       "ax;1\nb;2\n",
       {"3 zero bytes removed (lines 1, 2)"}},
      {"CR LF line ends and no final line end",
       "b;x;2\r\na;;1",
       "a;;1\nb;x;2\n",
       {"1 CR LF line end written as LF"}},
  };
}

TEST_F(CoreHostFix, RepairsTheDictionaryAndCountsEachKind) {
  for (const DictionaryCase& c : dictionary_cases()) {
    SCOPED_TRACE(c.name);
    const fs::path sub = dir() / "case";
    fs::remove_all(sub);
    fs::create_directories(sub / "fixed");
    write_text(sub / "catalogue.txt", song("a") + song("b"));
    write_text(sub / "dictionary.txt", c.dictionary);
    const Outcome r = host({"fix", "case/catalogue.txt", "-o", "case/fixed/catalogue.txt",
                            "--dictionary", "case/dictionary.txt"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const std::string& e : c.reported)
      EXPECT_NE(r.out.find(e), std::string::npos) << "missing: " << e << "\n" << r.out;
    EXPECT_EQ(read_text(sub / "fixed/dictionary.txt"), c.fixed);
    // check finds the copy beside the fixed catalogue.
    const Outcome checked = host({"check", "case/fixed/catalogue.txt"});
    EXPECT_EQ(checked.status, 0) << checked.out;
    EXPECT_NE(checked.out.find("fixed/dictionary.txt:"), std::string::npos) << checked.out;
  }
}

// The value each record found in the damaged dictionary, through the library,
// is the value it finds in the repaired one.
TEST_F(CoreHostFix, NoRecordLosesTheValueItFound) {
  write_text(dir() / "catalogue.txt", song("a") + song("b") + song("c") + song("d"));
  fs::create_directory(dir() / "damaged");
  // Lookups miss "a" (out of order) and find the second "b" and the second "d".
  write_text(dir() / "damaged/dictionary.txt", "b;2\na;1\nb;3\nc;4\nd;5\nd;6\n");
  fs::create_directory(dir() / "fixed");
  const Outcome r = host({"fix", "catalogue.txt", "-o", "fixed/catalogue.txt", "--dictionary",
                          "damaged/dictionary.txt"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  auto value = [&](const char* dictionary, int record) {
    const Outcome shown = host({"show", std::to_string(record), "--catalogue", "catalogue.txt",
                                "--dictionary", dictionary, "--format", "tsv"});
    for (const std::string& line : lines_of(shown.out))
      if (line.compare(0, 11, "dictionary\t") == 0) return line.substr(line.rfind('\t') + 1);
    return "(no dictionary line) " + shown.out + shown.err;
  };
  const std::map<int, std::string> found = {{1, "3"}, {2, "4"}, {3, "6"}};
  for (const auto& [record, expected] : found) {
    EXPECT_EQ(value("damaged/dictionary.txt", record), expected) << "record " << record;
    EXPECT_EQ(value("fixed/dictionary.txt", record), expected) << "record " << record;
  }
  EXPECT_EQ(value("fixed/dictionary.txt", 0), "1");
}

// ---- never over an input, never a half file --------------------------------------

TEST_F(CoreHostFix, NeverWritesOverAnInput) {
  const std::string catalogue = song("b") + song("a");
  const std::string dictionary = "b;2\na;1\n";
  write_text(dir() / "catalogue.txt", catalogue);
  write_text(dir() / "dictionary.txt", dictionary);
  fs::create_directory(dir() / "sub");
  fs::create_hard_link(dir() / "catalogue.txt", dir() / "sub/hard-link.txt");
  fs::create_symlink("../catalogue.txt", dir() / "sub/symlink.txt");
  struct Case {
    std::vector<std::string> args;  // after "fix catalogue.txt"
    const char* message;
  };
  const std::vector<Case> cases = {
      {{"-o", "catalogue.txt"}, "catalogue.txt: catalogue.txt is that file; name another with -o"},
      {{"-o", "./sub/../catalogue.txt"}, "is that file; name another with -o"},
      {{"--output", "sub/hard-link.txt"}, "sub/hard-link.txt is that file"},
      {{"-o", "sub/symlink.txt"}, "sub/symlink.txt is that file"},
      {{"-o", "dictionary.txt", "--dictionary", "dictionary.txt"}, "name another with -o"},
      // The repaired dictionary goes beside -o as dictionary.txt: here, the input.
      {{"-o", "fixed.txt", "--dictionary", "dictionary.txt"},
       "dictionary.txt is that file; name another with --dictionary-output"},
      {{"-o", "fixed.txt", "--dictionary", "dictionary.txt", "--dictionary-output", "fixed.txt"},
       "-o and --dictionary-output name one file, fixed.txt"},
      {{"-o", "sub/out.txt", "--dictionary", "dictionary.txt", "--dictionary-output",
        "catalogue.txt"},
       "never writes over catalogue.txt"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"fix", "catalogue.txt"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args[1]);
    const Outcome r = host(args);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(read_text(dir() / "catalogue.txt"), catalogue);
    EXPECT_EQ(read_text(dir() / "dictionary.txt"), dictionary);
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"catalogue.txt", "dictionary.txt", "sub",
                                               "sub/hard-link.txt", "sub/symlink.txt"}));
}

TEST_F(CoreHostFix, AFailedWriteLeavesNoHalfFile) {
  std::string catalogue;
  for (int i = 0; i < 200; ++i) catalogue += song("k" + std::to_string(i));
  write_text(dir() / "catalogue.txt", catalogue);
  write_text(dir() / "fixed.txt", "an older copy\n");
  // A file size limit far below the copy's size: its write fails with EFBIG.
  const Outcome r = host({"fix", "catalogue.txt", "-o", "fixed.txt"}, Stderr::file, [] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.err.find("fixed.txt: cannot be written"), std::string::npos) << r.err;
  EXPECT_EQ(read_text(dir() / "fixed.txt"), "an older copy\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"catalogue.txt", "fixed.txt"}));

}

// A folder an output would go in that is missing, or not a folder, is named;
// so is an output that is there but no regular file (a FIFO, a device: fix
// never puts a file in its place). Nothing is written.
TEST_F(CoreHostFix, AMissingOutputFolderIsNamed) {
  write_text(dir() / "catalogue.txt", song("a"));
  write_text(dir() / "dictionary.txt", "a;1\n");
  fs::create_directory(dir() / "devs");
  ASSERT_EQ(mkfifo((dir() / "devs/fifo").c_str(), 0644), 0);
  // A device node only root can make: a FIFO stands in for it otherwise.
  const bool device = mknod((dir() / "devs/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  if (!device) {
    ASSERT_EQ(mkfifo((dir() / "devs/null").c_str(), 0644), 0);
  }
  struct Case {
    std::vector<std::string> args;  // after "fix catalogue.txt"
    const char* message;
  };
  const std::vector<Case> cases = {
      {{"-o", "no/such/dir/fixed.txt"},
       "no/such/dir/fixed.txt: cannot be written: the folder no/such/dir does not exist (the "
       "first folder missing is no)"},
      {{"-o", "gone/fixed.txt"}, "gone/fixed.txt: cannot be written: the folder gone does not exist\n"},
      {{"-o", "catalogue.txt/fixed.txt"},
       "catalogue.txt/fixed.txt: cannot be written: catalogue.txt is not a folder"},
      // The repaired catalogue is not written either.
      {{"-o", "fixed.txt", "--dictionary", "dictionary.txt", "--dictionary-output", "gone/d.txt"},
       "gone/d.txt: cannot be written: the folder gone does not exist"},
      {{"-o", "devs/fifo"}, "devs/fifo: is a FIFO, not a regular file"},
      {{"-o", "devs/null"}, device ? "devs/null: is a device, not a regular file" : "devs/null: is a"},
      {{"-o", "fixed.txt", "--dictionary", "dictionary.txt", "--dictionary-output", "devs/null"},
       "devs/null: is a"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"fix", "catalogue.txt"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.message);
    const Outcome r = host(args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"catalogue.txt", "devs", "devs/fifo", "devs/null",
                                               "dictionary.txt"}));
  EXPECT_EQ(fs::status(dir() / "devs/null").type(),
            device ? fs::file_type::character : fs::file_type::fifo);
  EXPECT_EQ(fs::status(dir() / "devs/fifo").type(), fs::file_type::fifo);
}

// Only a file that the command line names is replaced: the repaired
// dictionary's default place, dictionary.txt beside -o, is taken only while
// no file is there.
TEST_F(CoreHostFix, ReplacesOnlyTheFilesItIsTold) {
  write_text(dir() / "catalogue.txt", song("b") + song("a"));
  write_text(dir() / "other.txt", "b;2\na;1\n");
  fs::create_directory(dir() / "out");
  write_text(dir() / "out/dictionary.txt", "a;kept\n");
  const Outcome r =
      host({"fix", "catalogue.txt", "-o", "out/catalogue.txt", "--dictionary", "other.txt"});
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.err.find("out/dictionary.txt exists"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--dictionary-output out/dictionary.txt"), std::string::npos) << r.err;
  EXPECT_EQ(read_text(dir() / "out/dictionary.txt"), "a;kept\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"catalogue.txt", "other.txt", "out",
                                               "out/dictionary.txt"}));

  // Named, it is replaced.
  const Outcome named = host({"fix", "catalogue.txt", "-o", "out/catalogue.txt", "--dictionary",
                              "other.txt", "--dictionary-output", "out/dictionary.txt"});
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(read_text(dir() / "out/dictionary.txt"), "a;1\nb;2\n");
  // Without --sections the file's sorted runs are its sections: no line moves.
  EXPECT_EQ(read_text(dir() / "out/catalogue.txt"), song("b") + song("a"));
}

// A repaired dictionary that cannot be put in place (another user's file in a
// folder with the sticky bit, as /tmp is) is found before either copy is
// renamed: the catalogue is not written either. Run as root, the test
// becomes the user nobody for fix.
TEST_F(CoreHostFix, NeitherCopyIsPlacedWhenOneCannotBe) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root, to run fix as another user";
  }
  fs::permissions(dir(), fs::perms(0755));
  write_text(dir() / "catalogue.txt", song("b") + song("a"));
  write_text(dir() / "dictionary.txt", "b;2\na;1\n");
  fs::create_directory(dir() / "out");
  fs::permissions(dir() / "out", fs::perms(0777));
  fs::create_directory(dir() / "sticky");
  fs::permissions(dir() / "sticky", fs::perms(01777));
  write_text(dir() / "sticky/dictionary.txt", "a;root's\n");
  const Outcome r = host({"fix", "catalogue.txt", "-o", "out/catalogue.txt", "--dictionary",
                          "dictionary.txt", "--dictionary-output", "sticky/dictionary.txt"},
                         Stderr::file, [] {
                           if (setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
                         });
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("sticky/dictionary.txt: cannot be replaced: it is another user's file"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(dir() / "out/catalogue.txt"));
  EXPECT_EQ(read_text(dir() / "sticky/dictionary.txt"), "a;root's\n");
  EXPECT_TRUE(fs::is_empty(dir() / "out"));
  EXPECT_EQ(fs::directory_iterator(dir() / "sticky")->path().filename(), "dictionary.txt");
}

// Standard input is compared with the outputs by the file it reads, as a
// named input is.
TEST_F(CoreHostFix, NeverWritesOverStandardInput) {
  const std::string catalogue = song("b") + song("a");
  const std::string dictionary = "b;2\na;1\n";
  write_text(dir() / "catalogue.txt", catalogue);
  write_text(dir() / "dictionary.txt", dictionary);
  fs::create_hard_link(dir() / "catalogue.txt", dir() / "link.txt");
  struct Case {
    const char* input;  // the file standard input reads
    std::vector<std::string> args;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"catalogue.txt",
       {"fix", "-", "-o", "catalogue.txt"},
       "fix never writes over standard input: catalogue.txt is that file; name another with -o"},
      {"catalogue.txt", {"fix", "-", "-o", "link.txt"}, "link.txt is that file"},
      {"dictionary.txt",
       {"fix", "catalogue.txt", "-o", "fixed.txt", "--dictionary", "-", "--dictionary-output",
        "dictionary.txt"},
       "dictionary.txt is that file; name another with --dictionary-output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const std::string input = c.input;
    const Outcome r = host(c.args, Stderr::file, [input] {
      const int fd = open(input.c_str(), O_RDONLY);
      if (fd < 0 || dup2(fd, 0) < 0) _exit(126);
    });
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(read_text(dir() / "catalogue.txt"), catalogue);
    EXPECT_EQ(read_text(dir() / "dictionary.txt"), dictionary);
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"catalogue.txt", "dictionary.txt", "link.txt"}));
}

// A replaced output keeps the mode of the file it replaces; a new one gets
// the usual mode (0666 less the umask). Renaming into place leaves another
// hard link to the old file with the old content, as the help says.
TEST_F(CoreHostFix, AReplacedOutputKeepsItsMode) {
  write_text(dir() / "catalogue.txt", song("a"));
  const auto mode = [](const fs::path& p) { return fs::status(p).permissions(); };
  using P = fs::perms;
  for (const P kept : {P(0600), P(0640), P(0444), P(0755)}) {
    SCOPED_TRACE(static_cast<int>(kept));
    write_text(dir() / "fixed.txt", "an older copy\n");
    fs::permissions(dir() / "fixed.txt", kept);
    const Outcome r = host({"fix", "catalogue.txt", "-o", "fixed.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mode(dir() / "fixed.txt"), kept);
    EXPECT_EQ(read_text(dir() / "fixed.txt"), song("a"));
  }
  const Outcome made =
      host({"fix", "catalogue.txt", "-o", "new.txt"}, Stderr::file, [] { umask(027); });
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(mode(dir() / "new.txt"), P(0640));

  write_text(dir() / "linked.txt", "an older copy\n");
  fs::create_hard_link(dir() / "linked.txt", dir() / "other-name.txt");
  ASSERT_EQ(host({"fix", "catalogue.txt", "-o", "linked.txt"}).status, 0);
  EXPECT_EQ(read_text(dir() / "linked.txt"), song("a"));
  EXPECT_EQ(read_text(dir() / "other-name.txt"), "an older copy\n");
}

// A fix stopped by a signal removes its temporary file and still ends by that
// signal: SIGINT, SIGTERM and SIGHUP sent while it writes (it is stopped
// once its temporary file is there, so the signal finds the file), once or
// again and again while it cleans up (as `timeout` and a terminal send one
// copy to the process and one to its group), and SIGXFSZ from a file size
// limit.
TEST_F(CoreHostFix, AStoppedFixLeavesNoTemporaryFile) {
  {
    std::ofstream out(dir() / "large.txt", std::ios::binary);
    const std::string line = song("same", std::string(1000, 'x'));
    for (int i = 0; i < 20000; ++i) out << line;
  }
  const std::string older = "an older copy\n";
  write_text(dir() / "fixed.txt", older);
  const auto temporaries = [&] {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(dir()))
      n += entry.path().filename().string().rfind(".fixed.txt.fix-", 0) == 0;
    return n;
  };

  for (const auto& [signal_sent, copies_sent] :
       {std::pair{SIGINT, false}, std::pair{SIGTERM, false}, std::pair{SIGHUP, false},
        std::pair{SIGINT, true}, std::pair{SIGTERM, true}}) {
    const int sig = signal_sent;  // named again: lambdas capture these
    const bool repeated = copies_sent;
    SCOPED_TRACE(std::string(strsignal(sig)) + (repeated ? ", repeated" : ""));
    bool sent = false;
    for (int attempt = 0; attempt < 5 && !sent; ++attempt) {
      host_process::Streams streams;
      streams.in_child = [sig] { signal(sig, SIG_DFL); };  // whatever the test inherited
      streams.while_running = [&](int pid) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        siginfo_t info{};
        while (std::chrono::steady_clock::now() < deadline) {
          info.si_pid = 0;
          if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
              info.si_pid == pid)
            return;  // ended before it was seen writing
          if (temporaries() == 0) continue;
          kill(pid, SIGSTOP);
          int status = 0;
          waitpid(pid, &status, WUNTRACED);
          if (temporaries() > 0) {
            kill(pid, sig);
            sent = true;
          }
          kill(pid, SIGCONT);
          // More copies until it has ended, some of them while it cleans up.
          while (sent && repeated && std::chrono::steady_clock::now() < deadline) {
            info.si_pid = 0;
            if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == pid)
              break;
            kill(pid, sig);
          }
          return;
        }
      };
      const Outcome r = run_program(CORE_HOST, {"fix", "large.txt", "-o", "fixed.txt"}, streams);
      if (!sent) continue;
      EXPECT_EQ(r.signal, sig) << r.status << r.err;
      EXPECT_EQ(temporaries(), 0u);
      // Stopped inside the rename, where the signal waits until the copy is
      // in place, fix ends with the whole copy there (a sound catalogue comes
      // back unchanged); stopped anywhere else, with the older file.
      const std::string now = read_text(dir() / "fixed.txt");
      EXPECT_TRUE(now == older || now == read_text(dir() / "large.txt")) << now.size() << " bytes";
      write_text(dir() / "fixed.txt", older);
    }
    EXPECT_TRUE(sent) << "fix was never seen with its temporary file";
  }

  const Outcome limited = host({"fix", "large.txt", "-o", "fixed.txt"}, Stderr::file, [] {
    signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_EQ(limited.signal, SIGXFSZ) << limited.status << limited.err;
  EXPECT_EQ(temporaries(), 0u);
  EXPECT_EQ(read_text(dir() / "fixed.txt"), older);
}

// Any name a file may have is an output's name, the longest too (the
// temporary name beside it is cut short to fit); a longer one is named as
// the fault.
TEST_F(CoreHostFix, AnyLegalOutputNameWorks) {
  write_text(dir() / "catalogue.txt", song("a"));
  for (const std::size_t length : {std::size_t{244}, std::size_t{255}}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'n');
    for (int run = 0; run < 2; ++run) {  // made, then replaced
      const Outcome r = host({"fix", "catalogue.txt", "-o", name});
      ASSERT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(read_text(dir() / name), song("a"));
    fs::remove(dir() / name);
  }
  const Outcome r = host({"fix", "catalogue.txt", "-o", std::string(256, 'n')});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(": cannot be written: its name is 256 bytes long, and a file name may "
                       "have 255 at most"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(files(), std::vector<std::string>{"catalogue.txt"});
}

TEST_F(CoreHostFix, WritesNothingWithoutARecordOrAnEntry) {
  write_text(dir() / "empty.txt", "");
  write_text(dir() / "blank.txt", "\n\r\n\n");
  write_text(dir() / "catalogue.txt", song("a"));
  write_text(dir() / "dictionary.txt", "no value\n\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{"fix", "empty.txt", "-o", "out.txt"}, 1, "empty.txt: holds no record; nothing written"},
      {{"fix", "blank.txt", "-o", "out.txt"}, 1, "blank.txt: holds no record"},
      {{"fix", "catalogue.txt", "-o", "out/catalogue.txt", "--dictionary", "dictionary.txt"},
       1,
       "dictionary.txt: holds no entry with a value; nothing written"},
      {{"fix", "absent.txt", "-o", "out.txt"}, 1, "absent.txt: no such file"},
      {{"fix", "catalogue.txt"}, 2, "fix needs -o FILE"},
      {{"fix", "catalogue.txt", "-o", "-"}, 2, "fix writes files only"},
      // A link that leads to no file is not taken as a new file's name.
      {{"fix", "catalogue.txt", "-o", "out/dangling.txt"},
       1,
       "out/dangling.txt: is a symbolic link that leads to no file (No such file"},
      {{"fix", "catalogue.txt", "-o", "out/loop.txt"},
       1,
       "out/loop.txt: is a symbolic link that leads to no file (Too many levels"},
      {{"fix", "catalogue.txt", "-o", "out.txt", "--dictionary", "dictionary.txt",
        "--dictionary-output", "-"},
       2,
       "fix writes files only: --dictionary-output -"},
      {{"fix", "catalogue.txt", "-o", "out.txt", "--dictionary-output", "d.txt"},
       2,
       "--dictionary-output goes with --dictionary"},
      {{"fix", "catalogue.txt", "-o", "out.txt", "--quiet=yes"}, 2, "--quiet takes no value"},
      {{"fix", "catalogue.txt", "-o", ""}, 2, "-o needs a file name, not ''"},
      {{"fix", "catalogue.txt", "-o", "out.txt", "--dictionary", "dictionary.txt",
        "--dictionary-output", ""},
       2,
       "--dictionary-output needs a file name, not ''"},
  };
  fs::create_directory(dir() / "out");
  fs::create_symlink("nowhere.txt", dir() / "out" / "dangling.txt");
  fs::create_symlink("loop.txt", dir() / "out" / "loop.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome r = host(c.args);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"blank.txt", "catalogue.txt", "dictionary.txt",
                                               "empty.txt", "out", "out/dangling.txt",
                                               "out/loop.txt"}));
  EXPECT_TRUE(fs::is_symlink(dir() / "out" / "dangling.txt"));
}

TEST_F(CoreHostFix, HelpDescribesFix) {
  const Outcome overview = host({"--help"});
  EXPECT_NE(overview.out.find("\n  fix CATALOGUE -o FILE"), std::string::npos) << overview.out;
  const Outcome help = host({"fix", "--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* part : {"-o, --output FILE", "--dictionary-output PATH", "-q, --quiet", "stably",
                           "never", "a hard\nlink", "temporary name", "stopping signal",
                           "keeps the mode", "another hard link to the old file keeps",
                           "D's default copy, dictionary.txt beside FILE,\nexists, fix stops"})
    EXPECT_NE(help.out.find(part), std::string::npos) << part << "\n" << help.out;
}

// ---- progress ----------------------------------------------------------------------

// Progress shows on standard error only for a person at a terminal, for a
// file over 100 MB, without --quiet; a script never sees it.
TEST_F(CoreHostFix, ProgressOnlyOnATerminalForLargeFilesUnlessQuiet) {
  // Long lines: few of them to scan and sort, so the test stays quick.
  const std::string line = song("same", std::string(1000, 'x'));
  {
    std::ofstream out(dir() / "large.txt", std::ios::binary);
    for (std::size_t size = 0; size <= 100'000'000; size += line.size()) out << line;
  }
  write_text(dir() / "small.txt", line);
  struct Case {
    std::vector<std::string> args;
    Stderr err;
    const char* progress;  // nullptr: standard error stays empty
  };
  const std::vector<Case> cases = {
      {{"check", "large.txt"}, Stderr::terminal, "\rcheck: scanning 100% of 100 MB"},
      {{"fix", "large.txt", "-o", "fixed.txt"}, Stderr::terminal, "\rfix: writing 100% of 100 MB"},
      {{"check", "large.txt"}, Stderr::file, nullptr},
      {{"fix", "large.txt", "-o", "fixed.txt"}, Stderr::file, nullptr},
      {{"check", "large.txt", "--quiet"}, Stderr::terminal, nullptr},
      {{"fix", "large.txt", "-q", "-o", "fixed.txt"}, Stderr::terminal, nullptr},
      {{"check", "small.txt"}, Stderr::terminal, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + (c.err == Stderr::terminal ? " on a terminal" : ""));
    const Outcome r = host(c.args, c.err);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    if (c.progress == nullptr) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.progress), std::string::npos) << r.err;
      // The line is cleared before the results: the terminal's last bytes are blanks and a CR.
      EXPECT_EQ(r.err.back(), '\r');
      EXPECT_EQ(r.err.find('\n'), std::string::npos);
    }
  }
}

}  // namespace
