// What the benchmark files share: the run's options, the measured times, and
// the search patterns.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct Options {
  std::vector<int32_t> sizes = {30000, 100000, 300000, 1000000};
  std::vector<int32_t> section_counts = {1, 4, 64};
  std::string data_dir = "bench-data";
  std::string results_dir = ".";
  // Where the files that the benchmarks write go (export lists, copies): a
  // tmpfs when there is one, so that the disk's write-back adds no noise to
  // ff1 or to the file copy; else the data directory.
  std::string write_dir;
  bool own_write_dir = false;  // made by this run, removed at its end
};

Options& options();

// Real time per iteration, in seconds, of every benchmark that ran, by name.
std::map<std::string, double>& times();

// Search pattern classes, in table order.
struct PatternClass {
  const char* name;
  const char* pattern;
};
inline constexpr PatternClass kPatterns[] = {
    {"one_byte", "s"},         {"two_bytes", "an"},      {"common_word", "love"},
    {"rare_word", "zanzibar"}, {"no_match", "xqzvw"},    {"utf8_word", "coraz\xc3\xb3n"},
};
inline constexpr const char* kFilter = "rock";

// The layout that the search, ff37 and ff36 run on.
inline constexpr int32_t kQuerySections = 4;

std::string size_name(int32_t records);  // "100k", "1M"

void register_catalogue_benchmarks();
void register_layout_lookup_benchmarks();
void register_scramble_benchmarks();

// Runs after the benchmarks: the SQLite agreement check (returns false on a
// difference), the memory probes and the tables.
bool check_sqlite_agreement();
void report(const char* program);

// The child process that measures ff1's memory: loads one layout and prints
// its resident set before and after.
int rss_probe(int argc, char** argv);

}  // namespace bench
