// The search on its worst input: a catalogue of about 10 MB whose field 7 is
// a run of one letter, searched for a pattern one letter longer than the run
// (never found). A substring test that compares the pattern at every start
// costs the run's length at each of them; a linear search reads each byte a
// bounded number of times. Beside it, a short absent pattern over the same
// text (what the search costs when it only scans) and glibc's memmem.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "bench.h"
#include "catalogue/catalogue.h"
#include "catalogue/search.h"

namespace bench {
namespace {

constexpr std::size_t kTextBytes = 10'000'000;

std::string run_name(int32_t run) { return size_name(run); }

struct WorstCatalogue {
  catalogue::Catalogue c{};
  ~WorstCatalogue() { catalogue::release(c); }
};

std::map<int32_t, std::unique_ptr<WorstCatalogue>>& loaded_worst() {
  static std::map<int32_t, std::unique_ptr<WorstCatalogue>> all;
  return all;
}

// Writes the catalogue of runs of `run` letters (one section, sorted by
// field 2) and loads it.
catalogue::Catalogue& worst_catalogue(int32_t run) {
  std::unique_ptr<WorstCatalogue>& slot = loaded_worst()[run];
  if (slot) return slot->c;
  const std::string dir = options().data_dir;
  const std::string path = dir + "/worst-" + run_name(run) + ".txt";
  const std::string dictionary = dir + "/worst-dictionary.txt";
  const std::string export_path = options().write_dir + "/export-worst.txt";
  const std::string letters(static_cast<std::size_t>(run), 'a');
  int32_t records = 0;
  {
    FILE* out = std::fopen(path.c_str(), "wb");
    FILE* dict = std::fopen(dictionary.c_str(), "wb");
    if (out == nullptr || dict == nullptr) {
      std::fprintf(stderr, "bench: cannot write %s\n", path.c_str());
      std::exit(1);
    }
    std::fclose(dict);
    for (std::size_t written = 0; written < kTextBytes; ++records) {
      const int n = std::fprintf(out, "Song %d\tC%07d\tsong %07d\tArtist %d\tAlbum\t2001\tComposer\t%s\t%07d.mp3\t3:00\trock\t\n",
                                 records, records, records, records % 97, letters.c_str(), records);
      written += static_cast<std::size_t>(n);
    }
    std::fclose(out);
  }
  slot = std::make_unique<WorstCatalogue>();
  const catalogue::LoadRequest request{records, nullptr, 1, path, export_path, dictionary};
  if (catalogue::initialise(slot->c, request) != catalogue::LoadResult::loaded) {
    std::fprintf(stderr, "bench: cannot load %s\n", path.c_str());
    std::exit(1);
  }
  std::remove(export_path.c_str());
  return slot->c;
}

void finish(benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->UseRealTime(); }

}  // namespace

void register_worst_search_benchmarks() {
  for (int32_t run : kWorstRuns) {
    const std::string longer(static_cast<std::size_t>(run) + 1, 'a');
    const std::string prefix = "search/worst/" + run_name(run) + "/";
    finish(benchmark::RegisterBenchmark((prefix + "core").c_str(), [run, longer](benchmark::State& st) {
      catalogue::Catalogue& c = worst_catalogue(run);
      for (auto _ : st) {
        catalogue::search(c, longer, "");
        benchmark::DoNotOptimize(c.results.count);
      }
      st.counters["results"] = c.results.count;
    }));
    finish(benchmark::RegisterBenchmark((prefix + "core_absent").c_str(), [run](benchmark::State& st) {
      catalogue::Catalogue& c = worst_catalogue(run);
      for (auto _ : st) {
        catalogue::search(c, "xqzvw", "");
        benchmark::DoNotOptimize(c.results.count);
      }
      st.counters["results"] = c.results.count;
    }));
#if defined(__GLIBC__)
    finish(benchmark::RegisterBenchmark((prefix + "peer_memmem").c_str(), [run, longer](benchmark::State& st) {
      const catalogue::Catalogue& c = worst_catalogue(run);
      for (auto _ : st) {
        benchmark::DoNotOptimize(memmem(c.text, static_cast<std::size_t>(c.text_length), longer.data(), longer.size()));
      }
    }));
#endif
  }
}

void unload_worst_catalogues() { loaded_worst().clear(); }

}  // namespace bench
