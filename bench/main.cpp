// core-bench: Core's benchmarks against the machine's limits and SQLite.
//
//   core-bench [--sizes=30000,100000,300000,1000000] [--data-dir=DIR] [--results-dir=DIR]
//              [--write-dir=DIR] [--disk-write-dir=DIR] [--fresh-samples=11]
//              [--fresh-samples-large=N] [--first-load-only] [--sqlite-max-records=1000000]
//              [Google Benchmark flags, e.g. --benchmark_filter=search]
//
// Generates the catalogues under DIR (deterministic), runs every benchmark,
// checks the search results against SQLite's, and prints the ratio tables
// (also written to the results directory with the data of the plot).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "bench.h"
#include "core.h"

namespace bench {

Options& options() {
  static Options o;
  return o;
}

std::map<std::string, double>& times() {
  static std::map<std::string, double> t;
  return t;
}

std::string size_name(int32_t records) {
  if (records % 1000000 == 0) return std::to_string(records / 1000000) + "M";
  if (records > 1000000 && records % 100000 == 0)
    return std::to_string(records / 1000000) + "." + std::to_string(records / 100000 % 10) + "M";
  if (records % 1000 == 0) return std::to_string(records / 1000) + "k";
  return std::to_string(records);
}

namespace {

// Keeps every benchmark's real time per iteration, in seconds (the best of its
// repetitions), and prints as usual.
class Collector : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that a saved log reads cleanly.
  Collector() : ConsoleReporter(isatty(1) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      // The registered name, without the suffixes that options add
      // ("/min_time:2.000", "/iterations:20", "/real_time").
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      // With --benchmark_repetitions the best repetition counts, for Core and
      // its peers alike: on a shared machine the noise only ever adds time.
      const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      const auto [it, first] = times().try_emplace(name, seconds);
      if (!first && seconds < it->second) it->second = seconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

std::vector<int32_t> parse_list(std::string_view text) {
  std::vector<int32_t> out;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    out.push_back(std::atoi(std::string(text.substr(0, comma)).c_str()));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

// Takes this program's own options out of argv, leaving Google Benchmark's.
void parse_options(int& argc, char** argv) {
  Options& o = options();
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.rfind("--sizes=", 0) == 0) {
      o.sizes = parse_list(arg.substr(8));
    } else if (arg.rfind("--data-dir=", 0) == 0) {
      o.data_dir = std::string(arg.substr(11));
    } else if (arg.rfind("--results-dir=", 0) == 0) {
      o.results_dir = std::string(arg.substr(14));
    } else if (arg.rfind("--fresh-samples=", 0) == 0) {
      o.fresh_samples = std::max(1, std::atoi(std::string(arg.substr(16)).c_str()));
    } else if (arg.rfind("--fresh-samples-large=", 0) == 0) {
      o.fresh_samples_large = std::max(1, std::atoi(std::string(arg.substr(22)).c_str()));
    } else if (arg == "--first-load-only") {
      o.first_load_only = true;
    } else if (arg.rfind("--disk-write-dir=", 0) == 0) {
      // A folder of its own inside DIR, removed at the end, as the tmpfs one.
      const std::filesystem::path dir = std::filesystem::path(arg.substr(17)) / ("core-bench-" + std::to_string(getpid()));
      std::filesystem::create_directories(dir);
      o.disk_write_dir = std::filesystem::absolute(dir).lexically_normal().string();
    } else if (arg.rfind("--sqlite-max-records=", 0) == 0) {
      o.sqlite_max_records = std::atoi(std::string(arg.substr(21)).c_str());
    } else if (arg.rfind("--write-dir=", 0) == 0) {
      o.write_dir = std::string(arg.substr(12));
      std::filesystem::create_directories(o.write_dir);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  std::filesystem::create_directories(o.data_dir);
  std::filesystem::create_directories(o.results_dir);
  o.data_dir = std::filesystem::absolute(o.data_dir).lexically_normal().string();
  o.results_dir = std::filesystem::absolute(o.results_dir).lexically_normal().string();
  std::error_code error;
  const std::filesystem::path shm = "/dev/shm";
  if (o.write_dir.empty() && std::filesystem::is_directory(shm, error)) {
    const std::filesystem::path dir = shm / ("core-bench-" + std::to_string(getpid()));
    if (std::filesystem::create_directories(dir, error)) {
      o.write_dir = dir.string();
      o.own_write_dir = true;
    }
  }
  if (o.write_dir.empty()) o.write_dir = o.data_dir;
}

long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t len = std::strlen(field);
  while (std::getline(status, line))
    if (line.compare(0, len, field) == 0) return std::atol(line.c_str() + len + 1);
  return -1;
}

}  // namespace

int rss_probe(int argc, char** argv) {
  ChildLoad load;
  if (!read_child_load(argc, argv, load)) return 2;
  ff15();
  const long before = status_kib("VmRSS:");
  call_ff1(load);
  if (ff9() != load.records) return 1;
  const long peak = status_kib("VmHWM:");
  const long after = status_kib("VmRSS:");
  std::printf("%.0f %.0f %.0f\n", before * 1024.0, peak * 1024.0, after * 1024.0);
  return 0;
}

}  // namespace bench

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--rss-probe") return bench::rss_probe(argc, argv);
  if (argc > 1 && std::string_view(argv[1]) == "--first-load") return bench::first_load_child(argc, argv);
  if (argc > 1 && std::string_view(argv[1]) == "--file-copy") return bench::file_copy_child(argc, argv);
  bench::parse_options(argc, argv);
  ff15();
  // The blob files have fixed names in the current directory.
  if (chdir(bench::options().data_dir.c_str()) != 0) {
    std::perror("bench: data directory");
    return 1;
  }
  const bench::Options& o = bench::options();
  if (!o.first_load_only) {
    bench::register_catalogue_benchmarks();
    bench::register_layout_lookup_benchmarks();
    bench::register_scramble_benchmarks();
    bench::register_worst_search_benchmarks();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  bench::Collector collector;
  if (!o.first_load_only) benchmark::RunSpecifiedBenchmarks(&collector);
  const bool agree = o.first_load_only || bench::check_sqlite_agreement();
  bench::report();
  benchmark::Shutdown();
  // The written files are scratch; in a tmpfs they would hold memory.
  std::error_code error;
  if (o.own_write_dir) std::filesystem::remove_all(o.write_dir, error);
  if (!o.disk_write_dir.empty()) std::filesystem::remove_all(o.disk_write_dir, error);
  return agree ? 0 : 1;
}
