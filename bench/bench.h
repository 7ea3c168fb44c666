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
  // By default both are in core-bench's own build folder (CORE_BENCH_DIR),
  // wherever it is run from: a run leaves nothing in the source tree.
  std::string data_dir = CORE_BENCH_DIR "/data";
  std::string results_dir = CORE_BENCH_DIR "/results";
  // Where the files that the benchmarks write go (export lists, copies): a
  // tmpfs when there is one, so that the disk's write-back adds no noise to
  // ff1 or to the file copy; else the data directory.
  std::string write_dir;
  bool own_write_dir = false;  // made by this run, removed at its end
  // A folder on a disk for the fresh-process figures (--disk-write-dir): the
  // copy and ff1's export list are written there as well as to write_dir,
  // in the same interleaved run. Empty: write_dir only.
  std::string disk_write_dir;
  // Child processes per figure of the fresh-process load, and at 10M records
  // or more (where a sample takes seconds); 0: fresh_samples.
  int fresh_samples = 11;
  int fresh_samples_large = 0;
  // Only the fresh-process figures and the memory of ff1: no benchmark runs,
  // no SQLite check (--first-load-only).
  bool first_load_only = false;
  // SQLite's peers run up to this many records: its table and trigram index
  // take minutes and gigabytes beyond.
  int32_t sqlite_max_records = 1000000;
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

// The layout that the search, ff37 and ff36 run on; the search also runs on
// kManySections, to show what the layout costs it.
inline constexpr int32_t kQuerySections = 4;
inline constexpr int32_t kManySections = 64;

std::string size_name(int32_t records);  // "100k", "1M"

void register_catalogue_benchmarks();
void register_layout_lookup_benchmarks();
void register_scramble_benchmarks();
// The search's worst input: field 7 runs of one letter of these lengths, in a
// catalogue of about 10 MB, searched for one letter more than the run.
inline constexpr int32_t kWorstRuns[] = {10000, 50000, 100000};
void register_worst_search_benchmarks();
void unload_worst_catalogues();

// Runs after the benchmarks: the SQLite agreement check (returns false on a
// difference), the memory probes and the tables.
bool check_sqlite_agreement();
void report();

// The child process that measures ff1's memory: loads one layout and prints
// its resident set before and after.
int rss_probe(int argc, char** argv);

// The library holds one catalogue for the whole process. A benchmark that
// calls ff1 itself says so here first, so that the suite's next query (and
// the SQLite agreement check after the run) loads its own catalogue again.
void forget_loaded_catalogue();

// Frees the catalogue that the benchmarks left loaded, before the children of
// the fresh-process figures start.
void unload_catalogue();

// The peers' read: the whole file into a fresh malloc'd buffer (the caller
// frees it), as ff1 reads; nullptr when it cannot be read.
unsigned char* read_whole(const std::string& path, std::size_t& size);

// Runs this program again with `args`, in a child process; its standard
// output goes to `out`. True when it exited with status 0.
bool run_self(const std::vector<std::string>& args, std::string& out);

// The children of the fresh-process figures; each prints its time in seconds.
//   --first-load CATALOGUE EXPORT DICTIONARY RECORDS SECTION_LENGTH...: ff1 once
//   --file-copy FROM TO: read FROM into a fresh buffer, write it to TO (the
//     peer; bench/README.md says why this way)
int first_load_child(int argc, char** argv);
// What a loading child (--first-load, --rss-probe) is told to load, from its
// command line: argv[2] to argv[4] the paths, argv[5] the record count, the
// rest the section lengths. False when the command line is too short.
struct ChildLoad {
  std::string catalogue, export_list, dictionary;
  int32_t records = 0;
  std::vector<int32_t> sections;
};
bool read_child_load(int argc, char** argv, ChildLoad& load);
// The ff1 of `load` and nothing else, for the caller to time.
void call_ff1(ChildLoad& load);
int file_copy_child(int argc, char** argv);

// The times of one figure's child processes, in ascending order.
struct Samples {
  Samples() = default;
  explicit Samples(std::vector<double> v);
  double median() const;
  // The sample that this share of the samples does not exceed (0.9: the
  // 90th percentile, the 8th of 9), nearest rank.
  double percentile(double share) const;
  double min() const { return values.empty() ? -1 : values.front(); }
  double max() const { return values.empty() ? -1 : values.back(); }
  std::vector<double> values;
};

// The first ff1 of a fresh process for each section count, and the fresh
// process file copy of the same size, options().fresh_samples of each
// (fresh_samples_large at 10M records or more), for each place the files are
// written to, all interleaved.
struct FreshPlace {
  std::string name;  // "tmpfs", "disk"
  std::string dir;
  Samples copy;
  std::map<int32_t, Samples> first_load;  // by section count
};
struct FreshLoads {
  bool ok = false;
  int samples = 0;
  std::vector<FreshPlace> places;
};
int fresh_samples(int32_t records);
FreshLoads measure_fresh_loads(int32_t records, const std::vector<int32_t>& section_counts);

}  // namespace bench
