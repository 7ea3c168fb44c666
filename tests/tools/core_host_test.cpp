// core-host and make-sample as a user runs them: each check starts the built
// program in a child process, in a fresh directory, and reads its exit status
// and its output. The sample in examples/ is the one checked in.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host_config.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out;
  std::string err;
};

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One catalogue line: the fields, each followed by a TAB, then LF.
std::string record(const std::vector<std::string>& fields) {
  std::string line;
  for (const std::string& f : fields) line += f + '\t';
  return line + '\n';
}

// A well-formed record whose sort key (field 2) is `key`.
std::string song(const std::string& key, const std::string& category = "pop") {
  return record({"T " + key, "c", key, key, "A", "1999", "a", "b", key + ".mid", "3:00", category});
}

class CoreHost : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "core-host-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  const fs::path& dir() const { return dir_; }

  // Runs `program` with `args` in the test's directory.
  Outcome run_program(const char* program, const std::vector<std::string>& args) {
    const fs::path out = dir_ / ".stdout", err = dir_ / ".stderr";
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(126);
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
      std::vector<char*> argv{const_cast<char*>(program)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program, argv.data());
      _exit(127);
    }
    Outcome result;
    int wstatus = 0;
    if (pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus))
      result.status = WEXITSTATUS(wstatus);
    result.out = read_text(out);
    result.err = read_text(err);
    fs::remove(out);
    fs::remove(err);
    return result;
  }

  Outcome host(const std::vector<std::string>& args) { return run_program(CORE_HOST, args); }

  std::string sample(const char* name) const { return std::string(SAMPLE_DIR) + "/" + name; }

 private:
  fs::path dir_;
};

// ---- check: one small fixture per fault ------------------------------------

struct CheckCase {
  const char* name;
  std::string catalogue;
  std::vector<std::string> options;  // after "check catalogue.txt"
  std::string dictionary;            // written as dictionary.txt when not empty
  std::string key;                   // written as content.key when not empty
  std::vector<std::string> expected; // each must appear in the report
};

const std::string kThree = song("alpha") + song("beta") + song("gamma");

std::vector<CheckCase> fault_cases() {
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
      {"key of 7 bytes", kThree, {}, "", "1234567",
       {"content.key:1: the key (the first line) is 7 bytes; it must be 8 to 16"}},
      {"key of 17 bytes", kThree, {}, "", "12345678901234567\n",
       {"content.key:1: the key (the first line) is 17 bytes"}},
      {"key first line empty", kThree, {}, "", "\n12345678\n",
       {"content.key:1: the key (the first line) is 0 bytes"}},
  };
}

TEST_F(CoreHost, CheckReportsEachFaultWithItsLine) {
  for (const CheckCase& c : fault_cases()) {
    SCOPED_TRACE(c.name);
    const fs::path sub = dir() / "case";
    fs::remove_all(sub);
    fs::create_directory(sub);
    write_text(sub / "catalogue.txt", c.catalogue);
    if (!c.dictionary.empty()) write_text(sub / "dictionary.txt", c.dictionary);
    if (!c.key.empty()) write_text(sub / "content.key", c.key);
    std::vector<std::string> args{"check", "case/catalogue.txt"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome r = host(args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    for (const std::string& e : c.expected)
      EXPECT_NE(r.out.find("case/" + e), std::string::npos) << "missing: " << e << "\n" << r.out;
    EXPECT_NE(r.out.find("found\n"), std::string::npos) << r.out;
  }
}

TEST_F(CoreHost, CheckPassesWellFormedFiles) {
  struct Good {
    const char* name;
    std::string catalogue;
    std::vector<std::string> options;
    std::string dictionary;
    std::string key;
  };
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
    const fs::path sub = dir() / "case";
    fs::remove_all(sub);
    fs::create_directory(sub);
    write_text(sub / "catalogue.txt", c.catalogue);
    if (!c.dictionary.empty()) write_text(sub / "dictionary.txt", c.dictionary);
    if (!c.key.empty()) write_text(sub / "content.key", c.key);
    std::vector<std::string> args{"check", "case/catalogue.txt"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome r = host(args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("no problems found"), std::string::npos) << r.out;
  }
}

TEST_F(CoreHost, CheckCapsAManyTimesRepeatedFault) {
  std::string catalogue;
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

TEST_F(CoreHost, CheckOfAMissingOrEmptyFileFails) {
  Outcome r = host({"check", "absent.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("absent.txt: no such file"), std::string::npos) << r.err;

  write_text(dir() / "empty.txt", "");
  r = host({"check", "empty.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("empty.txt: the file is empty"), std::string::npos) << r.out;

  write_text(dir() / "catalogue.txt", kThree);
  r = host({"check", "catalogue.txt", "--dictionary", "nodict.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("nodict.txt: no such file"), std::string::npos) << r.err;

  r = host({"check", "catalogue.txt", "--sections", "2,x"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("'x'"), std::string::npos) << r.err;
}

// ---- sections and the sample -------------------------------------------------

TEST_F(CoreHost, SectionsPrintsTheMaximalSortedRuns) {
  write_text(dir() / "catalogue.txt",
             song("b") + song("d") + song("d") + song("a") + song("c") + song("a") + song("b"));
  const Outcome r = host({"sections", "catalogue.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "3,2,2\n");
}

TEST_F(CoreHost, SampleHasThreeSectionsAndPassesTheCheck) {
  const std::size_t lines = lines_of(read_text(sample("catalogue.txt"))).size();
  const Outcome sections = host({"sections", sample("catalogue.txt")});
  ASSERT_EQ(sections.status, 0) << sections.err;
  std::string lengths = sections.out.substr(0, sections.out.find('\n'));
  std::vector<std::size_t> parts;
  std::istringstream in(lengths);
  for (std::string item; std::getline(in, item, ',');) parts.push_back(std::stoul(item));
  ASSERT_EQ(parts.size(), 3u) << lengths;
  EXPECT_EQ(parts[0] + parts[1] + parts[2], lines);
  EXPECT_GT(lines, 1000u);

  const Outcome check = host({"check", sample("catalogue.txt"), "--sections", lengths});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("dictionary.txt: "), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("content.key: a 12-byte content key"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("no problems found"), std::string::npos) << check.out;
}

TEST_F(CoreHost, SampleIsWhatTheGeneratorWrites) {
  Outcome r = run_program(MAKE_SAMPLE, {"out"});
  EXPECT_EQ(r.status, 1) << "no directory out yet";
  EXPECT_NE(r.err.find("cannot write out/catalogue.txt"), std::string::npos) << r.err;
  fs::create_directory(dir() / "out");
  r = run_program(MAKE_SAMPLE, {"out"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"catalogue.txt", "dictionary.txt", "content.key"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(read_text(dir() / "out" / name) == read_text(sample(name)))
        << "examples/ is not what make-sample writes; rebuild it with the 'sample' target";
  }
  // Another seed gives another catalogue.
  fs::create_directory(dir() / "other");
  r = run_program(MAKE_SAMPLE, {"--seed", "7", "other"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(read_text(dir() / "other" / "catalogue.txt") == read_text(sample("catalogue.txt")));
  const Outcome check = host({"check", "other/catalogue.txt"});
  EXPECT_EQ(check.status, 0) << check.out;
}

// ---- search, show, find on the sample ------------------------------------------

// The columns of the table's rule line: where each run of dashes starts.
std::vector<std::size_t> column_starts(const std::string& rule) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < rule.size(); ++i)
    if (rule[i] == '-' && (i == 0 || rule[i - 1] == ' ')) starts.push_back(i);
  return starts;
}

// The value of "NAME  value" in show's output.
std::string shown(const std::string& out, const std::string& name) {
  for (const std::string& line : lines_of(out))
    if (line.compare(0, name.size() + 1, name + " ") == 0) {
      const std::size_t v = line.find_first_not_of(' ', name.size());
      return v == std::string::npos ? "" : line.substr(v);
    }
  return "<" + name + " not shown>";
}

// The sample's catalogue lines, split into fields.
std::vector<std::vector<std::string>> sample_records(const std::string& path) {
  std::vector<std::vector<std::string>> out;
  for (const std::string& line : lines_of(read_text(path))) {
    std::vector<std::string> fields;
    std::size_t begin = 0;
    for (std::size_t tab; (tab = line.find('\t', begin)) != std::string::npos; begin = tab + 1)
      fields.push_back(line.substr(begin, tab - begin));
    out.push_back(fields);
  }
  return out;
}

TEST_F(CoreHost, SearchPrintsAnAlignedRankedTable) {
  const Outcome r = host({"search", "love", "--limit", "8"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = lines_of(r.out);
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
    EXPECT_EQ(line.substr(0, rank_end), std::string(rank_end - std::to_string(row + 1).size(), ' ') +
                                            std::to_string(row + 1));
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
  const std::vector<std::string> lines = lines_of(r.out);
  if (lines.empty()) return -1;
  if (lines.back().compare(0, 11, "no results ") == 0) return 0;
  return std::stol(lines.back());
}

TEST_F(CoreHost, SearchResultsAgreeWithShowAndTheSample) {
  const auto records = sample_records(sample("catalogue.txt"));
  // Every record has one category (field 10): the filtered counts add up.
  std::set<std::string> categories;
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
    sum += result_count(r);
    if (result_count(r) == 0) continue;
    // The one row shown belongs to that category.
    const std::string row = lines_of(r.out).at(2);
    std::istringstream cells(row);
    long rank = 0, record = 0;
    cells >> rank >> record;
    const Outcome s = host({"show", std::to_string(record)});
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(shown(s.out, "field 10"), c);
  }
  EXPECT_EQ(sum, total);

  // An empty pattern lists every record.
  const Outcome every = host({"search", "", "--limit", "1"});
  EXPECT_EQ(result_count(every), static_cast<long>(records.size())) << every.out;
}

TEST_F(CoreHost, SearchRowMatchesShowOfItsRecord) {
  const auto records = sample_records(sample("catalogue.txt"));
  ASSERT_TRUE(std::any_of(records.begin(), records.end(),
                          [](const auto& fields) { return fields.at(2) == "amor"; }));
  const Outcome r = host({"search", "amor", "--limit", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = lines_of(r.out);
  const std::vector<std::size_t> starts = column_starts(lines.at(1));
  ASSERT_EQ(starts.size(), 6u);
  const std::string& row = lines.at(2);
  const long record = std::stol(row.substr(starts[1], starts[2] - starts[1]));
  const Outcome s = host({"show", std::to_string(record)});
  ASSERT_EQ(s.status, 0) << s.err;
  const std::string field0 = shown(s.out, "field 0");
  EXPECT_EQ(row.compare(starts[2], field0.size(), field0), 0) << row << " / " << field0;
  EXPECT_NE(row.find(shown(s.out, "dictionary")), std::string::npos) << row;
  // The best rank of a pattern that some field 2 equals is that record.
  EXPECT_EQ(shown(s.out, "field 2"), "amor");
}

TEST_F(CoreHost, SearchWithoutResultsSaysSo) {
  const Outcome r = host({"search", "no such words anywhere"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.compare(0, 15, "no results for "), 0) << r.out;
}

TEST_F(CoreHost, FindShowsTheRecordOfAFileName) {
  const auto records = sample_records(sample("catalogue.txt"));
  for (std::size_t line : {std::size_t{0}, records.size() / 2, records.size() - 1}) {
    const auto& fields = records.at(line);
    SCOPED_TRACE(fields.at(8));
    const Outcome r = host({"find", fields.at(8)});
    ASSERT_EQ(r.status, 0) << r.err;
    // Field 1 is unique in the sample and comes from the export list; field 0
    // and field 9 come from the accessors.
    EXPECT_EQ(shown(r.out, "field 0"), fields.at(0));
    EXPECT_EQ(shown(r.out, "field 1"), fields.at(1));
    EXPECT_EQ(shown(r.out, "field 8"), fields.at(8));
    EXPECT_EQ(shown(r.out, "field 9"), fields.at(9));
    EXPECT_EQ(shown(r.out, "field 10"), fields.at(10));
    const std::string& f8 = fields.at(8);
    const bool media = f8.size() >= 4 && (f8.compare(f8.size() - 4, 4, ".mid") == 0 ||
                                          f8.compare(f8.size() - 4, 4, ".mp3") == 0);
    EXPECT_EQ(shown(r.out, "media").substr(0, 1), media ? "1" : "0");
  }
  const Outcome missing = host({"find", "no-such-file.mid"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("has field 8 equal to \"no-such-file.mid\""), std::string::npos)
      << missing.err;
}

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

TEST_F(CoreHost, SearchOnAFaultyCatalogueWarnsWithFileAndLine) {
  write_text(dir() / "catalogue.txt", song("alpha") + "short\tline\n" + song("beta"));
  const Outcome r = host({"search", "alpha", "--catalogue", "catalogue.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: catalogue.txt:2: 1 TAB-terminated field;"), std::string::npos)
      << r.err;
  EXPECT_EQ(result_count(r), 1) << r.out;
}

TEST_F(CoreHost, ACatalogueOfItsOwnUsesTheDictionaryBesideIt) {
  write_text(dir() / "catalogue.txt", song("beta") + song("gamma") + song("alpha"));
  write_text(dir() / "dictionary.txt", "alpha;first\nbeta;second\n");
  const Outcome r = host({"search", "a", "--catalogue", "catalogue.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;  // one-byte pattern: field 2 starts with 'a'
  EXPECT_NE(lines[2].find("T alpha"), std::string::npos) << r.out;
  EXPECT_NE(lines[2].find("first"), std::string::npos) << r.out;
  const Outcome s = host({"show", "2", "--catalogue", "catalogue.txt"});
  EXPECT_EQ(shown(s.out, "field 2"), "gamma");  // merged order: alpha, beta, gamma
  EXPECT_EQ(shown(s.out, "dictionary"), "- (no entry for field 2)");
}

// ---- errors --------------------------------------------------------------------

TEST_F(CoreHost, LibraryThatCannotBeLoadedIsNamed) {
  Outcome r = host({"search", "love", "--lib", "nowhere/libcore.so.1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("nowhere/libcore.so.1: no such library file"), std::string::npos) << r.err;

  write_text(dir() / "not-a-library.so", "plain text\n");
  r = host({"info", "--lib", "not-a-library.so"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("not-a-library.so: cannot be loaded"), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
}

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
  std::string value;
  std::string via;
};

InfoEntry info_entry(const std::string& out, const std::string& name) {
  const std::vector<std::string> lines = lines_of(out);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].compare(0, name.size() + 1, name + " ") != 0) continue;
    InfoEntry entry{shown(lines[i], name), ""};
    if (i + 1 < lines.size() && lines[i + 1].compare(0, 6, "  via ") == 0)
      entry.via = lines[i + 1].substr(lines[i + 1].find_first_not_of(' ', 5));
    return entry;
  }
  return {"<" + name + " not shown>", ""};
}

// The path core-host names for the file at `p` (core-host knows itself by its
// real path, with no symbolic link in it).
std::string as_named(const fs::path& p) {
  return (fs::canonical(p.parent_path()) / p.filename()).string();
}

TEST_F(CoreHost, InfoNamesTheBuildTreesLibraryAndTheSourceSample) {
  const Outcome r = host({"info"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("exports    all 66 resolved"), std::string::npos) << r.out;
  const InfoEntry library = info_entry(r.out, "library");
  EXPECT_EQ(library.value, as_named(CORE_LIBRARY)) << r.out;
  EXPECT_EQ(library.via.compare(0, 16, "the build tree ("), 0) << r.out;
  const InfoEntry sample = info_entry(r.out, "sample");
  EXPECT_EQ(sample.value, as_named(fs::path(SAMPLE_DIR) / "catalogue.txt")) << r.out;
  EXPECT_EQ(sample.via.compare(0, 30, "the source tree of the build ("), 0) << r.out;
}

// A copy of core-host in a tree of its own, laid out as an install lays it out.
class InstalledCopy : public CoreHost {
 protected:
  void SetUp() override {
    CoreHost::SetUp();
    const fs::path bin = dir() / "tree" / "bin";
    library_ = (bin / host::kInstalledLibraryDir / host::kLibraryFileName).lexically_normal();
    examples_ = (bin / host::kInstalledExamplesDir).lexically_normal();
    fs::create_directories(bin);
    fs::create_directories(library_.parent_path());
    fs::create_directories(examples_);
    fs::copy_file(CORE_HOST, bin / "core-host");
    fs::copy_file(CORE_LIBRARY, library_);
    for (const char* name : {"catalogue.txt", "dictionary.txt", "content.key"})
      fs::copy_file(sample(name), examples_ / name);
    copy_ = (bin / "core-host").string();
  }
  Outcome copy(const std::vector<std::string>& args) { return run_program(copy_.c_str(), args); }

  fs::path library_, examples_;
  std::string copy_;
};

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
  write_text(examples_ / "catalogue.txt", song("only love"));
  const Outcome search = copy({"search", "love"});
  ASSERT_EQ(search.status, 0) << search.err;
  EXPECT_EQ(result_count(search), 1) << search.out;
}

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
  void* handle = dlopen(host::kLibraryFileName, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

// What core-host says when it finds no library of its own: each place it
// looked, then the system loader's answer.
void expect_no_library_found(const Outcome& r) {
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

  Outcome r = run_program(copy.c_str(), {"info"});
  EXPECT_EQ(r.out.find(as_named(library)), std::string::npos) << r.out;
  if (!installed_system_wide()) expect_no_library_found(r);
  r = run_program(copy.c_str(), {"info", "--lib", CORE_LIBRARY});
  EXPECT_EQ(info_entry(r.out, "sample").value, "none found:") << r.out;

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

TEST_F(CoreHost, CommandLineMistakesExitWithTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{}, "usage: core-host COMMAND"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"search"}, "usage: core-host search PATTERN"},
      {{"search", "a", "b"}, "usage: core-host search PATTERN"},
      {{"search", "love", "--colour", "red"}, "search takes no option --colour"},
      {{"search", "love", "--limit"}, "--limit needs a value"},
      {{"search", "love", "--limit", "-1"}, "--limit must be 0 (all) or more"},
      {{"search", "love", "--sections", "1,-2"}, "a section length must be 0 to"},
      {{"scramble", "in", "out"}, "scramble needs --key-file K"},
      {{"blob", "put", "c", "f"}, "blob files are a and b, not 'c'"},
      {{"blob", "take", "a", "f"}, "blob takes put or get, not 'take'"},
      {{"help", "nothing"}, "unknown command 'nothing'"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const Outcome r = host(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST_F(CoreHost, EveryCommandHasHelp) {
  const Outcome overview = host({"--help"});
  ASSERT_EQ(overview.status, 0);
  for (const char* command :
       {"search", "show", "find", "check", "sections", "scramble", "unscramble", "blob", "info"}) {
    SCOPED_TRACE(command);
    EXPECT_NE(overview.out.find(std::string("\n  ") + command), std::string::npos);
    const Outcome r = host({command, "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.compare(0, 17 + std::string(command).size(),
                            std::string("usage: core-host ") + command),
              0)
        << r.out;
    EXPECT_GT(lines_of(r.out).size(), 3u);
  }
}

// ---- scramble, unscramble, blob ------------------------------------------------

TEST_F(CoreHost, ScrambleAndUnscrambleRoundTrip) {
  std::string data;
  for (int i = 0; i < 1000; ++i) data += static_cast<char>((i * 37) & 0xff);
  write_text(dir() / "plain.bin", data);
  // A key file under another name than the library's own.
  write_text(dir() / "my.key", read_text(sample("content.key")));
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{13}, data.size()}) {
    SCOPED_TRACE(n);
    write_text(dir() / "plain.bin", data.substr(0, n));
    Outcome r = host({"scramble", "--key-file", "my.key", "plain.bin", "scrambled.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string scrambled = read_text(dir() / "scrambled.bin");
    EXPECT_EQ(scrambled.size(), n);
    if (n > 16) {
      EXPECT_NE(scrambled, data.substr(0, n));
    }
    r = host({"unscramble", "--key-file", "my.key", "scrambled.bin", "back.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_text(dir() / "back.bin") == data.substr(0, n));
  }
}

TEST_F(CoreHost, ScrambleRefusesAKeyTheLibraryWouldNotUse) {
  write_text(dir() / "plain.bin", "some bytes to scramble");
  for (const char* key : {"1234567", "12345678901234567", ""}) {
    SCOPED_TRACE(key);
    write_text(dir() / "bad.key", key);
    for (const char* command : {"scramble", "unscramble"}) {
      const Outcome r = host({command, "--key-file", "bad.key", "plain.bin", "out.bin"});
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("bad.key:1: the key (the first line) is"), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(dir() / "out.bin"));
    }
  }
  const Outcome r = host({"scramble", "--key-file", "none.key", "plain.bin", "out.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("none.key: no such file"), std::string::npos) << r.err;
}

TEST_F(CoreHost, BlobPutThenGetGivesTheBytesBack) {
  for (const char* which : {"a", "b"}) {
    for (std::size_t n : {std::size_t{0}, std::size_t{3}, std::size_t{1000}}) {
      SCOPED_TRACE(std::string(which) + " " + std::to_string(n));
      std::string data;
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

TEST_F(CoreHost, BlobGetWithoutABlobFileFails) {
  const Outcome r = host({"blob", "get", "a", "out.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no blob file a in this directory"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir() / "out.bin"));
}

}  // namespace
