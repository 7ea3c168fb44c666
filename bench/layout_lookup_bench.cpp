// What the section layout costs ff1, and what one ff37 lookup costs.
//
//  - layout/ff1 and layout/merge: the same songs in 64 and in 30,000
//    sections, each section sorted by field 2 (the dataset's layouts) or not
//    (the songs in the order they were made, whose keys are random, cut at
//    random places). Goal: every layout within 1.5x of the sorted 64.
//  - lookup/field8_index_build: what the index of field 8 adds to ff1.
//  - lookup/ff37: hits (field 8 of records spread over the catalogue, each
//    looked up once per round, in a shuffled order) and misses (names of the
//    same shape that no record has), per lookup. Goal: 2 microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "base/alloc.h"
#include "bench.h"
#include "catalogue/catalogue.h"
#include "catalogue/field8_index.h"
#include "catalogue/merge.h"
#include "core.h"
#include "dataset.h"
#include "fixed_file_names.h"
#include "split_order.h"

namespace bench {
namespace {

// One catalogue file and the section lengths to pass with it.
struct LayoutFile {
  const Corpus* corpus = nullptr;
  std::string catalogue_path;
  std::string export_path;
  std::vector<int32_t> section_lengths;
};

void write_file(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::fprintf(stderr, "bench: cannot write %s\n", path.c_str());
    std::exit(1);
  }
  std::fclose(f);
}

// Sections that are not sorted: the songs in the order they were made, each
// section as long as a random share of them (every song goes to a random
// section, as in the sorted layouts, but no section is sorted afterwards).
LayoutFile unsorted_layout(int32_t records, int32_t sections) {
  const Options& o = options();
  LayoutFile f;
  f.corpus = &corpus(records, o.data_dir);
  const std::string name = "n" + std::to_string(records) + "-s" + std::to_string(sections) + "-unsorted";
  const std::string dir = o.data_dir + "/" + name;
  std::filesystem::create_directories(dir);
  f.catalogue_path = dir + "/catalogue.txt";
  f.export_path = (o.write_dir.empty() ? dir : o.write_dir) + "/export-" + name + ".txt";
  std::mt19937 random(20261224u + static_cast<unsigned>(sections));
  f.section_lengths.assign(static_cast<std::size_t>(sections), 0);
  for (int32_t i = 0; i < records; ++i) ++f.section_lengths[random() % static_cast<unsigned>(sections)];
  std::string text;
  for (const std::string& line : f.corpus->lines) text += line;
  write_file(f.catalogue_path, text);
  write_file(dir + "/" + core_test::key_file_name(), std::string(kContentKey) + "\n");
  return f;
}

const LayoutFile& layout_file(int32_t records, int32_t sections, bool sorted) {
  static std::map<std::tuple<int32_t, int32_t, bool>, std::unique_ptr<LayoutFile>> made;
  auto& slot = made[{records, sections, sorted}];
  if (slot) return *slot;
  if (sorted) {
    const Layout& l = layout(records, sections, options().data_dir, options().write_dir);
    slot = std::make_unique<LayoutFile>(LayoutFile{l.corpus, l.catalogue_path, l.export_path, l.section_lengths});
  } else {
    slot = std::make_unique<LayoutFile>(unsorted_layout(records, sections));
  }
  return *slot;
}

const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }
int32_t length(const std::string& s) { return static_cast<int32_t>(s.size()); }

void call_ff1(const LayoutFile& f) {
  forget_loaded_catalogue();
  std::vector<int32_t> sections = f.section_lengths;  // ff1 turns them into sums
  ff1(f.corpus->records, sections.data(), static_cast<int32_t>(sections.size()), bytes(f.catalogue_path),
      length(f.catalogue_path), bytes(f.export_path), length(f.export_path),
      bytes(f.corpus->dictionary_path), length(f.corpus->dictionary_path));
}

std::string case_name(const char* what, int32_t records, int32_t sections, bool sorted) {
  return std::string("layout/") + what + "/" + size_name(records) + "/" + (sorted ? "sorted" : "unsorted") +
         "/S=" + std::to_string(sections);
}

void register_layout(int32_t n, int32_t s, bool sorted) {
  benchmark::RegisterBenchmark(case_name("ff1", n, s, sorted).c_str(), [n, s, sorted](benchmark::State& st) {
    const LayoutFile& f = layout_file(n, s, sorted);
    for (auto _ : st) {
      call_ff1(f);
      st.PauseTiming();
      if (ff9() != n) {
        st.SkipWithError("ff1 did not load the catalogue");
        break;
      }
      ff11();
      st.ResumeTiming();
    }
  })->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

  // The merge alone, from the split's order every round.
  benchmark::RegisterBenchmark(case_name("merge", n, s, sorted).c_str(), [n, s, sorted](benchmark::State& st) {
    const LayoutFile& f = layout_file(n, s, sorted);
    catalogue::Catalogue c{};
    if (catalogue::read_and_split(c, f.catalogue_path.c_str(), n) != catalogue::LoadResult::loaded) {
      st.SkipWithError("the catalogue did not load");
      return;
    }
    std::vector<int32_t> sections;
    for (auto _ : st) {
      st.PauseTiming();
      forget_merge(c);
      sections = f.section_lengths;
      st.ResumeTiming();
      catalogue::merge_sections(c, sections.data(), s);
    }
    catalogue::release(c);
  })->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
}

// What building the index of field 8 adds to ff1 (after the merge).
void register_field8_index_build(int32_t n) {
  const std::string name = "lookup/field8_index_build/" + size_name(n);
  benchmark::RegisterBenchmark(name.c_str(), [n](benchmark::State& st) {
    const LayoutFile& f = layout_file(n, kQuerySections, true);
    catalogue::Catalogue c{};
    std::vector<int32_t> sections = f.section_lengths;
    if (catalogue::read_and_split(c, f.catalogue_path.c_str(), n) != catalogue::LoadResult::loaded ||
        !catalogue::merge_sections(c, sections.data(), static_cast<int32_t>(sections.size()))) {
      st.SkipWithError("the catalogue did not load");
      return;
    }
    for (auto _ : st) {
      catalogue::build_field8_index(c);
      st.PauseTiming();
      catalogue::release_field8_index(c.field8);
      st.ResumeTiming();
    }
    catalogue::release(c);
  })->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
}

// Names of the shape of field 8 ("0001234_slug.mp3"); a miss starts with a
// letter where every name has a digit.
void register_ff37(int32_t n) {
  for (const bool hits : {true, false}) {
    const std::string name = "lookup/ff37/" + size_name(n) + "/" + (hits ? "hit" : "miss");
    benchmark::RegisterBenchmark(name.c_str(), [n, hits](benchmark::State& st) {
      const Layout& l = layout(n, kQuerySections, options().data_dir, options().write_dir);
      const LayoutFile& f = layout_file(n, kQuerySections, true);
      call_ff1(f);
      if (ff9() != n) {
        st.SkipWithError("ff1 did not load the catalogue");
        return;
      }
      // Distinct records, far more than the caches hold at 1M records, in
      // a shuffled order; field 8 is unique in these catalogues.
      const int32_t lookups = std::min<int32_t>(n, 1 << 16);
      std::vector<std::pair<std::string, int32_t>> needles;
      for (int32_t i = 0; i < lookups; ++i) {
        const auto r = static_cast<int32_t>(static_cast<int64_t>(n) * (2 * i + 1) / (2 * lookups));
        std::string text(field_of(l.corpus->lines[static_cast<std::size_t>(l.merged[r])], 8));
        if (!hits) text[0] = 'X';
        needles.emplace_back(std::move(text), hits ? r : -1);
      }
      std::shuffle(needles.begin(), needles.end(), std::mt19937(7));
      for (const auto& [text, expected] : needles) {
        if (ff37(bytes(text), length(text)) != expected) {
          st.SkipWithError("ff37 found the wrong record");
          ff11();
          return;
        }
      }
      for (auto _ : st)
        for (const auto& needle : needles) benchmark::DoNotOptimize(ff37(bytes(needle.first), length(needle.first)));
      st.counters["per_lookup"] = benchmark::Counter(static_cast<double>(needles.size()),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
      ff11();
    })->Unit(benchmark::kMillisecond)->UseRealTime();
  }
}

}  // namespace

void register_layout_lookup_benchmarks() {
  for (const int32_t n : options().sizes) {
    for (const bool sorted : {true, false})
      for (const int32_t s : {64, 30000}) register_layout(n, s, sorted);
    register_field8_index_build(n);
    register_ff37(n);
  }
}

}  // namespace bench
