// core-host and make-sample as a user runs them: each check starts the built
// program in a child process, in a fresh directory, and reads its exit status
// and its output. The sample in examples/ is the one checked in.
#include <dlfcn.h>
#include <grp.h>
#include <poll.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host_config.h"
#include "host_process.h"
#include "host_test.h"
#include "test_text.h"

namespace {

namespace fs = std::filesystem;

using host_process::Outcome;
using host_process::Streams;
using test_text::lines_of;
using test_text::read_text;
using test_text::record;
using test_text::write_text;

// A well-formed record whose sort key (field 2) is `key`.
std::string song(const std::string& key, const std::string& category = "pop") {
  // The key goes into fields 2 and 3, and inside fields 0 and 8: song("beta") has "T beta" as
  // field 0, "beta" as fields 2 and 3, "beta.mid" as field 8 and "pop" as field 10. Field 6 is "a"
  // and field 7 is "b" in each song, which matters to a test that searches for a single letter.
  // The result ends in one line end, so catalogues are built by joining songs.
  return record({"T " + key, "c", key, key, "A", "1999", "a", "b", key + ".mid", "3:00", category});
}

// Base of the tests here. They write their input under dir() and name it on the command line by a
// relative path, so each run has to start in that directory.
class CoreHost : public HostTest {
 protected:
  // Nothing is asserted here: the caller gets exit status, signal, standard output and standard
  // error, and decides what they must be. Some tests fill Streams by position: first the text for
  // standard input, then the file that takes standard output, and last the hook that runs in the
  // child.
  Outcome host(const std::vector<std::string>& args, const Streams& streams = {}) {
    return run_program(CORE_HOST, args, streams);
  }

  std::string sample(const char* name) const { return std::string(SAMPLE_DIR) + "/" + name; }

  // One case of a table: a fresh folder case/ holding catalogue.txt and,
  // where not empty, dictionary.txt and content.key.
  void write_case(const std::string& catalogue, const std::string& dictionary,
                  const std::string& key) const {
    // The whole folder goes first, because core-host picks up a dictionary.txt and a content.key
    // lying beside the catalogue. A file left by the row before would add its own findings to this
    // row.
    const fs::path sub = dir() / "case";
    fs::remove_all(sub);
    fs::create_directory(sub);
    write_text(sub / "catalogue.txt", catalogue);
    if (!dictionary.empty()) write_text(sub / "dictionary.txt", dictionary);
    if (!key.empty()) write_text(sub / "content.key", key);
  }
};

// ---- check: one small fixture per fault ------------------------------------

struct CheckCase {
  // Shown through SCOPED_TRACE, so that a failure tells which row it came from.
  const char* name;
  std::string catalogue;
  std::vector<std::string> options;  // after "check catalogue.txt"
  std::string dictionary;            // written as dictionary.txt when not empty
  std::string key;                   // written as content.key when not empty
  // Written without the folder: the test puts "case/" before each text, so a row must start with
  // the file name as the report prints it.
  std::vector<std::string> expected; // each must appear in the report
};

// Three keys in rising order, which makes one sorted run of three lines. Tests rely on both facts:
// "--sections 1,0,2" fits it, and "sections" prints "3" for it.
const std::string kThree = song("alpha") + song("beta") + song("gamma");

std::vector<CheckCase> fault_cases() {
  // The two dictionaries with a zero byte pass their length to std::string, since without it the
  // text would end at that byte. The lengths must be kept in step with the literals: "alpha;1" and
  // its line end are 8 bytes and the second line is 8 or 9, so 16 and 17. Byte positions in the
  // messages count from 1 within the line, which makes the zero in "be\0ta" byte 3.
  return {
      {"line with ten fields",
       song("alpha") + record({"T", "c", "beta", "b", "A", "1", "a", "b", "f.mid", "3:00"}) +
           song("gamma"),
       {},
       "",
       "",
       {"catalogue.txt:2: 10 TAB-terminated fields; a record needs 11"}},
      {"last field without its TAB",
       song("alpha") + "T\tc\tbeta\tb\tA\t1\ta\tb\tf.mid\t3:00\tpop\n",
       {},
       "",
       "",
       {"catalogue.txt:2: 10 TAB-terminated fields"}},
      {"empty line", song("alpha") + "\n" + song("beta"), {}, "", "",
       {"catalogue.txt:2: 0 TAB-terminated fields"}},
      {"no final line end",
       song("alpha") + song("beta").substr(0, song("beta").size() - 1),
       {},
       "",
       "",
       {"catalogue.txt:2: the last line has no line end"}},
      {"section not sorted",
       song("alpha") + song("delta") + song("beta") + song("able") + song("cable"),
       {"--sections", "3,2"},
       "",
       "",
       {"catalogue.txt:3: section 1 (lines 1 to 3) is not sorted by field 2: \"beta\" sorts "
        "before \"delta\" of line 2"}},
      {"upper case sorts before lower case, byte-wise",
       song("apple") + song("Banana"),
       {"--sections", "2"},
       "",
       "",
       {"catalogue.txt:2: section 1 (lines 1 to 2) is not sorted by field 2: \"Banana\""}},
      {"shorter key after its extension",
       song("abc") + song("ab"),
       {"--sections", "2"},
       "",
       "",
       {"catalogue.txt:2: section 1 (lines 1 to 2) is not sorted"}},
      {"second section not sorted",
       song("beta") + song("delta") + song("gamma") + song("alpha"),
       {"--sections", "2,2"},
       "",
       "",
       {"catalogue.txt:4: section 2 (lines 3 to 4) is not sorted"}},
      {"sections add up to fewer lines", kThree, {"--sections", "1,1"}, "", "",
       {"catalogue.txt: the section lengths add up to 2 but the file has 3 lines"}},
      {"sections add up to more lines", kThree, {"--sections", "3,1"}, "", "",
       {"catalogue.txt: the section lengths add up to 4 but the file has 3 lines"}},
      {"dictionary out of order", kThree, {}, "alpha;1\ngamma;3\nbeta;2\n", "",
       {"dictionary.txt:3: out of order: key \"beta\" sorts before key \"gamma\" of line 2"}},
      {"dictionary duplicate", kThree, {}, "alpha;1\nbeta;2\nbeta;3\n", "",
       {"dictionary.txt:3: duplicate key \"beta\" (first on line 2)"}},
      {"dictionary line without a value", kThree, {}, "alpha;1\nbeta\ngamma;3\n", "",
       {"dictionary.txt:2: no ';'"}},
      {"dictionary empty line inside", kThree, {}, "alpha;1\n\nbeta;2\n", "",
       {"dictionary.txt:2: an empty line", "dictionary.txt:2: out of order"}},
      // The library's keys and values end at a zero byte: "be\0ta" is looked up as "be".
      {"dictionary key with a zero byte", kThree, {}, std::string("alpha;1\nbe\0ta;2\n", 16), "",
       {"dictionary.txt:2: a zero byte at byte 3 ends its key early: the library looks it up "
        "as \"be\""}},
      {"dictionary value with a zero byte", kThree, {}, std::string("alpha;1\nbeta;2\0x\n", 17),
       "",
       {"dictionary.txt:2: a zero byte at byte 7 ends its value early"}},
      {"key of 7 bytes", kThree, {}, "", "1234567",
       {"content.key:1: the key (the first line) is 7 bytes; it must be 8 to 16"}},
      {"key of 17 bytes", kThree, {}, "", "12345678901234567\n",
       {"content.key:1: the key (the first line) is 17 bytes"}},
      {"key first line empty", kThree, {}, "", "\n12345678\n",
       {"content.key:1: the key (the first line) is 0 bytes"}},
  };
}

// Runs check on each row of fault_cases(). A fault in the data must give exit status 1, the
// expected texts on standard output, and a closing line with the number of problems.
TEST_F(CoreHost, CheckReportsEachFaultWithItsLine) {
  for (const CheckCase& c : fault_cases()) {
    SCOPED_TRACE(c.name);
    write_case(c.catalogue, c.dictionary, c.key);
    std::vector<std::string> args{"check", "case/catalogue.txt"};
    // The options follow the file name, so each row also shows that check takes options after its
    // argument.
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome r = host(args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // The search is for a part of the report, not the whole: one fault may give more than one
    // finding, as the empty dictionary line does, which is reported both as empty and as out of
    // order.
    for (const std::string& e : c.expected)
      EXPECT_NE(r.out.find("case/" + e), std::string::npos) << "missing: " << e << "\n" << r.out;
    // The closing count differs from row to row, so only its last word is looked for here.
    EXPECT_NE(r.out.find("found\n"), std::string::npos) << r.out;
  }
}

// The counterpart of the fault table: input at the edge of what is allowed must pass with status
// 0. Tightening a rule in check by one step should make a row here fail.
TEST_F(CoreHost, CheckPassesWellFormedFiles) {
  struct Good {
    const char* name;
    std::string catalogue;
    std::vector<std::string> options;
    std::string dictionary;
    std::string key;
  };
  // Each row sits just inside a limit. Equal neighbouring keys count as sorted, and a section may
  // have length 0 as long as the sum fits (1+0+2 is 3). The UTF-8 key starts with byte 0xC3, which
  // follows "z" (0x7A) only when bytes are compared as unsigned. The 16-byte key passes because
  // its CR is not counted; otherwise it would be 17 bytes. A dictionary may lack its last line
  // end, which a catalogue may not.
  const std::vector<Good> cases = {
      {"two sorted sections, equal keys", song("beta") + song("beta") + song("alpha") + song("beta"),
       {"--sections", "2,2"}, "", ""},
      {"byte-wise order: UTF-8 after ASCII", song("zebra") + song("\xc3\xa9t\xc3\xa9"),
       {"--sections", "2"}, "", ""},
      {"CR LF line ends", "a\tb\tk1\td\te\tf\tg\th\ti\tj\tk\t\r\na\tb\tk2\td\te\tf\tg\th\ti\tj\tk\t\r\n",
       {"--sections", "2"}, "k1;x\r\nk2;y\r\n", ""},
      {"a zero-length section", kThree, {"--sections", "1,0,2"}, "", ""},
      {"fields after field 10", record({"a", "b", "k", "d", "e", "f", "g", "h", "i", "j", "k", "l"}),
       {}, "", ""},
      {"dictionary without final line end", kThree, {}, "alpha;1\nbeta;2", ""},
      {"key of 8 bytes", kThree, {}, "", "12345678"},
      {"key of 16 bytes with CR LF", kThree, {}, "", "1234567890123456\r\n"},
  };
  for (const Good& c : cases) {
    SCOPED_TRACE(c.name);
    write_case(c.catalogue, c.dictionary, c.key);
    std::vector<std::string> args{"check", "case/catalogue.txt"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome r = host(args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("no problems found"), std::string::npos) << r.out;
  }
}

// The same fault on 30 lines is listed for the first 20, and the other 10 are summed up in one
// line. The closing total still counts all 30, so it must not be taken from the number of lines
// printed.
TEST_F(CoreHost, CheckCapsAManyTimesRepeatedFault) {
  std::string catalogue;
  // Each line holds one TAB, so one field is terminated and "few" is not counted. That also brings
  // out the singular "1 TAB-terminated field".
  for (int i = 0; i < 30; ++i) catalogue += "too\tfew\n";
  write_text(dir() / "catalogue.txt", catalogue);
  const Outcome r = host({"check", "catalogue.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("catalogue.txt:20: 1 TAB-terminated field;"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("catalogue.txt:21:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("and 10 more lines with fewer than eleven TAB-terminated fields"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n30 problems found\n"), std::string::npos) << r.out;
}

// Separates three outcomes. A file that cannot be opened is an error on standard error with status
// 1, an empty file is a finding in the report on standard output with status 1, and a malformed
// option value is a command line mistake with status 2.
TEST_F(CoreHost, CheckOfAMissingOrEmptyFileFails) {
  Outcome r = host({"check", "absent.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("absent.txt: no such file"), std::string::npos) << r.err;

  write_text(dir() / "empty.txt", "");
  r = host({"check", "empty.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("empty.txt: the file is empty"), std::string::npos) << r.out;

  write_text(dir() / "catalogue.txt", kThree);
  // A dictionary beside the catalogue is optional, but one named by the option has to exist.
  r = host({"check", "catalogue.txt", "--dictionary", "nodict.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("nodict.txt: no such file"), std::string::npos) << r.err;

  r = host({"check", "catalogue.txt", "--sections", "2,x"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("'x'"), std::string::npos) << r.err;
}

// ---- sections and the sample -------------------------------------------------

TEST_F(CoreHost, SectionsPrintsTheMaximalSortedRuns) {
  // Keys b d d, a c, a b: a new run begins where a key is smaller than the one before it. The two
  // equal d's stay in one run, which gives 3, 2 and 2.
  write_text(dir() / "catalogue.txt",
             song("b") + song("d") + song("d") + song("a") + song("c") + song("a") + song("b"));
  const Outcome r = host({"sections", "catalogue.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "3,2,2\n");
}

// Ties the commands together: the lengths that sections prints are passed unchanged to check
// --sections, and the checked-in sample must then pass, with its dictionary and key found beside
// it.
TEST_F(CoreHost, SampleHasThreeSectionsAndPassesTheCheck) {
  const std::size_t lines = lines_of(read_text(sample("catalogue.txt"))).size();
  const Outcome sections = host({"sections", sample("catalogue.txt")});
  ASSERT_EQ(sections.status, 0) << sections.err;
  // Cut at the line end, because the text is used again below as the value of --sections.
  std::string lengths = sections.out.substr(0, sections.out.find('\n'));
  std::vector<std::size_t> parts;
  std::istringstream in(lengths);
  for (std::string item; std::getline(in, item, ',');) parts.push_back(std::stoul(item));
  // Has to stop the test when it fails, since the next line reads three elements of parts.
  ASSERT_EQ(parts.size(), 3u) << lengths;
  EXPECT_EQ(parts[0] + parts[1] + parts[2], lines);
  EXPECT_GT(lines, 1000u);

  const Outcome check = host({"check", sample("catalogue.txt"), "--sections", lengths});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("dictionary.txt: "), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("content.key: a content key of 12 bytes"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("no problems found"), std::string::npos) << check.out;
}

// The checked-in sample must equal what make-sample writes, byte for byte. A change to the
// generator therefore needs the sample files rebuilt along with it, or this test fails.
TEST_F(CoreHost, SampleIsWhatTheGeneratorWrites) {
  // The output directory is not created by make-sample: without it the run ends with status 1 and
  // names the first file it could not write. The same command succeeds once the directory is
  // there.
  Outcome r = run_program(MAKE_SAMPLE, {"out"});
  EXPECT_EQ(r.status, 1) << "no directory out yet";
  EXPECT_NE(r.err.find("cannot write out/catalogue.txt"), std::string::npos) << r.err;
  fs::create_directory(dir() / "out");
  r = run_program(MAKE_SAMPLE, {"out"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"catalogue.txt", "dictionary.txt", "content.key"}) {
    SCOPED_TRACE(name);
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both files in full on a mismatch.
    EXPECT_TRUE(read_text(dir() / "out" / name) == read_text(sample(name)))
        << "examples/ is not what make-sample writes; rebuild it with the 'sample' target";
  }
  // Another seed gives another catalogue.
  fs::create_directory(dir() / "other");
  // The run without --seed matched the checked-in files, so a given seed has to change the
  // catalogue, and the result must still pass check.
  r = run_program(MAKE_SAMPLE, {"--seed", "7", "other"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(read_text(dir() / "other" / "catalogue.txt") == read_text(sample("catalogue.txt")));
  const Outcome check = host({"check", "other/catalogue.txt"});
  EXPECT_EQ(check.status, 0) << check.out;
}

// ---- search, show, find on the sample ------------------------------------------

// The columns of the table's rule line: where each run of dashes starts.
std::vector<std::size_t> column_starts(const std::string& rule) {
  // A column starts at a dash that is first in the line or follows a space. For "----  ------" the
  // result is 0 and 6. Any line with such dashes gives starts, so a caller that looks for the rule
  // line has to test for it, as record_row does.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < rule.size(); ++i)
    if (rule[i] == '-' && (i == 0 || rule[i - 1] == ' ')) starts.push_back(i);
  return starts;
}

// The value of "NAME  value" in show's output.
std::string shown(const std::string& out, const std::string& name) {
  // The space after the name is part of the match, so "field 1" does not pick up the line of
  // "field 10". A line shorter than that simply compares unequal.
  for (const std::string& line : lines_of(out))
    if (line.compare(0, name.size() + 1, name + " ") == 0) {
      // The search starts right after the name and skips the padding, so the column width of the
      // output does not matter. A line with nothing but blanks there has the empty text as its
      // value.
      const std::size_t v = line.find_first_not_of(' ', name.size());
      return v == std::string::npos ? "" : line.substr(v);
    }
  // A marker instead of an error: the caller's comparison fails and its message names the missing
  // entry.
  return "<" + name + " not shown>";
}

// A row of the table that show and find print: where the value came from,
// and the value.
struct RecordRow {
  // For example "ff2" for a value taken through that export, or "export list".
  std::string from;
  std::string value;
};

// Unlike shown(), this cuts a row by the column positions of the table's rule line, because the
// "from" cell may itself contain a space, as "export list" does, and splitting at blanks would
// break it.
RecordRow record_row(const std::string& out, const std::string& name) {
  const std::vector<std::string> lines = lines_of(out);
  for (std::size_t rule = 0; rule < lines.size(); ++rule) {
    const std::vector<std::size_t> starts = column_starts(lines[rule]);
    // The rule line is the one with exactly three runs of dashes and no characters but dashes and
    // spaces. The second test is what keeps out a text line that happens to contain dashes.
    if (starts.size() != 3 || lines[rule].find_first_not_of("- ") != std::string::npos) continue;
    for (std::size_t i = rule + 1; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      if (line.compare(0, name.size() + 1, name + " ") != 0) continue;
      // The slice runs up to the start of the third column, so it still holds the padding and the
      // gap.
      std::string from = line.substr(starts[1], starts[2] - starts[1]);
      // For a cell of blanks only, find_last_not_of gives npos, and npos + 1 wraps round to 0, so
      // the whole text is erased and the cell reads as empty.
      from.erase(from.find_last_not_of(' ') + 1);
      // The value is the last column, so it runs to the end of the line. A row that ends before
      // that column has an empty value.
      return {from, line.size() > starts[2] ? line.substr(starts[2]) : ""};
    }
  }
  return {"", "<" + name + " not shown>"};
}

// For the checks that care only about the value, not about where it came from.
std::string record_value(const std::string& out, const std::string& name) {
  return record_row(out, name).value;
}

// The sample's catalogue lines, split into fields.
std::vector<std::vector<std::string>> sample_records(const std::string& path) {
  // Records come in the order of the file's lines. That is not the record number that show and
  // search use, which counts in merged order, so an index into this result must not be passed to
  // show.
  std::vector<std::vector<std::string>> out;
  for (const std::string& line : lines_of(read_text(path))) {
    std::vector<std::string> fields;
    std::size_t begin = 0;
    // A field counts only when a TAB ends it, the same rule that check applies: "a", TAB, "b", TAB
    // gives two fields, and text after the last TAB is dropped. The loop ends when no TAB is left
    // from begin on.
    for (std::size_t tab; (tab = line.find('\t', begin)) != std::string::npos; begin = tab + 1)
      fields.push_back(line.substr(begin, tab - begin));
    out.push_back(fields);
  }
  return out;
}

// Pins down the layout of the table by positions taken from its rule line, so the column widths
// may change but the alignment may not.
TEST_F(CoreHost, SearchPrintsAnAlignedRankedTable) {
  const Outcome r = host({"search", "love", "--limit", "8"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = lines_of(r.out);
  // Title line, rule line, 8 rows and the closing line. The indexing below depends on this count,
  // hence ASSERT.
  ASSERT_EQ(lines.size(), 2u + 8u + 1u) << r.out;
  for (const char* title : {"rank", "record", "field 0", "field 4", "field 9", "dictionary"})
    EXPECT_NE(lines[0].find(title), std::string::npos) << title;
  const std::vector<std::size_t> starts = column_starts(lines[1]);
  ASSERT_EQ(starts.size(), 6u) << lines[1];
  for (int row = 0; row < 8; ++row) {
    const std::string& line = lines[2 + row];
    // rank and record are right-aligned numbers ending where their rule ends;
    // field 0 begins where its rule begins (everything before it is ASCII).
    const std::size_t rank_end = starts[1] - 2;
    // Two blanks separate the columns, so the rank column ends at starts[1] - 2. With a column
    // four wide, starts[1] is 6, rank_end is 4, and the first row must begin with three blanks and
    // "1".
    EXPECT_EQ(line.substr(0, rank_end), std::string(rank_end - std::to_string(row + 1).size(), ' ') +
                                            std::to_string(row + 1));
    // Positions starts[2] - 2 and starts[2] - 1 are the gap between the columns, so starts[2] - 3
    // is the last digit of the record number. The three checks together catch a column that is
    // shifted by one either way.
    EXPECT_EQ(line[starts[2] - 1], ' ');
    EXPECT_NE(line[starts[2]], ' ') << line;
    EXPECT_NE(line[starts[2] - 3], ' ') << "record number ends right before the gap: " << line;
  }
  EXPECT_NE(lines.back().find("results for \"love\" in "), std::string::npos) << lines.back();
  EXPECT_NE(lines.back().find("(first 8 shown"), std::string::npos) << lines.back();
  EXPECT_NE(lines.back().find("the search took "), std::string::npos) << lines.back();
}

// The count of results in search's closing line.
long result_count(const Outcome& r) {
  // Works on the table form only. std::stol reads the number at the start of the closing line,
  // such as "8 results for", and stops at the first character that is no digit.
  const std::vector<std::string> lines = lines_of(r.out);
  // A count of -1 cannot equal a real one, so a run without output fails in the caller's
  // comparison.
  if (lines.empty()) return -1;
  // All lines are searched for "no results", not just the last, because a hint about the pattern
  // may come with it.
  for (const std::string& line : lines)
    if (line.compare(0, 11, "no results ") == 0) return 0;
  return std::stol(lines.back());
}

// Checks counts against each other instead of fixed numbers. Searching "love" once per category
// must add up to the unfiltered count, and the first hit of each category is looked up again with
// show.
TEST_F(CoreHost, SearchResultsAgreeWithShowAndTheSample) {
  const auto records = sample_records(sample("catalogue.txt"));
  // Every record has one category (field 10): the filtered counts add up.
  std::set<std::string> categories;
  // fields.at(10) throws on a record that is too short, which fails the test instead of reading
  // past the end.
  for (const auto& fields : records) categories.insert(fields.at(10));
  ASSERT_GT(categories.size(), 2u);

  const Outcome all = host({"search", "love"});
  ASSERT_EQ(all.status, 0) << all.err;
  const long total = result_count(all);
  ASSERT_GT(total, 20);
  long sum = 0;
  for (const std::string& c : categories) {
    const Outcome r = host({"search", "love", "--filter", c, "--limit", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    // --limit 1 shortens the rows shown, not the count in the closing line, so the sum is of
    // complete counts.
    sum += result_count(r);
    // Without a hit there is no row under the rule line to read.
    if (result_count(r) == 0) continue;
    // The one row shown belongs to that category.
    const std::string row = lines_of(r.out).at(2);
    // Rank and record are the first two cells and are numbers, so reading by blanks works for
    // them. It would not for the later cells, whose text may contain blanks.
    std::istringstream cells(row);
    long rank = 0, record = 0;
    cells >> rank >> record;
    const Outcome s = host({"show", std::to_string(record)});
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(record_value(s.out, "field 10"), c);
  }
  // Equality holds only if the filter neither drops a record nor puts one into two categories.
  EXPECT_EQ(sum, total);

  // An empty pattern lists every record.
  const Outcome every = host({"search", "", "--limit", "1"});
  EXPECT_EQ(result_count(every), static_cast<long>(records.size())) << every.out;
}

// Starts from a search row and opens the record it names: field 0, the dictionary value and the
// key must be the same in both commands.
TEST_F(CoreHost, SearchRowMatchesShowOfItsRecord) {
  const auto records = sample_records(sample("catalogue.txt"));
  // Guards the last check below: the best hit can have "amor" as its field 2 only if the sample
  // holds such a record.
  ASSERT_TRUE(std::any_of(records.begin(), records.end(),
                          [](const auto& fields) { return fields.at(2) == "amor"; }));
  const Outcome r = host({"search", "amor", "--limit", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = lines_of(r.out);
  const std::vector<std::size_t> starts = column_starts(lines.at(1));
  ASSERT_EQ(starts.size(), 6u);
  const std::string& row = lines.at(2);
  // The slice still has blanks on either side; std::stol skips the leading ones and stops at the
  // gap behind the number.
  const long record = std::stol(row.substr(starts[1], starts[2] - starts[1]));
  const Outcome s = host({"show", std::to_string(record)});
  ASSERT_EQ(s.status, 0) << s.err;
  const std::string field0 = record_value(s.out, "field 0");
  // Compared at the position where the column starts, so the text must stand in the right column
  // and not just somewhere in the row.
  EXPECT_EQ(row.compare(starts[2], field0.size(), field0), 0) << row << " / " << field0;
  EXPECT_NE(row.find(record_value(s.out, "dictionary")), std::string::npos) << row;
  // The best rank of a pattern that some field 2 equals is that record.
  EXPECT_EQ(record_value(s.out, "field 2"), "amor");
}

// Finding nothing is a normal answer with status 0, unlike find, which ends with status 1 when no
// record has the file name.
TEST_F(CoreHost, SearchWithoutResultsSaysSo) {
  const Outcome r = host({"search", "no such words anywhere"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.compare(0, 15, "no results for "), 0) << r.out;
}

TEST_F(CoreHost, FindShowsTheRecordOfAFileName) {
  const auto records = sample_records(sample("catalogue.txt"));
  // The first, the middle and the last line of the file, so that an error of one at either end of
  // the catalogue shows.
  for (std::size_t line : {std::size_t{0}, records.size() / 2, records.size() - 1}) {
    const auto& fields = records.at(line);
    SCOPED_TRACE(fields.at(8));
    const Outcome r = host({"find", fields.at(8)});
    ASSERT_EQ(r.status, 0) << r.err;
    // Field 1 is unique in the sample and comes from the export list; field 0
    // and field 9 come from the accessors.
    EXPECT_EQ(record_value(r.out, "field 0"), fields.at(0));
    EXPECT_EQ(record_value(r.out, "field 1"), fields.at(1));
    EXPECT_EQ(record_value(r.out, "field 8"), fields.at(8));
    EXPECT_EQ(record_value(r.out, "field 9"), fields.at(9));
    EXPECT_EQ(record_value(r.out, "field 10"), fields.at(10));
    const std::string& f8 = fields.at(8);
    // The size is tested first because size() - 4 would wrap round on a shorter name. The
    // comparison is with lower-case endings only.
    const bool media = f8.size() >= 4 && (f8.compare(f8.size() - 4, 4, ".mid") == 0 ||
                                          f8.compare(f8.size() - 4, 4, ".mp3") == 0);
    // Only the first character is compared, as the table may put words after the digit. The JSON
    // form gives the bare number.
    EXPECT_EQ(record_value(r.out, "media").substr(0, 1), media ? "1" : "0");
  }
  const Outcome missing = host({"find", "no-such-file.mid"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("has field 8 equal to \"no-such-file.mid\""), std::string::npos)
      << missing.err;
}

// Record numbers run from 0 to n - 1, so n is the first one refused. A whole number outside the
// range is a failure with status 1, as is -1, while "12x" is no number at all and is a command
// line mistake with status 2.
TEST_F(CoreHost, ShowRefusesRecordsOutsideTheCatalogue) {
  const std::size_t n = lines_of(read_text(sample("catalogue.txt"))).size();
  Outcome r = host({"show", std::to_string(n)});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("has records 0 to " + std::to_string(n - 1)), std::string::npos) << r.err;
  r = host({"show", "-1"});
  EXPECT_EQ(r.status, 1);
  r = host({"show", "12x"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("RECORD must be a whole number"), std::string::npos) << r.err;
}

// A faulty line does not stop a search: the warning goes to standard error with file and line, the
// status stays 0 and the well-formed records are still found.
TEST_F(CoreHost, SearchOnAFaultyCatalogueWarnsWithFileAndLine) {
  write_text(dir() / "catalogue.txt", song("alpha") + "short\tline\n" + song("beta"));
  const Outcome r = host({"search", "alpha", "--catalogue", "catalogue.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: catalogue.txt:2: 1 TAB-terminated field;"), std::string::npos)
      << r.err;
  EXPECT_EQ(result_count(r), 1) << r.out;
}

// Without --sections, core-host has to find the two sorted runs itself (beta gamma, then alpha)
// and merge them. Each song has "a" as field 6, yet only one row may come back, since a pattern of
// one byte is matched against the start of field 2.
TEST_F(CoreHost, ACatalogueOfItsOwnUsesTheDictionaryBesideIt) {
  write_text(dir() / "catalogue.txt", song("beta") + song("gamma") + song("alpha"));
  write_text(dir() / "dictionary.txt", "alpha;first\nbeta;second\n");
  const Outcome r = host({"search", "a", "--catalogue", "catalogue.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;  // one-byte pattern: field 2 starts with 'a'
  EXPECT_NE(lines[2].find("T alpha"), std::string::npos) << r.out;
  EXPECT_NE(lines[2].find("first"), std::string::npos) << r.out;
  // Record 2 is the third in merged order, though "gamma" stands on the second line of the file.
  // It has no line in the dictionary, and show says so instead of printing an empty value.
  const Outcome s = host({"show", "2", "--catalogue", "catalogue.txt"});
  EXPECT_EQ(record_value(s.out, "field 2"), "gamma");  // merged order: alpha, beta, gamma
  EXPECT_EQ(record_value(s.out, "dictionary"), "- (no entry for field 2)");
}

// ---- errors --------------------------------------------------------------------

TEST_F(CoreHost, LibraryThatCannotBeLoadedIsNamed) {
  // A name with a slash is taken as a path, so a missing file can be reported as such. The second
  // half uses a file that exists but is no library, which must give the loader's failure and not
  // "no such library file".
  Outcome r = host({"search", "love", "--lib", "nowhere/libcore.so.1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("nowhere/libcore.so.1: no such library file"), std::string::npos) << r.err;

  write_text(dir() / "not-a-library.so", "plain text\n");
  r = host({"info", "--lib", "./not-a-library.so"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("./not-a-library.so: cannot be loaded"), std::string::npos) << r.err;
  // Nothing may reach standard output before the library is known to load, or a script would read
  // half an answer.
  EXPECT_TRUE(r.out.empty()) << r.out;
}

// The partial library has 2 of the 66 exports, and the message must list the other 64. The comma
// in the searched texts ends the name; ff15 and ff9 are the ones that must not be listed.
TEST_F(CoreHost, MissingExportsAreNamed) {
  const Outcome r = host({"search", "love", "--lib", PARTIAL_LIBRARY});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing exports ff1, ff2, ff3,"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(", vo4 (64 of 66 not found)"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("ff15,"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("ff9,"), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
}

// ---- where core-host finds the library and the sample ------------------------

// info's entry `name` ("library", "sample"): its value, and the "via" line
// below it that says why.
struct InfoEntry {
  // A path, or a text such as "none found:" when core-host has nothing to name.
  std::string value;
  // Empty when the entry has no "via" line right below it.
  std::string via;
};

InfoEntry info_entry(const std::string& out, const std::string& name) {
  const std::vector<std::string> lines = lines_of(out);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].compare(0, name.size() + 1, name + " ") != 0) continue;
    // shown() gets this one line as its whole input, so it cannot pick up another line of the same
    // name.
    InfoEntry entry{shown(lines[i], name), ""};
    // Only the very next line counts, so one entry never takes the reason of another. Position 5
    // is the blank after "via", and the value starts at the first character from there that is not
    // a blank.
    if (i + 1 < lines.size() && lines[i + 1].compare(0, 6, "  via ") == 0)
      entry.via = lines[i + 1].substr(lines[i + 1].find_first_not_of(' ', 5));
    return entry;
  }
  return {"<" + name + " not shown>", ""};
}

// The path core-host names for the file at `p` (core-host knows itself by its
// real path, with no symbolic link in it).
std::string as_named(const fs::path& p) {
  // Only the folder is resolved, and the last name is kept. If the library's name is itself a link
  // to a file with another name, resolving the whole path would give that other name, and the
  // comparison would fail. The folder must exist, as fs::canonical throws otherwise.
  return (fs::canonical(p.parent_path()) / p.filename()).string();
}

// The built program, run from where the build put it, must find the library in its build tree and
// the sample in the source tree, and give the reason for each.
TEST_F(CoreHost, InfoNamesTheBuildTreesLibraryAndTheSourceSample) {
  const Outcome r = host({"info"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("exports    all 66 resolved"), std::string::npos) << r.out;
  const InfoEntry library = info_entry(r.out, "library");
  EXPECT_EQ(library.value, as_named(CORE_LIBRARY)) << r.out;
  // 16 is the length of the text, so this compares the beginning only; the relative path in the
  // brackets may vary with the build.
  EXPECT_EQ(library.via.compare(0, 16, "the build tree ("), 0) << r.out;
  const InfoEntry sample = info_entry(r.out, "sample");
  EXPECT_EQ(sample.value, as_named(fs::path(SAMPLE_DIR) / "catalogue.txt")) << r.out;
  EXPECT_EQ(sample.via.compare(0, 30, "the source tree of the build ("), 0) << r.out;
}

// A copy of core-host in a tree of its own, laid out as an install lays it out.
class InstalledCopy : public CoreHost {
 protected:
  void SetUp() override {
    // The base fixture goes first, because everything below is built under dir().
    CoreHost::SetUp();
    const fs::path bin = dir() / "tree" / "bin";
    // The constants are paths relative to the folder of the executable. lexically_normal() takes
    // out ".." as text only ("tree/bin/../x" becomes "tree/x"), which works although the folders
    // do not exist yet.
    library_ = (bin / host::kInstalledLibraryDir / host::kLibraryFileName).lexically_normal();
    examples_ = (bin / host::kInstalledExamplesDir).lexically_normal();
    fs::create_directories(bin);
    fs::create_directories(library_.parent_path());
    fs::create_directories(examples_);
    // copy_file takes the file's permissions along, so the copy can be run.
    fs::copy_file(CORE_HOST, bin / "core-host");
    fs::copy_file(CORE_LIBRARY, library_);
    for (const char* name : {"catalogue.txt", "dictionary.txt", "content.key"})
      fs::copy_file(sample(name), examples_ / name);
    copy_ = (bin / "core-host").string();
  }
  // Runs the copied program, while host() still runs the built one.
  Outcome copy(const std::vector<std::string>& args) { return run_program(copy_.c_str(), args); }

  // Set in SetUp, and already free of "..", so the tests can compare them with what info prints by
  // way of as_named().
  fs::path library_, examples_;
  std::string copy_;
};

// The copy was taken from a build tree that still exists, so this shows that the install layout
// round the executable is what counts, not where it was built.
TEST_F(InstalledCopy, UsesTheLibraryAndSampleOfItsOwnTree) {
  const Outcome r = copy({"info"});
  ASSERT_EQ(r.status, 0) << r.err;
  const InfoEntry library = info_entry(r.out, "library");
  EXPECT_EQ(library.value, as_named(library_)) << r.out;
  EXPECT_EQ(library.via, std::string("the install layout (") +
                             (fs::path(host::kInstalledLibraryDir) / host::kLibraryFileName)
                                 .lexically_normal()
                                 .generic_string() +
                             " from the executable)")
      << r.out;
  const InfoEntry sample = info_entry(r.out, "sample");
  EXPECT_EQ(sample.value, as_named(examples_ / "catalogue.txt")) << r.out;
  EXPECT_EQ(sample.via.compare(0, 20, "the install layout ("), 0) << r.out;

  // The sample found is the one searched; the installed library runs it.
  fs::remove(examples_ / "catalogue.txt");
  // The new catalogue holds a single song that contains "love", while the full sample has far more
  // hits. A count of 1 therefore shows that search read this very file.
  write_text(examples_ / "catalogue.txt", song("only love"));
  const Outcome search = copy({"search", "love"});
  ASSERT_EQ(search.status, 0) << search.err;
  EXPECT_EQ(result_count(search), 1) << search.out;
}

// The option decides alone. When the library it names is unusable, the command fails; it does not
// fall back to the good library in its own tree.
TEST_F(InstalledCopy, LibOptionWinsOverTheTreesLibrary) {
  const Outcome r = copy({"info", "--lib", CORE_LIBRARY});
  ASSERT_EQ(r.status, 0) << r.err;
  const InfoEntry library = info_entry(r.out, "library");
  EXPECT_EQ(library.value, as_named(CORE_LIBRARY)) << r.out;
  EXPECT_EQ(library.via, "--lib") << r.out;

  const Outcome partial = copy({"info", "--lib", PARTIAL_LIBRARY});
  EXPECT_EQ(partial.status, 1);
  EXPECT_NE(partial.err.find("missing exports"), std::string::npos) << partial.err;
}

// Whether the system's loader finds a Core library by its name, as core-host
// asks it last.
bool installed_system_wide() {
  // A name without a slash makes dlopen search the system's library paths. RTLD_NOW resolves every
  // symbol at once, so a library that could not be used in full counts as not found. RTLD_LOCAL
  // keeps its symbols away from the rest of the test program.
  void* handle = dlopen(host::kLibraryFileName, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return false;
  // Only the answer was wanted, so the handle is given back.
  dlclose(handle);
  return true;
}

// What core-host says when it finds no library of its own: each place it
// looked, then the system loader's answer.
void expect_no_library_found(const Outcome& r) {
  // Checks the order of the search by its traces: install layout, build tree, then the system's
  // loader, each with its reason. These are EXPECTs in a plain function, so the calling test goes
  // on after a failure here.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no Core library found:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("(install layout): no such file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("(build tree): not looked at; core-host is not in its build tree"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(std::string(host::kLibraryFileName) + " (the system's loader): "),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
}

// A copy in a folder of its own has neither an install layout nor a build tree round it. It must
// not know the build's paths: they may appear neither in its output nor in its errors.
TEST_F(CoreHost, ALoneCopyNeverReachesTheBuildTree) {
  fs::create_directory(dir() / "alone");
  const fs::path lone = dir() / "alone" / "core-host";
  fs::copy_file(CORE_HOST, lone);
  const Outcome r = run_program(lone.c_str(), {"info"});
  const std::string built = as_named(CORE_LIBRARY);
  EXPECT_EQ(r.out.find(built), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find(built), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find(SAMPLE_DIR), std::string::npos) << r.out;
  // Last, core-host asks the system's loader for the library by name.
  if (installed_system_wide()) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(info_entry(r.out, "library").via,
              std::string("the system's loader (") + host::kLibraryFileName + ")")
        << r.out;
  } else {
    expect_no_library_found(r);
  }

  // With --lib it runs, and says that it has no sample.
  const Outcome given = run_program(lone.c_str(), {"info", "--lib", CORE_LIBRARY});
  // A missing sample is no failure for info: the status is 0, and the places tried are listed in
  // the entry.
  ASSERT_EQ(given.status, 0) << given.err;
  EXPECT_EQ(info_entry(given.out, "sample").value, "none found:") << given.out;
  EXPECT_NE(given.out.find("/share/core/examples/catalogue.txt (install layout): no such file"),
            std::string::npos)
      << given.out;
}

// A copy of core-host with a library and a sample where the build tree's lie
// from the built core-host: they are the build tree's only where the build
// tree's CMakeCache.txt lies from it too.
TEST_F(CoreHost, BuildTreePlacesCountOnlyInsideABuildTree) {
  // Deep enough that each of those places is inside the test's directory.
  std::size_t depth = 0;
  for (const char* rel : {host::kBuildTreeRoot, host::kBuildLibraryPath, host::kBuildExamplesDir}) {
    const fs::path p(rel);
    depth = std::max(depth, static_cast<std::size_t>(std::count(p.begin(), p.end(), "..")));
  }
  fs::path bin = dir() / "tree";
  for (std::size_t i = 0; i < depth; ++i) bin /= "d" + std::to_string(i);
  // The same relative paths that core-host uses are applied to the copy's folder, so each file
  // lies exactly where the program would look for it.
  const fs::path library = (bin / host::kBuildLibraryPath).lexically_normal();
  const fs::path examples = (bin / host::kBuildExamplesDir).lexically_normal();
  const fs::path cache = (bin / host::kBuildTreeRoot / "CMakeCache.txt").lexically_normal();
  fs::create_directories(bin);
  fs::create_directories(library.parent_path());
  fs::create_directories(examples);
  fs::copy_file(CORE_HOST, bin / "core-host");
  fs::copy_file(CORE_LIBRARY, library);
  fs::copy_file(sample("catalogue.txt"), examples / "catalogue.txt");
  const std::string copy = (bin / "core-host").string();

  // First run, without CMakeCache.txt: library and sample lie in the right places and must still
  // be passed over.
  Outcome r = run_program(copy.c_str(), {"info"});
  EXPECT_EQ(r.out.find(as_named(library)), std::string::npos) << r.out;
  if (!installed_system_wide()) expect_no_library_found(r);
  // With --lib the command gets past the library, so that its answer about the sample can be seen.
  r = run_program(copy.c_str(), {"info", "--lib", CORE_LIBRARY});
  EXPECT_EQ(info_entry(r.out, "sample").value, "none found:") << r.out;

  // An empty file is enough, since its presence is what counts. Nothing else changes between the
  // runs, so the different result comes from this file alone.
  write_text(cache, "");
  r = run_program(copy.c_str(), {"info"});
  ASSERT_EQ(r.status, 0) << r.err;
  const InfoEntry found = info_entry(r.out, "library");
  EXPECT_EQ(found.value, as_named(library)) << r.out;
  EXPECT_EQ(found.via.compare(0, 16, "the build tree ("), 0) << r.out;
  const InfoEntry sample = info_entry(r.out, "sample");
  EXPECT_EQ(sample.value, as_named(examples / "catalogue.txt")) << r.out;
  EXPECT_EQ(sample.via.compare(0, 30, "the source tree of the build ("), 0) << r.out;
}

// A mistake on the command line ends with status 2, apart from status 1 for work that failed.
// Hardly any file named in the table exists, so a command that tried to read its input before it
// had judged its options would end with 1 and fail here.
TEST_F(CoreHost, CommandLineMistakesExitWithTwo) {
  struct Case {
    std::vector<std::string> args;
    // A part of the message is enough; the texts often stop before the usage line that follows.
    const char* message;
  };
  // The rows go in groups: unknown commands with and without a near match (letters swapped, other
  // case, a beginning such as "sec"), too few and too many arguments, options unknown or not taken
  // by that command, values missing or out of range, two outputs with one name, and empty file
  // names. The large --limit has 20 digits and does not fit in 64 bits.
  const std::vector<Case> cases = {
      {{}, "usage: core-host [--lib PATH] [--format FORMAT] COMMAND"},
      // Nothing close to it: no guess.
      {{"frobnicate"}, "unknown command 'frobnicate'; 'core-host --help' lists them"},
      {{"serch", "love"}, "unknown command 'serch'; did you mean 'search'?"},
      {{"fxi", "catalogue.txt"}, "did you mean 'fix'?"},
      {{"Show", "1"}, "did you mean 'show'?"},
      {{"sec", "catalogue.txt"}, "did you mean 'sections'?"},
      {{"-x"}, "unknown option -x before the command"},
      {{"search"}, "usage: core-host search PATTERN"},
      {{"search", "love", "extra"},
       "search takes 1 argument: 'extra' is one too many; usage: core-host search PATTERN"},
      {{"search", "a", "b", "c"}, "search takes 1 argument: 'b' and 'c' are 2 too many;"},
      {{"info", "x"}, "info takes no argument: 'x' is one too many;"},
      {{"search", "love", "--colour", "red"}, "search: unknown option --colour"},
      // An option is judged by its name before anything is taken as its value.
      {{"search", "love", "--bogus"}, "search: unknown option --bogus;"},
      {{"search", "--bogus", "love"}, "search: unknown option --bogus;"},
      {{"search", "love", "--limit=3", "--bogus=1"}, "search: unknown option --bogus;"},
      {{"--bogus", "search", "love"}, "unknown option --bogus before the command"},
      {{"check", "catalogue.txt", "--lib"}, "check takes no option --lib;"},
      {{"--lib", "x", "check", "catalogue.txt"}, "check takes no option --lib;"},
      {{"sections", "catalogue.txt", "--format", "xml"}, "--format takes table, tsv or json, not 'xml'"},
      {{"search", "love", "--format"}, "--format needs a value"},
      {{"search", "love", "--limit"}, "--limit needs a value"},
      {{"search", "love", "--limit", "-1"}, "--limit must be 0 (all) or more"},
      {{"search", "love", "--sections", "1,-2"}, "a section length must be 0 to"},
      {{"scramble", "in", "out"}, "scramble needs --key-file K"},
      {{"blob", "put", "c", "f"}, "blob files are a and b, not 'c'"},
      {{"blob", "take", "a", "f"}, "blob takes put or get, not 'take'"},
      {{"help", "nothing"}, "unknown command 'nothing'"},
      {{"help", "serch"}, "unknown command 'serch'; did you mean 'search'?"},
      // An option named as the user typed it.
      {{"search", "-x", "love"}, "search: unknown option -x;"},
      {{"search", "-q", "love"}, "search: unknown option -q;"},
      {{"fix", "c.txt", "-o"}, "-o needs a value"},
      {{"search", "love", "--limit", "99999999999999999999"},
       "--limit is too large: '99999999999999999999'"},
      {{"fix", "c.txt", "-o", "f.txt", "--dictionary", "d.txt", "--dictionary-output", "f.txt"},
       "-o and --dictionary-output name one file, f.txt; the two copies need two files"},
      {{"fix", "c.txt", "--output", "f.txt", "--dictionary", "d.txt", "--dictionary-output",
        "f.txt"},
       "--output and --dictionary-output name one file"},
      {{"fix", "c.txt", "--output="}, "--output needs a file name, not ''"},
      {{"fix", "c.txt", "--output", "-"}, "fix writes files only: --output - (standard output)"},
      // An empty name is no file, as an input or an option's file.
      {{"scramble", "--key-file", sample("content.key"), "", "x"},
       "an input needs a file name, not ''"},
      {{"scramble", "--key-file", "", "in", "x"}, "--key-file needs a file name, not ''"},
      {{"check", ""}, "an input needs a file name, not ''"},
      {{"search", "love", "--catalogue="}, "--catalogue needs a file name, not ''"},
      {{"blob", "put", "a", ""}, "an input needs a file name, not ''"},
  };
  for (const Case& c : cases) {
    // The joined arguments label the row, since the rows have no name of their own.
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const Outcome r = host(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// Everything after "--" is an argument, even if it starts with a dash. Without it, "--sorted.txt"
// would be read as an option.
TEST_F(CoreHost, DoubleDashEndsTheOptions) {
  write_text(dir() / "--sorted.txt", kThree);
  const Outcome r = host({"sections", "--", "--sorted.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "3\n");
  // After --, -h is a file's name, not a request for help.
  const Outcome h = host({"sections", "--", "-h"});
  EXPECT_EQ(h.status, 1);
  EXPECT_NE(h.err.find("-h: no such file"), std::string::npos) << h.err;
}

// Each command must be listed in the general help, have its own help, and give the same text by
// all the ways of asking. A command added to the program has to be added to this list as well.
TEST_F(CoreHost, EveryCommandHasHelp) {
  const Outcome overview = host({"--help"});
  ASSERT_EQ(overview.status, 0);
  for (const char* command :
       {"search", "show", "find", "check", "sections", "scramble", "unscramble", "blob", "info"}) {
    SCOPED_TRACE(command);
    EXPECT_NE(overview.out.find(std::string("\n  ") + command), std::string::npos);
    const Outcome r = host({command, "--help"});
    EXPECT_EQ(r.status, 0);
    // Asked for before the command, and by help COMMAND, the same help.
    for (const char* asking : {"--help", "-h", "help"})
      EXPECT_EQ(host({asking, command}).out, r.out) << asking;
    // 17 is the length of "usage: core-host ", so together with the command's name this compares
    // the beginning of the text.
    EXPECT_EQ(r.out.compare(0, 17 + std::string(command).size(),
                            std::string("usage: core-host ") + command),
              0)
        << r.out;
    EXPECT_GT(lines_of(r.out).size(), 3u);
  }
}

// ---- scramble, unscramble, blob ------------------------------------------------

TEST_F(CoreHost, ScrambleAndUnscrambleRoundTrip) {
  // 37 is odd, so i * 37 modulo 256 takes every byte value once in 256 steps. The data thus
  // contains zero bytes, TABs and line ends, which a text-based way of reading or writing would
  // damage.
  std::string data;
  for (int i = 0; i < 1000; ++i) data += static_cast<char>((i * 37) & 0xff);
  write_text(dir() / "plain.bin", data);
  // A key file under another name than the library's own.
  write_text(dir() / "my.key", read_text(sample("content.key")));
  // The loop includes an empty file and one of a single byte. Scrambling must keep the length for
  // each size.
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{13}, data.size()}) {
    SCOPED_TRACE(n);
    write_text(dir() / "plain.bin", data.substr(0, n));
    Outcome r = host({"scramble", "--key-file", "my.key", "plain.bin", "scrambled.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string scrambled = read_text(dir() / "scrambled.bin");
    EXPECT_EQ(scrambled.size(), n);
    // An empty file cannot change, and a very short one might come out the same by chance, so the
    // difference is asked for only when there are more than 16 bytes.
    if (n > 16) {
      EXPECT_NE(scrambled, data.substr(0, n));
    }
    r = host({"unscramble", "--key-file", "my.key", "scrambled.bin", "back.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_text(dir() / "back.bin") == data.substr(0, n));
  }
}

// A command stopped by a signal removes its private temporary folder, with
// the copies of the catalogue, dictionary and content key in it, and still
// ends by that signal: here SIGPIPE, from an output pipe that nobody reads
// (as '| head -1' leaves it), while the folder is there.
TEST_F(CoreHost, AStoppedCommandLeavesNoTemporaryFolder) {
  // Temporary folders go into this directory, where the test can see whether one is left behind.
  fs::create_directory(dir() / "tmp");
  write_text(dir() / "large.bin", std::string(1 << 20, 'x'));
  // Three ways to write a lot to standard output: the table, the JSON form, and raw data of 1 MiB.
  // An empty pattern with limit 0 lists every record.
  const std::vector<std::vector<std::string>> cases = {
      {"search", "", "--limit", "0"},
      {"search", "", "--limit", "0", "--format", "json"},
      {"unscramble", "--key-file", sample("content.key"), "large.bin", "-"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args.front() + " " + args.back());
    Streams streams;
    const std::string tmp = (dir() / "tmp").string();
    // Runs in the child between its start and core-host's own code. The path is captured by value,
    // so the hook does not depend on a local variable of the loop.
    streams.in_child = [tmp] {
      int ends[2];
      // _exit leaves at once, without running the exit handlers or flushing the buffers that the
      // child took over from the test program.
      if (pipe(ends) != 0 || dup2(ends[1], 1) < 0) _exit(126);
      // The read end has to be closed here too: as long as any process holds it, the pipe has a
      // reader and no SIGPIPE comes. The write end lives on as descriptor 1.
      close(ends[0]);
      close(ends[1]);
      // An ignored signal stays ignored across exec, so the default is set again; otherwise the
      // write would just fail with an error and the signal would not end the program.
      signal(SIGPIPE, SIG_DFL);
      setenv("TMPDIR", tmp.c_str(), 1);
    };
    const Outcome r = host(args, streams);
    // Ending by the signal, not with a status of its own, is what tells a shell that the command
    // was stopped.
    EXPECT_EQ(r.signal, SIGPIPE) << r.status << r.err;
    // The text behind << is evaluated only on failure, so the iterator is read only when the
    // folder has an entry to name.
    EXPECT_TRUE(fs::is_empty(dir() / "tmp"))
        << fs::directory_iterator(dir() / "tmp")->path().filename();
  }
}

// show and find take fields 1, 3, 5, 7 and 10 from the library's export
// list: one the library could not write (here a file size limit lets the
// catalogue's copy through but not the longer list) is a failure, never
// fields shown as missing.
TEST_F(CoreHost, AnExportListNotWrittenIsAFailure) {
  // The first record has "a.mid" as field 8 and nothing else; the other 999 lines are 11 TABs and
  // a line end. That makes 17 + 999 * 12 = 12005 bytes for 1000 records.
  std::string catalogue = record({"", "", "", "", "", "", "", "", "a.mid", "", ""});
  for (int i = 1; i < 1000; ++i) catalogue += std::string(11, '\t') + "\n";
  write_text(dir() / "catalogue.txt", catalogue);
  // Holds the test to its plan: the copy of the catalogue has to fit under the limit of 13000
  // bytes set below, or the run would fail earlier and for another reason.
  ASSERT_LT(catalogue.size(), 13000u);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"show", "5"}, {"find", "a.mid"}}) {
    SCOPED_TRACE(args.front());
    std::vector<std::string> all = args;
    all.insert(all.end(), {"--catalogue", "catalogue.txt"});
    Streams streams;
    streams.in_child = [] {
      // By default a write past the limit ends the process by SIGXFSZ. Ignored, which lasts across
      // exec, the write fails with an error instead, and that is the case to be tested.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{13000, 13000};
      setrlimit(RLIMIT_FSIZE, &limit);
    };
    const Outcome r = host(all, streams);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.err.find("the library's export list was not written"), std::string::npos) << r.err;
    // Without the limit the same command shows every field.
    EXPECT_EQ(host(all).status, 0);
  }
}

// A named output that cannot be written whole (a file size limit far below
// its size) is not written at all: the file there keeps its bytes, and no
// temporary file is left beside it.
TEST_F(CoreHost, AFailedWriteLeavesNoHalfOutput) {
  // 20000 bytes against a limit of 4096, so the output cannot be written whole.
  write_text(dir() / "plain.bin", std::string(20000, 'x'));
  write_text(dir() / "my.key", read_text(sample("content.key")));
  for (const char* command : {"scramble", "unscramble"}) {
    SCOPED_TRACE(command);
    // Written anew for each command, so both start from the same old file.
    write_text(dir() / "out.bin", "an older copy\n");
    Streams streams;
    streams.in_child = [] {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{4096, 4096};
      setrlimit(RLIMIT_FSIZE, &limit);
    };
    const Outcome r = host({command, "--key-file", "my.key", "plain.bin", "out.bin"}, streams);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.err.find("out.bin: cannot be written"), std::string::npos) << r.err;
    EXPECT_EQ(read_text(dir() / "out.bin"), "an older copy\n");
    // The exact set of names is compared, so any extra file left in the directory fails the test,
    // whatever it is called.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir())) names.insert(entry.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"my.key", "out.bin", "plain.bin"}));
  }
}

TEST_F(CoreHost, ScrambleRefusesAKeyTheLibraryWouldNotUse) {
  write_text(dir() / "plain.bin", "some bytes to scramble");
  // One byte too short, one byte too long, and empty: the two lengths next to the allowed range of
  // 8 to 16, and no key at all.
  for (const char* key : {"1234567", "12345678901234567", ""}) {
    SCOPED_TRACE(key);
    write_text(dir() / "bad.key", key);
    for (const char* command : {"scramble", "unscramble"}) {
      const Outcome r = host({command, "--key-file", "bad.key", "plain.bin", "out.bin"});
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("bad.key:1: the key (the first line) is"), std::string::npos) << r.err;
      // The key must be judged before the output is created, or a refused run would leave an empty
      // out.bin.
      EXPECT_FALSE(fs::exists(dir() / "out.bin"));
    }
  }
  const Outcome r = host({"scramble", "--key-file", "none.key", "plain.bin", "out.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("none.key: no such file"), std::string::npos) << r.err;
}

TEST_F(CoreHost, BlobPutThenGetGivesTheBytesBack) {
  // Each size is stored over the one before, so a blob that shrinks or grows from run to run must
  // also come back exactly.
  for (const char* which : {"a", "b"}) {
    for (std::size_t n : {std::size_t{0}, std::size_t{3}, std::size_t{1000}}) {
      SCOPED_TRACE(std::string(which) + " " + std::to_string(n));
      std::string data;
      // 11 is odd, so the 1000 bytes contain all 256 values, zero bytes and line ends among them.
      for (std::size_t i = 0; i < n; ++i) data += static_cast<char>((i * 11 + 5) & 0xff);
      write_text(dir() / "in.bin", data);
      Outcome r = host({"blob", "put", which, "in.bin"});
      ASSERT_EQ(r.status, 0) << r.err;
      r = host({"blob", "get", which, "out.bin"});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(read_text(dir() / "out.bin") == data);
    }
  }
  // Two blob files, one per letter, both in the working directory.
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir()))
    files += entry.path().filename() != "in.bin" && entry.path().filename() != "out.bin";
  EXPECT_EQ(files, 2u);
}

// Stops a child at the first event `mask` on `file` (the watch is made
// before the child starts), runs `meanwhile`, and lets the child go on: what
// a sync tool or an editor saving can do at the worst moment.
class StopAt {
 public:
  // IN_CLOEXEC keeps the descriptor out of the programs that the test starts.
  StopAt(const fs::path& file, std::uint32_t mask) : fd_(inotify_init1(IN_CLOEXEC)) {
    // Events are queued from this moment, so one that happens before anybody polls is not lost.
    // The watch follows the file itself and not its name: after a rename over that name it still
    // refers to the old file.
    watching_ = fd_ >= 0 && inotify_add_watch(fd_, file.c_str(), mask) >= 0;
  }
  ~StopAt() {
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same descriptor twice, and the function made by then() refers to this
  // very object.
  StopAt(const StopAt&) = delete;
  StopAt& operator=(const StopAt&) = delete;

  // The Streams::while_running of the run.
  std::function<void(int)> then(std::function<void()> meanwhile) {
    // The function keeps a pointer to this object, so the StopAt must live until the run is over.
    // It acts once: the event is waited for but not read from the queue.
    return [this, meanwhile](int pid) {
      pollfd event{fd_, POLLIN, 0};
      // Waits up to 30 seconds. If no event comes, the child is left alone and stopped stays
      // false.
      if (!watching_ || poll(&event, 1, 30000) != 1) return;
      kill(pid, SIGSTOP);
      int status = 0;
      // kill only sends the signal. Waiting with WUNTRACED makes sure that the child really stands
      // still before the file is changed; the call also returns when the child has ended, which
      // WIFSTOPPED tells apart.
      waitpid(pid, &status, WUNTRACED);
      stopped = WIFSTOPPED(status);
      if (!stopped) return;  // it had ended already
      meanwhile();
      // Without this the child would stay stopped, and the run would not end.
      kill(pid, SIGCONT);
    };
  }
  // Read by the caller after the run: only when it is true did meanwhile run at the chosen moment.
  bool stopped = false;

 private:
  int fd_;
  bool watching_ = false;
};

// A file replaced by a new one under the same name.
void replace_file(const fs::path& file, const std::string& bytes) {
  // Written under another name first and then renamed, so the name refers to either the whole old
  // file or the whole new one. A process that has the old file open goes on reading its old bytes.
  const fs::path next = file.string() + ".next";
  write_text(next, bytes);
  fs::rename(next, file);
}

// core-host sizes its buffers by its own read of a file, and the library has
// no capacity argument: the library must read exactly those bytes. Here the
// catalogue, the dictionary and a blob file are each replaced by one with a
// far longer field, value or blob right after core-host looked at them;
// what the library hands out is wholly what core-host read, never more than
// its buffers hold.
TEST_F(CoreHost, AFileReplacedWhileInUseCannotOverflowTheBuffers) {
  // Runs core-host with `args`, stopped at the first event `mask` on `file`
  // while `meanwhile` runs. A child that ended before the stop reached it (a
  // busy machine) is run again, up to a limit; no run stopped is a failure.
  const auto run_stopped_at = [this](const fs::path& file, std::uint32_t mask,
                                     const std::function<void()>& meanwhile,
                                     const std::vector<std::string>& args) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      // A new object for each attempt, so no event of an earlier run is left in the queue. While
      // no stop was reached, meanwhile has not run and the file is still the original.
      StopAt stop(file, mask);
      Streams streams;
      streams.while_running = stop.then(meanwhile);
      const Outcome r = host(args, streams);
      if (stop.stopped) return r;
    }
    // Reported as a failure, because a test that never reached the critical moment has shown
    // nothing.
    ADD_FAILURE() << "core-host was never stopped at the event on " << file;
    return Outcome{};
  };
  // Enough lines that core-host is stopped while it still works on them.
  std::string catalogue, dictionary;
  // All numbers have six digits, so byte order and number order agree. The catalogue is one sorted
  // run, and "k100000" is record 0, the one that show is asked for below.
  for (int i = 100000; i < 200000; ++i) {
    catalogue += song("k" + std::to_string(i));
    dictionary += "k" + std::to_string(i) + ";v\n";
  }
  write_text(dir() / "catalogue.txt", catalogue);
  write_text(dir() / "dictionary.txt", dictionary);
  // 1 MiB, against a field of nine characters and a value of one.
  const std::string longer = std::string(1 << 20, 'x');
  // Only used to find the first TAB, which ends field 0 of the first line.
  const std::string first = song("k100000");
  struct Case {
    const char* file;  // replaced once core-host has read it
    std::string with;
  };
  // Each replacement changes the first line alone. The catalogue keeps everything from its first
  // TAB on and gets a long field 0; the dictionary keeps everything from its first line end on and
  // gets a long value for "k100000".
  const std::vector<Case> cases = {
      {"catalogue.txt", "T " + longer + catalogue.substr(first.find('\t'))},
      {"dictionary.txt", "k100000;" + longer + dictionary.substr(dictionary.find('\n'))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string before = read_text(dir() / c.file);
    // IN_CLOSE_NOWRITE comes when a file that was open for reading is closed, so core-host has
    // just finished its own read and sized its buffers by it.
    const Outcome r = run_stopped_at(dir() / c.file, IN_CLOSE_NOWRITE, [&] {
      replace_file(dir() / c.file, c.with);
    }, {"show", "0", "--format", "tsv", "--catalogue", "catalogue.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The values must be those from before the replacement. Only 300 characters are shown on
    // failure, since the output could contain the long value.
    EXPECT_NE(r.out.find("field_0\tff2\tT k100000\n"), std::string::npos) << r.out.substr(0, 300);
    EXPECT_NE(r.out.find("dictionary\tff36\tv\n"), std::string::npos) << r.out.substr(0, 300);
    // Put back, so the next row runs with one changed file and not with two.
    replace_file(dir() / c.file, before);
  }

  // blob get sizes its buffer by the blob file; here the file is replaced
  // while core-host loads the library (a copy of it, watched alone).
  fs::copy_file(CORE_LIBRARY, dir() / "core-copy.so");
  write_text(dir() / "small.bin", "abc");
  write_text(dir() / "large.bin", longer);
  // The large blob is stored first only to get the bytes of a valid blob file of that size. Then
  // the small one takes its place, and the saved bytes serve as the replacement.
  ASSERT_EQ(host({"blob", "put", "a", "large.bin"}).status, 0);
  const std::string large_blob = read_text(dir() / host::kBlobAName);
  ASSERT_EQ(host({"blob", "put", "a", "small.bin"}).status, 0);
  // The stop comes when the copied library is opened. Other processes may open the library itself,
  // but nobody else knows the copy, so the event belongs to this run.
  const Outcome r = run_stopped_at(dir() / "core-copy.so", IN_OPEN, [&] {
    replace_file(dir() / host::kBlobAName, large_blob);
  }, {"blob", "get", "a", "out.bin", "--lib", "./core-copy.so"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Whichever file core-host read, it reads it whole, and the library reads that.
  const std::string out = read_text(dir() / "out.bin");
  // Either the small or the large blob is right, as both are whole files. A mixture or a cut would
  // match neither.
  EXPECT_TRUE(out == longer || out == "abc") << out.size() << " bytes";
}

// The library's blob writers report nothing: blob put reads back what landed
// and fails when it is not the blob given. Here blob file a is read-only and
// core-host runs as a user who may not write it (nobody, when the test runs
// as root); the old blob, of the same size, stays.
TEST_F(CoreHost, BlobPutFailsWhenTheBlobDidNotLand) {
  // Both texts have five bytes, so a comparison of sizes alone would not notice that the old blob
  // is still there.
  write_text(dir() / "old.bin", "hello");
  write_text(dir() / "new.bin", "world");
  ASSERT_EQ(host({"blob", "put", "a", "old.bin"}).status, 0);
  fs::permissions(dir() / host::kBlobAName, fs::perms(0444));
  std::function<void()> as_other_user;
  // Root may write to a read-only file, so the failure can only be had by giving up that right in
  // the child.
  if (geteuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody to run core-host as";
    // Copied out here, because getpwnam returns a pointer to storage that a later call may
    // overwrite.
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    // The other user must be able to enter the directory and read the new file, but gets no right
    // to write in the directory, so the blob file cannot be replaced there either.
    fs::permissions(dir(), fs::perms(0755));
    fs::permissions(dir() / "new.bin", fs::perms(0644));
    as_other_user = [uid, gid] {
      // The order matters: after setuid the process no longer has the right to change its groups.
      // Status 126 marks a child that could not switch users.
      if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(126);
    };
  }
  // When the test does not run as root, as_other_user is empty and the read-only mode alone makes
  // the write fail.
  const Outcome r = host({"blob", "put", "a", "new.bin"}, {"", "", {}, as_other_user});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find(std::string(host::kBlobAName) +
                       ": blob file a not stored: it cannot be written: Permission denied"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
  // The old blob must still be readable and unchanged after the failed put.
  ASSERT_EQ(host({"blob", "get", "a", "out.bin"}).status, 0);
  EXPECT_EQ(read_text(dir() / "out.bin"), "hello");
}

// A blob file that is there but no regular file is refused before the
// library is loaded (here one that lacks its exports): nothing is stored.
TEST_F(CoreHost, BlobPutRefusesABlobFileThatIsNoFile) {
  write_text(dir() / "new.bin", "world");
  // Opening a FIFO for writing waits for a reader, so a put that did not look at the file's type
  // first would hang here.
  ASSERT_EQ(mkfifo((dir() / host::kBlobAName).c_str(), 0644), 0);
  fs::create_directory(dir() / host::kBlobBName);
  for (const auto& [which, kind] : {std::pair{"a", "is a FIFO"}, {"b", "is a directory"}}) {
    SCOPED_TRACE(which);
    // The partial library would bring up "missing exports" as soon as it was loaded. Getting the
    // message about the blob file instead shows which check comes first.
    const Outcome r = host({"blob", "put", which, "new.bin", "--lib", PARTIAL_LIBRARY});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.err.find(std::string(kind) + ", so not blob file " + which + "; nothing stored"),
              std::string::npos)
        << r.err;
  }
  EXPECT_EQ(fs::status(dir() / host::kBlobAName).type(), fs::file_type::fifo);
}

// The blob file itself, by its name or a link, is never an output of get.
TEST_F(CoreHost, BlobGetNeverWritesOverTheBlobFile) {
  write_text(dir() / "plain.bin", "hello, blob");
  ASSERT_EQ(host({"blob", "put", "a", "plain.bin"}).status, 0);
  const std::string stored = read_text(dir() / host::kBlobAName);
  // A hard link shares nothing with the blob file but the file itself, so comparing paths would
  // not find it; core-host has to compare the identity of the files.
  fs::create_hard_link(dir() / host::kBlobAName, dir() / "hard.bin");
  fs::create_symlink(std::string(host::kBlobAName), dir() / "soft.bin");
  const std::string name(host::kBlobAName);
  // Four ways to name the same file: its name, the name with "./", a hard link and a symbolic
  // link. Each is refused with status 2, and the bytes are compared after each attempt.
  for (const std::string& output : {name, "./" + name, std::string("hard.bin"),
                                    std::string("soft.bin")}) {
    SCOPED_TRACE(output);
    const Outcome r = host({"blob", "get", "a", output});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("never writes over blob file a"), std::string::npos) << r.err;
    EXPECT_TRUE(read_text(dir() / host::kBlobAName) == stored);
  }
  // Standard output appended to the blob file (a shell's >>) is that file too.
  Streams streams;
  const std::string blob = (dir() / host::kBlobAName).string();
  streams.in_child = [blob] {
    // Opened without O_TRUNC and O_CREAT, so the open itself leaves the blob as it is, and a
    // changed file could only come from core-host.
    const int fd = open(blob.c_str(), O_WRONLY | O_APPEND);
    if (fd >= 0) dup2(fd, 1);
  };
  const Outcome r = host({"blob", "get", "a", "-"}, streams);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("never writes over blob file a"), std::string::npos) << r.err;
  EXPECT_TRUE(read_text(dir() / host::kBlobAName) == stored);
}

// A get that has nothing to read must fail before it creates the output file.
TEST_F(CoreHost, BlobGetWithoutABlobFileFails) {
  const Outcome r = host({"blob", "get", "a", "out.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no blob file a in this directory"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir() / "out.bin"));
}

// ---- the command line, reading and writing, wording ---------------------------

TEST_F(CoreHost, GlobalOptionsStandBeforeOrAfterTheCommand) {
  const std::string lib = CORE_LIBRARY;
  // Before the command, after it, joined by "=", and together with a second global option: all
  // must have the same effect.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--lib", lib, "info"}, {"info", "--lib", lib},
        {"--lib=" + lib, "info"}, {"--format", "table", "--lib", lib, "info"}}) {
    SCOPED_TRACE(args.front());
    const Outcome r = host(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(info_entry(r.out, "library").value, as_named(CORE_LIBRARY)) << r.out;
    EXPECT_EQ(info_entry(r.out, "library").via, "--lib") << r.out;
  }
  // Each command's help names a global option exactly when the command takes it.
  const Outcome overview = host({"--help"});
  // 67 is the length of the usage line in the next argument; the two have to change together.
  EXPECT_EQ(overview.out.compare(0, 67,
                                 "usage: core-host [--lib PATH] [--format FORMAT] COMMAND [ARGUMENTS]"),
            0)
      << overview.out;
  write_text(dir() / "catalogue.txt", kThree);
  struct Use {
    const char* command;
    std::vector<std::string> args;
  };
  // Each entry is a command line that succeeds as it stands, so a status of 2 below can only come
  // from the option added to it.
  const std::vector<Use> uses = {{"search", {"search", "beta", "--catalogue", "catalogue.txt"}},
                                 {"show", {"show", "0", "--catalogue", "catalogue.txt"}},
                                 {"find", {"find", "beta.mid", "--catalogue", "catalogue.txt"}},
                                 {"check", {"check", "catalogue.txt"}},
                                 {"sections", {"sections", "catalogue.txt"}},
                                 {"info", {"info"}}};
  for (const Use& use : uses) {
    for (const auto& [option, value] : {std::pair<std::string, std::string>{"lib", lib},
                                        {"format", "tsv"}}) {
      SCOPED_TRACE(std::string(use.command) + " --" + option);
      // The help text decides what is expected: an option listed there must work, and one not
      // listed must be refused. Giving a command a new global option without adding it to the help
      // fails here.
      const bool helped = host({use.command, "--help"}).out.find("  --" + option + " ") !=
                          std::string::npos;
      std::vector<std::string> args = use.args;
      args.insert(args.end(), {"--" + option, value});
      const Outcome r = host(args);
      EXPECT_EQ(r.status, helped ? 0 : 2) << r.err;
      if (!helped) {
        EXPECT_NE(r.err.find(std::string(use.command) + " takes no option --" + option),
                  std::string::npos)
            << r.err;
      }
    }
  }
}

TEST_F(CoreHost, WarningNamesTheCheckThatListsTheSameProblems) {
  // Sorted runs 2,3; with --sections 3,2 each section is out of order.
  write_text(dir() / "catalogue.txt",
             song("alpha") + song("gamma") + song("beta") + song("delta") + song("able"));
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"search", "alpha"}, {"show", "0"}}) {
    SCOPED_TRACE(command.front());
    std::vector<std::string> args = command;
    args.insert(args.end(), {"--catalogue", "catalogue.txt", "--sections", "3,2"});
    const Outcome r = host(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The warning quotes a command that the user can run. The test cuts it out of the message and
    // runs it, so the hint has to stay a working command line with the same options.
    const std::size_t open = r.err.find("'core-host check ");
    const std::size_t close = r.err.find("' lists ", open);
    // One check covers both searches: if the first text is missing, the second search starts at
    // npos and finds nothing either.
    ASSERT_NE(close, std::string::npos) << r.err;
    // 11 is the length of the opening quote and "core-host ", so the words start with "check".
    // Below, 8 is the length of "' lists ", after which the count stands.
    std::istringstream hint(r.err.substr(open + 11, close - open - 11));
    std::vector<std::string> words;
    // Split at blanks, which is enough because no argument used here contains a blank or quotes.
    for (std::string word; hint >> word;) words.push_back(word);
    const long count = std::stol(r.err.substr(close + 8));
    EXPECT_EQ(count, 2) << r.err;
    const Outcome check = host(words);
    EXPECT_EQ(check.status, 1) << check.out;
    EXPECT_NE(check.out.find("\n" + std::to_string(count) + " problem"), std::string::npos)
        << check.out;
  }
}

TEST_F(CoreHost, ReadsOnlyRegularFilesUnderTwoGibibytes) {
  // Opening a FIFO for reading waits for a writer, and none comes. A command that did not look at
  // the file's type before opening it would hang.
  ASSERT_EQ(mkfifo((dir() / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir() / "folder");
  write_text(dir() / "huge.txt", "");
  // The size is 2147483648 bytes, the first one that is refused, but the file takes up next to no
  // disk space.
  fs::resize_file(dir() / "huge.txt", std::uintmax_t{1} << 31);  // sparse
  write_text(dir() / "catalogue.txt", kThree);
  write_text(dir() / "my.key", "0123456789ab");
  struct Unreadable {
    std::string file;
    std::string message;
  };
  const std::vector<Unreadable> files = {
      {"/dev/zero", "/dev/zero: is a device, not a regular file"},
      {"fifo", "fifo: is a FIFO, not a regular file"},
      {"folder", "folder: is a directory"},
      {"huge.txt", "huge.txt: is 2147483648 bytes; core-host reads files under 2 GiB"},
  };
  for (const Unreadable& f : files) {
    // Each unreadable file is tried in every role it can have: catalogue for three commands,
    // dictionary, input of scramble, and key file. All must pass through the same check and give
    // the same message.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"check", f.file}, {"sections", f.file},
          {"check", "catalogue.txt", "--dictionary", f.file},
          {"search", "love", "--catalogue", f.file},
          {"scramble", "--key-file", "my.key", f.file, "out.bin"},
          {"scramble", "--key-file", f.file, "catalogue.txt", "out.bin"}}) {
      SCOPED_TRACE(args.front() + " " + f.file);
      const Outcome r = host(args);
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find(f.message), std::string::npos) << r.err;
    }
  }
}

TEST_F(CoreHost, AFailedWriteOfTheOutputIsAnError) {
  // Every write to /dev/full fails as if the disk were full.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"search", "love"}, {"search", "love", "--format", "json"},
        {"show", "5"}, {"check", sample("catalogue.txt")}, {"sections", sample("catalogue.txt")},
        {"info"}, {"--version"}, {"--help"}, {"search", "--help"}}) {
    SCOPED_TRACE(args.front());
    // Output may sit in a buffer until the program ends, so an error can show up as late as the
    // last flush. Even a short output such as --version must therefore end with status 1.
    const Outcome r = host(args, {"", "/dev/full"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("core-host: cannot write the output: "), std::string::npos) << r.err;
  }
}

TEST_F(CoreHost, MessagesReadAsWritten) {
  struct Case {
    const char* name;
    std::string catalogue;
    std::string dictionary;
    std::string key;
    std::vector<std::string> expected;  // in the report
    // Texts that must appear nowhere in the report, mostly wrong plurals such as "1 lines".
    std::vector<std::string> never;
  };
  // The counts are 1, 0 and 8, where the wording goes wrong most easily: "1 line" but "0 lines",
  // and "a key of 8 bytes" instead of "a 8-byte key".
  const std::vector<Case> cases = {
      {"a key of eight bytes", kThree, "", "12345678",
       {"content.key: a content key of 8 bytes\n"}, {"a 8-byte"}},
      {"one entry, one line", song("alpha"), "alpha;1\n", "",
       {"catalogue.txt: 1 line, sorted runs 1 ", "dictionary.txt: 1 entry; 1 of 1 record finds a value"},
       {"1 entries", "1 lines", "1 records"}},
      {"an empty file", "", "", "", {"catalogue.txt: 0 lines, no sorted runs, longest line 0 bytes"},
       {"  ", "runs ("}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_case(c.catalogue, c.dictionary, c.key);
    // The status is not compared, because the rows differ in it: an empty catalogue is a problem,
    // the others are not.
    const Outcome r = host({"check", "case/catalogue.txt"});
    for (const std::string& e : c.expected)
      EXPECT_NE(r.out.find("case/" + e), std::string::npos) << "missing: " << e << "\n" << r.out;
    for (const std::string& n : c.never) EXPECT_EQ(r.out.find(n), std::string::npos) << n << "\n" << r.out;
  }

  // A temporary folder that cannot be used is named, with the reason.
  Streams no_tmp;
  no_tmp.in_child = [] { setenv("TMPDIR", "/nonexistent", 1); };
  const Outcome tmp = host({"search", "love"}, no_tmp);
  EXPECT_EQ(tmp.status, 1);
  EXPECT_NE(tmp.err.find("/nonexistent (TMPDIR): cannot be used as the temporary folder: No such "
                         "file or directory"),
            std::string::npos)
      << tmp.err;
  // An empty TMPDIR is none, as mktemp takes it: /tmp then.
  Streams empty_tmp;
  // Set but empty must behave like not set. If it were taken as a path, this search would fail
  // like the one above.
  empty_tmp.in_child = [] { setenv("TMPDIR", "", 1); };
  const Outcome in_tmp = host({"search", "love"}, empty_tmp);
  EXPECT_EQ(in_tmp.status, 0) << in_tmp.err;

  // A directory where blob file a would be is not "no blob file".
  fs::create_directory(dir() / host::kBlobAName);
  Outcome r = host({"blob", "get", "a", "out.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("not a regular file, so not blob file a"), std::string::npos) << r.err;

  // A bare library name goes to the system's loader, as a host's dlopen does:
  // libm loads, and is no Core library.
  r = host({"info", "--lib", "libm.so.6"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("no such library file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("missing exports ff1, ff2"), std::string::npos) << r.err;
}

TEST_F(CoreHost, ShowTakesEachFieldFromTheExportsOrTheExportList) {
  // Every field of every line differs; the sections merge out of file order.
  auto line = [](const std::string& key, const char* ext) {
    // For the key "delta" this gives "delta-f0", "delta-f1", then "delta" as field 2 and
    // "delta.mid" as field 8. Since no two fields are alike, a value taken from the wrong field or
    // record cannot pass.
    std::vector<std::string> fields;
    for (int i = 0; i <= 10; ++i)
      fields.push_back(i == 2 ? key : i == 8 ? key + ext : key + "-f" + std::to_string(i));
    return record(fields);
  };
  write_text(dir() / "catalogue.txt", line("delta", ".mid") + line("echo", ".txt") +
                                          line("alpha", ".mp3") + line("charlie", ".MID") +
                                          line("bravo", ".wav"));
  write_text(dir() / "dictionary.txt", "bravo;second\n");
  // The file has three sorted runs: delta echo, alpha charlie, and bravo. Merged they come in the
  // order given here, and the index in this list is the record number for show.
  const std::vector<std::string> merged = {"alpha", "bravo", "charlie", "delta", "echo"};
  // The fields that come through an export of their own. Every field not in this map must be
  // reported as taken from the export list.
  const std::map<int, std::string> accessors = {{0, "ff2"}, {2, "ff33"}, {4, "ff3"}, {6, "ff34"},
                                                {9, "ff4"}};
  for (std::size_t r = 0; r < merged.size(); ++r) {
    const std::string& key = merged[r];
    SCOPED_TRACE(key);
    const Outcome s = host({"show", std::to_string(r), "--catalogue", "catalogue.txt"});
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_NE(s.out.find("in merged order"), std::string::npos) << s.out;
    for (int i = 0; i <= 10; ++i) {
      // Field 8 does not follow the "-f" pattern of the others, as it is the key with a file
      // ending.
      if (i == 8) continue;
      const RecordRow row = record_row(s.out, "field " + std::to_string(i));
      EXPECT_EQ(row.value, i == 2 ? key : key + "-f" + std::to_string(i)) << s.out;
      EXPECT_EQ(row.from, accessors.count(i) ? accessors.at(i) : "export list") << i;
    }
    const RecordRow media = record_row(s.out, "media");
    EXPECT_EQ(media.from, "export list");
    // Only alpha (.mp3) and delta (.mid) count as media. Charlie has ".MID", which must give 0:
    // the ending is compared with upper and lower case kept apart.
    EXPECT_EQ(media.value.substr(0, 1), key == "alpha" || key == "delta" ? "1" : "0");
    const RecordRow value = record_row(s.out, "dictionary");
    EXPECT_EQ(value.from, "ff36");
    EXPECT_EQ(value.value, key == "bravo" ? "second" : "- (no entry for field 2)");
  }
  const Outcome help = host({"show", "--help"});
  EXPECT_NE(help.out.find("merged order"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("check's line numbers count lines of the file"), std::string::npos)
      << help.out;
}

TEST_F(CoreHost, SearchIsExactAndSuggestsTheLowerCasePattern) {
  // The sample has hits for "love" but none for "Love". The search must not quietly try the other
  // spelling; it reports zero and offers the lower-case pattern as a hint.
  Outcome r = host({"search", "Love"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(result_count(r), 0) << "the pattern is never changed: " << r.out;
  EXPECT_NE(r.out.find("exact, byte for byte"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("try \"love\""), std::string::npos) << r.out;
  EXPECT_GT(result_count(host({"search", "love"})), 0);

  r = host({"search", "Love", "--format", "json"});
  const nlohmann::json doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc.at("count"), 0);
  EXPECT_EQ(doc.at("suggestion"), "love");

  // Three reasons for no suggestion: the pattern is in lower case already, the search had results,
  // or the only capital is a letter outside ASCII.
  for (const char* nothing : {"no such words anywhere", "love", "\xc3\x89t\xc3\xa9 99"}) {
    SCOPED_TRACE(nothing);
    r = host({"search", nothing, "--format", "json"});
    EXPECT_TRUE(nlohmann::json::parse(r.out).at("suggestion").is_null()) << r.out;
  }
  const Outcome help = host({"search", "--help"});
  // One of these texts contains the help's line break, so wrapping the help text differently
  // requires a change here.
  for (const char* words : {"field 2 equals", "field 3 starts with", "field 7, 6, 3 or\n2",
                            "exactly, byte for byte", "upper and lower case differ"})
    EXPECT_NE(help.out.find(words), std::string::npos) << words << "\n" << help.out;
}

// ---- machine-readable output ---------------------------------------------------

TEST_F(CoreHost, JsonOutputParsesBackAndAgreesWithTheTable) {
  using nlohmann::json;
  // The same search in both forms. The table is checked by tests of its own, so here it serves as
  // the measure for the JSON.
  const Outcome table = host({"search", "love", "--limit", "5"});
  const Outcome search = host({"search", "love", "--limit", "5", "--format", "json"});
  ASSERT_EQ(search.status, 0) << search.err;
  const json found = json::parse(search.out);
  // The count is that of all results, while the results array holds only the five asked for.
  EXPECT_EQ(found.at("count"), result_count(table));
  EXPECT_EQ(found.at("pattern"), "love");
  EXPECT_EQ(found.at("records"), 3000);
  ASSERT_EQ(found.at("results").size(), 5u);
  const std::vector<std::string> rows = lines_of(table.out);
  for (std::size_t i = 0; i < 5; ++i) {
    const json& result = found.at("results").at(i);
    // Ranks start at 1 and the array at 0.
    EXPECT_EQ(result.at("rank"), i + 1);
    std::istringstream cells(rows.at(2 + i));
    long rank = 0, record = 0;
    cells >> rank >> record;
    EXPECT_EQ(result.at("record"), record);
    const Outcome show = host({"show", std::to_string(record)});
    EXPECT_EQ(result.at("field_0"), record_value(show.out, "field 0"));
    EXPECT_EQ(result.at("field_9"), record_value(show.out, "field 9"));
  }

  const auto records = sample_records(sample("catalogue.txt"));
  // A record from the middle of the file, found by its file name, so all eleven fields can be
  // compared with the line itself.
  const std::vector<std::string>& fields = records.at(records.size() / 2);
  const Outcome find = host({"find", fields.at(8), "--format", "json"});
  ASSERT_EQ(find.status, 0) << find.err;
  const json record = json::parse(find.out);
  for (int i = 0; i <= 10; ++i)
    EXPECT_EQ(record.at("fields").at("field_" + std::to_string(i)), fields.at(i)) << i;
  EXPECT_EQ(record.at("from").at("field_1"), "export list");
  EXPECT_EQ(record.at("from").at("field_0"), "ff2");
  // The media-kind flag is a number; fields are texts, digits or not (field 5).
  const std::string& f8 = fields.at(8);
  const bool media = f8.ends_with(".mid") || f8.ends_with(".mp3");
  EXPECT_EQ(record.at("fields").at("media"), media ? 1 : 0) << record.dump();
  // Field 5 of a record may consist of digits only, as "1999" in song() does, and must still be a
  // text. A number would lose leading zeros, for example.
  EXPECT_TRUE(record.at("fields").at("field_5").is_string());

  const Outcome sections = host({"sections", sample("catalogue.txt"), "--format", "json"});
  const json runs = json::parse(sections.out).at("sections");
  const std::string lengths = lines_of(host({"sections", sample("catalogue.txt")}).out).at(0);
  // The three lengths joined by commas must equal the whole line of the plain form, which also
  // shows that there is no fourth section.
  EXPECT_EQ(lengths, std::to_string(runs.at(0).get<long>()) + "," +
                         std::to_string(runs.at(1).get<long>()) + "," +
                         std::to_string(runs.at(2).get<long>()));

  const Outcome clean = host({"check", sample("catalogue.txt"), "--sections", lengths, "--format", "json"});
  EXPECT_EQ(clean.status, 0) << clean.out;
  const json report = json::parse(clean.out);
  EXPECT_EQ(report.at("problems"), 0);
  EXPECT_EQ(report.at("catalogue").at("lines"), records.size());
  EXPECT_EQ(report.at("content_key").at("bytes"), 12);
  EXPECT_TRUE(report.at("findings").empty());

  write_text(dir() / "catalogue.txt", song("alpha") + "short\tline\n");
  const Outcome faulty = host({"check", "catalogue.txt", "--format", "json"});
  EXPECT_EQ(faulty.status, 1);
  const json faults = json::parse(faulty.out);
  EXPECT_EQ(faults.at("problems"), 1);
  EXPECT_EQ(faults.at("findings").at(0).at("line"), 2);
  EXPECT_EQ(faults.at("findings").at(0).at("file"), "catalogue.txt");
  // No dictionary lies beside this catalogue, and the key is still there with the value null, so a
  // reader of the JSON need not test whether it exists.
  EXPECT_TRUE(faults.at("dictionary").is_null());

  const json info = json::parse(host({"info", "--format", "json"}).out);
  EXPECT_EQ(info.at("library").at("file"), as_named(CORE_LIBRARY));
  EXPECT_EQ(info.at("exports"), 66);
  EXPECT_EQ(info.at("version"), host::kProjectVersion);
}

TEST_F(CoreHost, JsonPassesUtf8AndReplacesOtherBytes) {
  // Field 0 and the dictionary value: UTF-8 with an invalid byte (Latin-1 e
  // acute) among it.
  write_text(dir() / "catalogue.txt",
             record({"caf\xc3\xa9 \xe9t\xe9", "c", "alpha", "a", "A", "1", "a", "b", "f.mid", "3:00", "pop"}));
  write_text(dir() / "dictionary.txt", "alpha;\xce\xb1\xff\n");
  // JSON has to be valid UTF-8, but the catalogue may hold any bytes. Each byte that fits no UTF-8
  // sequence becomes U+FFFD (EF BF BD): 0xE9 before "t" lacks its following bytes, and 0xFF occurs
  // in no UTF-8 text.
  const Outcome r = host({"search", "alpha", "--catalogue", "catalogue.txt", "--format", "json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"caf\xc3\xa9 \xef\xbf\xbdt\xef\xbf\xbd\""), std::string::npos) << r.out;
  const nlohmann::json doc = nlohmann::json::parse(r.out);
  const nlohmann::json& result = doc.at("results").at(0);
  EXPECT_EQ(result.at("field_0"), "caf\xc3\xa9 \xef\xbf\xbdt\xef\xbf\xbd");
  EXPECT_EQ(result.at("dictionary"), "\xce\xb1\xef\xbf\xbd");
  // The tsv form keeps every byte.
  const Outcome tsv = host({"search", "alpha", "--catalogue", "catalogue.txt", "--format", "tsv"});
  // The whole row is compared. The tsv form replaces nothing, so a user who needs the exact bytes
  // can get them there.
  EXPECT_EQ(lines_of(tsv.out).at(1), "1\t0\tcaf\xc3\xa9 \xe9t\xe9\tA\t3:00\t\xce\xb1\xff");
}

TEST_F(CoreHost, TsvHasOneHeaderLineAndEscapesValues) {
  write_text(dir() / "catalogue.txt", song("alpha") + song("beta"));
  // A value with a TAB, a backslash and a lone CR.
  write_text(dir() / "dictionary.txt", "alpha;a\tb\\c\rd\n");
  Outcome r = host({"search", "", "--catalogue", "catalogue.txt", "--format", "tsv"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = lines_of(r.out);
  // The header and two rows: unlike the table, this form has no rule line and no closing remark,
  // so a program can read each line after the first as data.
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0], "rank\trecord\tfield_0\tfield_4\tfield_9\tdictionary");
  // TAB, backslash and CR inside a value are written as two characters each, so that a row keeps
  // its number of columns and stays on one line.
  EXPECT_EQ(lines[1], "1\t0\tT alpha\tA\t3:00\ta\\tb\\\\c\\rd");
  // \N stands for no value. It cannot be mistaken for a text, because a backslash in a text is
  // doubled.
  EXPECT_EQ(lines[2], "2\t1\tT beta\tA\t3:00\t\\N");

  r = host({"show", "1", "--catalogue", "catalogue.txt", "--format", "tsv"});
  lines = lines_of(r.out);
  ASSERT_GT(lines.size(), 2u);
  EXPECT_EQ(lines[0], "field\tfrom\tvalue");
  EXPECT_EQ(lines[2], "field_1\texport list\tc");
  EXPECT_EQ(lines.back(), "dictionary\tff36\t\\N");

  // A file name with a TAB and an LF in it.
  const std::string odd = "odd\tname\n.txt";
  write_text(dir() / odd, song("beta") + "short\tline\n");
  r = host({"check", odd, "--format", "tsv"});
  EXPECT_EQ(r.status, 1);
  lines = lines_of(r.out);
  // One header and one finding. If the line end in the file's name were written as it is, there
  // would be three lines.
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0], "file\tline\tproblems\tmessage");
  const std::string expected = "odd\\tname\\n.txt\t2\t1\t1 TAB-terminated field;";
  EXPECT_EQ(lines[1].compare(0, expected.size(), expected), 0) << lines[1];

  write_text(dir() / "runs.txt", song("b") + song("d") + song("a") + song("c") + song("a"));
  EXPECT_EQ(host({"sections", "runs.txt", "--format", "tsv"}).out,
            "section\tfirst_line\tlines\n1\t1\t2\n2\t3\t2\n3\t5\t1\n");
}

// ---- --version and standard streams --------------------------------------------

TEST_F(CoreHost, VersionNamesTheProjectVersionAndTheLibrary) {
  // --version wins wherever it stands: alone, after a command with arguments, or beside --lib. In
  // "search love --version" no search is made.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, {"search", "love", "--version"},
        {"--lib", CORE_LIBRARY, "--version"}, {"-v"}, {"-V"}, {"search", "love", "-v"}}) {
    std::string joined;
    for (const std::string& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    const Outcome r = host(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0], std::string("core-host ") + host::kProjectVersion);
    EXPECT_EQ(lines[1], "library   " + as_named(CORE_LIBRARY));
    EXPECT_TRUE(lines[2].starts_with("  via     ")) << lines[2];
    // One level of brackets at most: "the build tree (../libcore.so.1 from the executable)".
    int depth = 0, deepest = 0;
    for (char c : r.out) {
      depth += c == '(' ? 1 : c == ')' ? -1 : 0;
      deepest = std::max(deepest, depth);
    }
    EXPECT_LE(deepest, 1) << r.out;
    EXPECT_EQ(depth, 0) << r.out;
  }
  const nlohmann::json version = nlohmann::json::parse(host({"--format", "json", "--version"}).out);
  EXPECT_EQ(version.at("version"), host::kProjectVersion);
  EXPECT_EQ(version.at("library").at("file"), as_named(CORE_LIBRARY));

  const Outcome missing = host({"--version", "--lib", "nowhere/libcore.so.1"});
  EXPECT_EQ(missing.status, 1);
  // The program's own version is known without the library, so it is printed all the same. The
  // status 1 and the message on standard error then tell about the library.
  EXPECT_EQ(missing.out, std::string("core-host ") + host::kProjectVersion + "\n");
  EXPECT_NE(missing.err.find("nowhere/libcore.so.1: no such library file"), std::string::npos);
}

TEST_F(CoreHost, DashIsStandardInputOrOutput) {
  // The second line has too few fields, and with them no field 2.
  const std::string faulty = song("beta") + "short\tline\n" + song("alpha");
  Outcome r = host({"check", "-"}, {faulty, ""});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("standard input:2: 1 TAB-terminated field"), std::string::npos) << r.out;
  EXPECT_EQ(host({"sections", "-"}, {faulty, ""}).out, "1,2\n");

  // The catalogue comes from standard input and has one song, so a count of 1 shows that the
  // sample was not used in its place.
  r = host({"search", "love", "--catalogue", "-"}, {song("only love"), ""});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(result_count(r), 1) << r.out;

  // Data through standard input and output: the remark goes to standard error.
  std::string data;
  for (int i = 0; i < 300; ++i) data += static_cast<char>((i * 7 + 3) & 0xff);
  write_text(dir() / "my.key", read_text(sample("content.key")));
  const Outcome scrambled = host({"scramble", "--key-file", "my.key", "-", "-"}, {data, ""});
  ASSERT_EQ(scrambled.status, 0) << scrambled.err;
  // Equal sizes mean that the closing remark has not been mixed into the data.
  EXPECT_EQ(scrambled.out.size(), data.size());
  EXPECT_NE(scrambled.err.find("into standard output"), std::string::npos) << scrambled.err;
  const Outcome back = host({"unscramble", "--key-file", "my.key", "-", "-"}, {scrambled.out, ""});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_TRUE(back.out == data);

  ASSERT_EQ(host({"blob", "put", "b", "-"}, {data, ""}).status, 0);
  EXPECT_TRUE(host({"blob", "get", "b", "-"}).out == data);

  // The input can be read to its end only once, so a second use of "-" is refused instead of being
  // treated as an empty dictionary.
  r = host({"check", "-", "--dictionary", "-"}, {faulty, ""});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("standard input is read only once"), std::string::npos) << r.err;
}

// An output that is standard output by another name is written as standard
// output is, "-": never renamed over (a link stays a link, the file that
// standard output was sent to keeps its place), and the closing remark goes
// to standard error, not into the data. fix, which writes files only,
// refuses it.
TEST_F(CoreHost, StandardOutputByAnotherNameIsWrittenAsAStream) {
  std::string data;
  for (int i = 0; i < 300; ++i) data += static_cast<char>((i * 11 + 5) & 0xff);
  write_text(dir() / "plain.bin", data);
  write_text(dir() / "my.key", read_text(sample("content.key")));
  // The expected bytes, taken once through "-". Each other name for standard output must give
  // exactly the same.
  const std::string scrambled =
      host({"scramble", "--key-file", "my.key", "plain.bin", "-"}).out;
  ASSERT_EQ(scrambled.size(), data.size());
  const fs::path captured = dir() / "captured.bin";
  fs::create_symlink("captured.bin", dir() / "link.bin");
  // The link leads to descriptor 1 of whichever process opens it, so in core-host it means its own
  // standard output.
  fs::create_symlink("/proc/self/fd/1", dir() / "fd1.bin");
  // The file that standard output was sent to, a link to that file, a link by way of /proc, and
  // the system's device name. Only the last two show by their target that they mean standard
  // output; the first two have to be recognised by comparing the files.
  for (const char* output : {"captured.bin", "link.bin", "fd1.bin", "/dev/stdout"}) {
    SCOPED_TRACE(output);
    const Outcome r = host({"scramble", "--key-file", "my.key", "plain.bin", output},
                           {"", captured.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // Also fails if the remark was written to standard output, as the file would then hold more
    // than the 300 bytes.
    EXPECT_TRUE(read_text(captured) == scrambled) << read_text(captured).size() << " bytes";
    EXPECT_NE(r.err.find("scrambled 300 bytes into"), std::string::npos) << r.err;
    // An output that is written to a temporary file and renamed would put a regular file in place
    // of the link. With enough rights that would also hit /dev/stdout, which the whole system
    // uses.
    EXPECT_TRUE(fs::is_symlink(dir() / "link.bin"));
    EXPECT_TRUE(fs::is_symlink(dir() / "fd1.bin"));
    EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
  }
  // The same rule for blob get, which has its own closing remark.
  const Outcome got = host({"blob", "put", "a", "plain.bin"});
  ASSERT_EQ(got.status, 0) << got.err;
  const Outcome r = host({"blob", "get", "a", "/dev/stdout"}, {"", captured.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(read_text(captured) == data);
  EXPECT_NE(r.err.find("wrote blob file a"), std::string::npos) << r.err;

  write_text(dir() / "cat.txt", song("a"));
  // fix writes files only, so it refuses the device name as well as the plain name of the file
  // that standard output was sent to, as a command line mistake with status 2.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"fix", "cat.txt", "-o", "/dev/stdout"},
        {"fix", "cat.txt", "-o", "captured.bin"}}) {
    SCOPED_TRACE(args.back());
    const Outcome refused = host(args, {"", captured.string()});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("is standard output"), std::string::npos) << refused.err;
    EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
  }
}

}  // namespace
