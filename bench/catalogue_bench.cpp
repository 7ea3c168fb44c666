// The catalogue's benchmarks and their peers: ff1 whole and by step against a
// file copy, ff10 against one memmem pass and SQLite, ff37 against a scan of
// a field-8 array, ff36 against std::lower_bound.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "api/library_state.h"
#include "bench.h"
#include "catalogue/catalogue.h"
#include "catalogue/dictionary.h"
#include "catalogue/export_list.h"
#include "catalogue/fields.h"
#include "catalogue/merge.h"
#include "catalogue/search.h"
#include "core.h"
#include "dataset.h"
#include "split_order.h"
#include "sqlite_peer.h"

namespace bench {
namespace {

// layout() keeps each (records, sections) pair it has built and returns the same object again, so
// the address of the result identifies a layout; ensure_loaded relies on that. The first call for
// a pair generates the files, which is why the benchmarks call this ahead of their timed loops.
const Layout& lay(int32_t records, int32_t sections) {
  return layout(records, sections, options().data_dir, options().write_dir);
}

const unsigned char* bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}
int32_t length(const std::string& s) { return static_cast<int32_t>(s.size()); }

catalogue::Catalogue& loaded() { return api::g_state.catalogue; }

// The layout whose catalogue the library holds now, if any.
const Layout* g_loaded = nullptr;

// Passes ff1 a fresh copy of the lengths on each call, so that the layout's own stay usable for
// the next round. It leaves g_loaded alone: a caller that uses it directly has to bring g_loaded
// in line itself.
void call_ff1(const Layout& l) {
  std::vector<int32_t> sections = l.section_lengths;  // ff1 turns them into sums
  ff1(l.corpus->records, sections.data(), static_cast<int32_t>(sections.size()),
      bytes(l.catalogue_path), length(l.catalogue_path), bytes(l.export_path),
      length(l.export_path), bytes(l.corpus->dictionary_path),
      length(l.corpus->dictionary_path));
}

// Loads only when the library holds another layout, so query benchmarks on the same one share a
// single load. Call it before the timed loop, or the load counts in the first iteration.
void ensure_loaded(const Layout& l) {
  if (g_loaded == &l) return;
  call_ff1(l);
  g_loaded = &l;
  // The record count is how a failed load shows here, and the process ends on a mismatch: figures
  // taken on a wrong catalogue would look like real ones.
  if (ff9() != l.corpus->records) {
    std::fprintf(stderr, "bench: ff1 did not load %s\n", l.catalogue_path.c_str());
    std::exit(1);
  }
}

// Joins the parts with slashes: "load", "ff1", 100000 and "S=4" give "load/ff1/100k/S=4", and an
// empty tail adds no slash. times() is keyed by these names, so a change here also changes the
// keys.
std::string name(const char* group, const char* what, int32_t records, const std::string& tail = "") {
  std::string n = std::string(group) + "/" + what + "/" + size_name(records);
  return tail.empty() ? n : n + "/" + tail;
}

// Wall-clock time sets both the figure and the number of iterations, so time spent waiting for the
// disk counts, which CPU time would leave out.
void finish(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

// The load and its peer read and write whole files: a longer run evens out
// the page cache's moods.
void finish_load(benchmark::internal::Benchmark* b) {
  finish(b);
  b->MinTime(1.0);
}

// ---- ff1 and its steps -----------------------------------------------------

void register_load(int32_t n, int32_t s) {
  const std::string tail = "S=" + std::to_string(s);
  // The lambda runs long after register_load has returned, hence the captures by value. The layout
  // is fetched inside it, so a benchmark that is filtered out builds no data.
  finish_load(benchmark::RegisterBenchmark(name("load", "ff1", n, tail).c_str(), [n, s](benchmark::State& st) {
    const Layout& l = lay(n, s);
    for (auto _ : st) {
      call_ff1(l);
      // The unload has to happen in each round, so that the next ff1 starts with nothing loaded,
      // but its time is no part of the load.
      st.PauseTiming();
      ff11();
      st.ResumeTiming();
    }
    // The last round ended with ff11, so the library is empty. Without this reset, ensure_loaded
    // could take a layout for loaded that is gone.
    g_loaded = nullptr;
  }));

  finish_load(benchmark::RegisterBenchmark(name("load", "read_split", n, tail).c_str(), [n, s](benchmark::State& st) {
    const Layout& l = lay(n, s);
    catalogue::Catalogue c{};
    for (auto _ : st) {
      catalogue::read_and_split(c, l.catalogue_path.c_str(), n);
      st.PauseTiming();
      catalogue::release(c);
      st.ResumeTiming();
    }
  }));

  benchmark::internal::Benchmark* merge = benchmark::RegisterBenchmark(name("load", "merge", n, tail).c_str(), [n, s](benchmark::State& st) {
    const Layout& l = lay(n, s);
    catalogue::Catalogue c{};
    // Read and split once, outside the loop: the rounds below repeat only the merge on this one
    // catalogue.
    catalogue::read_and_split(c, l.catalogue_path.c_str(), n);
    std::vector<int32_t> sections;
    for (auto _ : st) {
      st.PauseTiming();
      forget_merge(c);  // every round from the split's order
      // merge_sections gets a writable array, so each round starts again from the layout's
      // lengths, copied while the clock is stopped.
      sections = l.section_lengths;
      st.ResumeTiming();
      catalogue::merge_sections(c, sections.data(), s);
    }
    catalogue::release(c);
  });
  // One section takes no merging, only a copy of the split's order into the
  // merged order (about a millisecond at 1M records): 20 rounds tell it.
  if (s == 1) {
    // Uses finish and not finish_load because Google Benchmark does not accept a fixed iteration
    // count together with a minimum time. At about 1 ms a round, a minimum of one second would
    // mean some 1000 rounds, each with its untimed reset.
    finish(merge);
    merge->Iterations(20);
  } else {
    finish_load(merge);
  }

  finish_load(benchmark::RegisterBenchmark(name("load", "export_list", n, tail).c_str(), [n, s](benchmark::State& st) {
    const Layout& l = lay(n, s);
    catalogue::Catalogue c{};
    catalogue::read_and_split(c, l.catalogue_path.c_str(), n);
    std::vector<int32_t> sections = l.section_lengths;
    catalogue::merge_sections(c, sections.data(), s);
    // Each round writes the same path again, from a catalogue that was split and merged once
    // before the loop, so only the writing is timed.
    for (auto _ : st) catalogue::write_export_list(c, l.export_path.c_str());
    catalogue::release(c);
    std::remove(l.export_path.c_str());
  }));

  finish_load(benchmark::RegisterBenchmark(name("load", "dictionary", n, tail).c_str(), [n, s](benchmark::State& st) {
    const Layout& l = lay(n, s);
    catalogue::Dictionary d{};
    for (auto _ : st) {
      catalogue::load_dictionary(d, l.corpus->dictionary_path.c_str(), n);
      st.PauseTiming();
      catalogue::release_dictionary(d);
      st.ResumeTiming();
    }
  }));
}

// The limit of load plus export: read the catalogue file whole, write it out.
void register_file_copy(int32_t n) {
  finish_load(benchmark::RegisterBenchmark(name("load", "peer_file_copy", n).c_str(), [n](benchmark::State& st) {
    // One section count is enough for the peer: layouts of the same size hold the same lines in
    // another order, so their catalogue files have the same number of bytes.
    const Layout& l = lay(n, kQuerySections);
    const std::string copy = options().write_dir + "/copy-n" + std::to_string(n) + ".txt";
    for (auto _ : st) {
      std::size_t size = 0;
      unsigned char* buffer = read_whole(l.catalogue_path, size);
      std::FILE* out = std::fopen(copy.c_str(), "wb");
      std::fwrite(buffer, 1, size, out);
      // Closing belongs to the timed part, since fclose hands the last buffered bytes to the
      // system.
      std::fclose(out);
      st.PauseTiming();  // the buffer's release is no part of the copy, as ff11 is none of ff1
      std::free(buffer);
      st.ResumeTiming();
    }
    std::remove(copy.c_str());
  }));
}

// Half of the copy: the read alone, into a fresh buffer, as ff1 reads.
void register_file_read(int32_t n) {
  finish_load(benchmark::RegisterBenchmark(name("load", "peer_file_read", n).c_str(), [n](benchmark::State& st) {
    const Layout& l = lay(n, kQuerySections);
    for (auto _ : st) {
      std::size_t size = 0;
      unsigned char* buffer = read_whole(l.catalogue_path, size);
      st.PauseTiming();
      std::free(buffer);
      st.ResumeTiming();
    }
  }));
}

// ---- ff10 -----------------------------------------------------------------

// Occurrences of `needle` in the whole catalogue text: the limit of a
// substring search. memchr for a single byte.
std::size_t count_occurrences(const unsigned char* text, std::size_t size, std::string_view needle) {
  // Moves on by one byte after a hit, not by the needle's length, so overlapping occurrences
  // count: "aa" occurs twice in "aaa". All three search branches keep to this and give the same
  // count.
  std::size_t hits = 0;
  const unsigned char* p = text;
  const unsigned char* const end = text + size;
  if (needle.size() == 1) {
    // After a hit on the last byte p equals end, and the first test stops the loop before memchr
    // is asked to search zero bytes; with no further hit p becomes null and ends it as well.
    while (p < end && (p = static_cast<const unsigned char*>(
                           std::memchr(p, needle[0], static_cast<std::size_t>(end - p))))) {
      ++hits;
      ++p;
    }
    return hits;
  }
#if defined(__GLIBC__)
  while (p < end && (p = static_cast<const unsigned char*>(
                         memmem(p, static_cast<std::size_t>(end - p), needle.data(), needle.size())))) {
    ++hits;
    ++p;
  }
#else
  const std::string_view hay(reinterpret_cast<const char*>(text), size);
  for (std::size_t at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at + 1))
    ++hits;
#endif
  return hits;
}

void register_search(int32_t n) {
  // Each pattern gives three benchmarks, the core search with and without the filter and one
  // memmem pass, so the six patterns make 18 per size.
  for (const PatternClass& pc : kPatterns) {
    for (bool filtered : {false, true}) {
      const std::string tail = std::string(pc.name) + (filtered ? "/filter" : "/no_filter");
      finish(benchmark::RegisterBenchmark(name("search", "core", n, tail).c_str(), [n, pc, filtered](benchmark::State& st) {
        ensure_loaded(lay(n, kQuerySections));
        const char* filter = filtered ? kFilter : "";
        for (auto _ : st) {
          ff10(pc.pattern, filter);
          benchmark::DoNotOptimize(ff8());
        }
        st.counters["results"] = ff8();
      }));
    }
    // Registered once per pattern, outside the filter loop, as a raw pass knows no fields to
    // filter on. Its counter is called "occurrences" because one record can contain the pattern
    // several times; it is not comparable with "results".
    finish(benchmark::RegisterBenchmark(name("search", "peer_memmem", n, pc.name).c_str(), [n, pc](benchmark::State& st) {
      ensure_loaded(lay(n, kQuerySections));
      const catalogue::Catalogue& c = loaded();
      std::size_t hits = 0;
      for (auto _ : st) {
        hits = count_occurrences(c.text, static_cast<std::size_t>(c.text_length), pc.pattern);
        benchmark::DoNotOptimize(hits);
      }
      st.counters["occurrences"] = static_cast<double>(hits);
    }));
  }
}

// The search on kManySections sections. The library holds one catalogue, the
// benchmarks' other one (kQuerySections): this one is a catalogue of its own,
// searched by the function behind ff10, so that the two layouts' searches can
// run interleaved (--benchmark_enable_random_interleaving) without a reload.
struct OwnCatalogue {
  int32_t records = 0;
  catalogue::Catalogue c{};
  // unload_catalogue may have released this catalogue already, and the destructor does it again at
  // exit, so release has to accept a catalogue that was released before.
  ~OwnCatalogue() { catalogue::release(c); }
};
OwnCatalogue g_many;

catalogue::Catalogue& many_sections(int32_t n) {
  OwnCatalogue& own = g_many;
  // Only one size is held at a time, and 0 stands for none. Asking for 100000 and then 300000
  // loads twice; asking for 300000 again returns at once.
  if (own.records != n) {
    const Layout& l = lay(n, kManySections);
    std::vector<int32_t> sections = l.section_lengths;
    // A file name of its own, since the layouts write their export lists to export.txt in the same
    // directory. The list is only a by-product of initialise here and is removed after the load.
    const std::string export_path = options().write_dir + "/export-own.txt";
    const catalogue::LoadRequest request{n, sections.data(), static_cast<int32_t>(sections.size()),
                                         l.catalogue_path, export_path, l.corpus->dictionary_path};
    if (catalogue::initialise(own.c, request) != catalogue::LoadResult::loaded) {
      std::fprintf(stderr, "bench: cannot load %s\n", l.catalogue_path.c_str());
      std::exit(1);
    }
    std::remove(export_path.c_str());
    own.records = n;
  }
  return own.c;
}

void register_search_many_sections(int32_t n) {
  for (const PatternClass& pc : kPatterns) {
    for (bool filtered : {false, true}) {
      const std::string tail = std::string(pc.name) + (filtered ? "/filter" : "/no_filter");
      // The "s64" in the name is written out by hand, so it has to follow kManySections if that
      // changes.
      finish(benchmark::RegisterBenchmark(name("search", "core_s64", n, tail).c_str(), [n, pc, filtered](benchmark::State& st) {
        catalogue::Catalogue& c = many_sections(n);
        const char* filter = filtered ? kFilter : "";
        for (auto _ : st) {
          catalogue::search(c, pc.pattern, filter);
          benchmark::DoNotOptimize(c.results.count);
        }
        st.counters["results"] = c.results.count;
      }));
    }
  }
}

// An entry exists only for sizes whose SQLite benchmark ran, because sqlite_peer adds it on first
// use. check_sqlite_agreement walks this map and so checks just those sizes.
std::map<int32_t, std::unique_ptr<SqlitePeer>>& sqlite_peers() {
  static std::map<int32_t, std::unique_ptr<SqlitePeer>> peers;
  return peers;
}

SqlitePeer& sqlite_peer(int32_t n) {
  auto& peer = sqlite_peers()[n];
  if (!peer) {
    // Built from the same layout that the library loads for its queries, so both number the
    // records alike and their result lists can be compared directly. Later benchmarks of this size
    // reuse the peer, which is built ahead of the timed loop.
    peer = std::make_unique<SqlitePeer>(lay(n, kQuerySections));
    std::fprintf(stderr, "bench: SQLite table of %s records built in %.1f s, trigram index in %.1f s\n",
                 size_name(n).c_str(), peer->build_seconds(), peer->fts_build_seconds());
  }
  return *peer;
}

void register_sqlite(int32_t n) {
  // The limit itself is still included: with the default of 1000000, the 1M size runs and larger
  // ones register nothing.
  if (!sqlite_available() || n > options().sqlite_max_records) return;
  for (const PatternClass& pc : kPatterns) {
    for (bool filtered : {false, true}) {
      const std::string tail = std::string(pc.name) + (filtered ? "/filter" : "/no_filter");
      for (bool fts : {false, true}) {
        finish(benchmark::RegisterBenchmark(name("search", fts ? "sqlite_fts" : "sqlite_scan", n, tail).c_str(),
                                            [n, pc, filtered, fts](benchmark::State& st) {
          SqlitePeer& peer = sqlite_peer(n);
          const char* filter = filtered ? kFilter : "";
          std::size_t count = 0;
          for (auto _ : st) {
            count = (fts ? peer.fts(pc.pattern, filter) : peer.scan(pc.pattern, filter)).size();
            benchmark::DoNotOptimize(count);
          }
          st.counters["results"] = static_cast<double>(count);
        }));
      }
    }
  }
}

// ---- ff37 -----------------------------------------------------------------

constexpr int kLookups = 8;

// Field 8 of records spread evenly over the catalogue (their average
// position is the middle), and as many names that no record has.
std::vector<std::string> field8_needles(const Layout& l, bool hits) {
  std::vector<std::string> out;
  const auto n = static_cast<int64_t>(l.merged.size());
  for (int i = 0; i < kLookups; ++i) {
    if (hits) {
      // Takes the middle of each of eight equal parts. For 100 records the positions are 6, 18,
      // 31, 43, 56, 68, 81 and 93, with an average of 49.5. register_ff37 repeats this formula for
      // its expected results, so change both together.
      const int64_t r = n * (2 * i + 1) / (2 * kLookups);
      out.emplace_back(field_of(l.corpus->lines[l.merged[r]], 8));
    } else {
      out.push_back("9999999_no_such_song_" + std::to_string(i) + ".mp3");
    }
  }
  return out;
}

// Follows the merged order, so an index into this array is the record number that ff37 returns for
// the same name.
std::vector<std::string> field8_array(const Layout& l) {
  std::vector<std::string> out;
  out.reserve(l.merged.size());
  for (int32_t line : l.merged) out.emplace_back(field_of(l.corpus->lines[line], 8));
  return out;
}

// The 32-bit FNV-1a hash: xor a byte in, then multiply, wrapping modulo 2^32. Different names can
// share a value, so a match is only a candidate until the strings are compared.
uint32_t fnv1a(std::string_view s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

void register_ff37(int32_t n) {
  for (bool hits : {true, false}) {
    const char* tail = hits ? "hit" : "miss";
    finish(benchmark::RegisterBenchmark(name("ff37", "core", n, tail).c_str(), [n, hits](benchmark::State& st) {
      const Layout& l = lay(n, kQuerySections);
      ensure_loaded(l);
      const std::vector<std::string> needles = field8_needles(l, hits);
      for (std::size_t i = 0; i < needles.size(); ++i) {
        const int32_t expected = hits ? static_cast<int32_t>(n * (2 * static_cast<int64_t>(i) + 1) / (2 * kLookups)) : -1;
        // Checks each answer once before timing. Field 8 contains the song's id, so a name belongs
        // to one record and exactly one position is right; a miss has to give -1.
        if (ff37(bytes(needles[i]), length(needles[i])) != expected) {
          // SkipWithError only marks the run as failed and does not leave the function, hence the
          // return.
          st.SkipWithError("ff37 found the wrong record");
          return;
        }
      }
      // One iteration is all eight lookups, in this benchmark and its peers alike, so divide by
      // kLookups for the time of one.
      for (auto _ : st)
        for (const std::string& needle : needles) benchmark::DoNotOptimize(ff37(bytes(needle), length(needle)));
    }));

    finish(benchmark::RegisterBenchmark(name("ff37", "peer_array_scan", n, tail).c_str(), [n, hits](benchmark::State& st) {
      const Layout& l = lay(n, kQuerySections);
      const std::vector<std::string> needles = field8_needles(l, hits);
      const std::vector<std::string> array = field8_array(l);
      for (auto _ : st) {
        for (const std::string& needle : needles) {
          int32_t found = -1;
          for (std::size_t r = 0; r < array.size(); ++r) {
            if (array[r] == needle) {
              found = static_cast<int32_t>(r);
              break;
            }
          }
          benchmark::DoNotOptimize(found);
        }
      }
    }));

    // What the library's text allows without an index: one substring pass
    // over the whole catalogue text.
    finish(benchmark::RegisterBenchmark(name("ff37", "peer_memmem", n, tail).c_str(), [n, hits](benchmark::State& st) {
      // Counts through to the end of the text and does not stop at the first hit, so hits and
      // misses both cost a full pass, unlike the array scan, which breaks off at the record it
      // finds.
      const Layout& l = lay(n, kQuerySections);
      ensure_loaded(l);
      const std::vector<std::string> needles = field8_needles(l, hits);
      const catalogue::Catalogue& c = loaded();
      for (auto _ : st)
        for (const std::string& needle : needles)
          benchmark::DoNotOptimize(count_occurrences(c.text, static_cast<std::size_t>(c.text_length), needle));
    }));

    // What a per-record index column would give: a 32-bit hash of field 8
    // per record, scanned, the candidate confirmed in the array.
    finish(benchmark::RegisterBenchmark(name("ff37", "peer_hash_column", n, tail).c_str(), [n, hits](benchmark::State& st) {
      const Layout& l = lay(n, kQuerySections);
      const std::vector<std::string> needles = field8_needles(l, hits);
      const std::vector<std::string> array = field8_array(l);
      std::vector<uint32_t> column(array.size());
      for (std::size_t r = 0; r < array.size(); ++r) column[r] = fnv1a(array[r]);
      for (auto _ : st) {
        for (const std::string& needle : needles) {
          const uint32_t h = fnv1a(needle);
          int32_t found = -1;
          for (std::size_t r = 0; r < column.size(); ++r) {
            // The string is read only when the hashes are equal. On a miss over 1M records, about
            // 1000000 / 2^32 or 0.0002 false candidates are to be expected, so the scan stays
            // almost wholly in the column.
            if (column[r] == h && array[r] == needle) {
              found = static_cast<int32_t>(r);
              break;
            }
          }
          benchmark::DoNotOptimize(found);
        }
      }
    }));
  }
}

// ---- ff36 -----------------------------------------------------------------

constexpr std::size_t kBatch = 1000;

// A Fisher-Yates shuffle driven by a linear congruential generator with a fixed seed: the core and
// its peer visit the records in the same order, in every run. The shift takes the high bits, as
// the low bits of such a generator repeat after short periods.
std::vector<int32_t> shuffled_records(int32_t n) {
  std::vector<int32_t> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  uint64_t state = 0x1234567;
  for (std::size_t i = order.size(); i > 1; --i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    std::swap(order[i - 1], order[(state >> 33) % i]);
  }
  return order;
}

void register_ff36(int32_t n) {
  for (bool cold : {true, false}) {
    finish(benchmark::RegisterBenchmark(name("ff36", "core", n, cold ? "cold" : "warm").c_str(), [n, cold](benchmark::State& st) {
      ensure_loaded(lay(n, kQuerySections));
      const std::vector<int32_t> order = shuffled_records(n);
      catalogue::Dictionary& d = loaded().dictionary;
      // Bytes of 0xff make each int32_t entry -1, which is the state the cold runs start from. The
      // cache has to hold at least one entry per record, or this would write past it.
      const auto reset = [&] { std::memset(d.cache, 0xff, order.size() * sizeof(int32_t)); };
      reset();
      unsigned char buf[4096];
      int32_t len = 0;
      // The warm run looks up each record once before the clock starts, so the timed lookups find
      // their entries already filled.
      if (!cold)
        for (int32_t r : order) ff36(r, buf, &len);
      std::size_t at = 0;
      for (auto _ : st) {
        // Starts over when no full batch is left: 30000 records give 30 batches a pass, and 2500
        // would give two, leaving the last 500 unused. A cold run also clears the cache here, so
        // no record is met twice between resets. The record count must be at least kBatch.
        if (at + kBatch > order.size()) {
          at = 0;
          if (cold) {
            st.PauseTiming();
            reset();
            st.ResumeTiming();
          }
        }
        for (std::size_t i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(ff36(order[at + i], buf, &len));
        at += kBatch;
      }
      // The catalogue stays loaded for later benchmarks, so the cache is handed on empty whichever
      // variant ran.
      reset();
    }));
  }

  finish(benchmark::RegisterBenchmark(name("ff36", "peer_lower_bound", n).c_str(), [n](benchmark::State& st) {
    const Layout& l = lay(n, kQuerySections);
    const std::vector<int32_t> order = shuffled_records(n);
    const std::vector<std::string>& keys = l.corpus->dictionary_keys;
    std::vector<std::string_view> record_key(l.merged.size());
    // The keys are gathered before timing, so the peer is charged for the binary search alone. The
    // views point into the corpus lines, which stay in place for the whole run.
    for (std::size_t r = 0; r < l.merged.size(); ++r) record_key[r] = field_of(l.corpus->lines[l.merged[r]], 2);
    std::size_t at = 0;
    for (auto _ : st) {
      if (at + kBatch > order.size()) at = 0;
      for (std::size_t i = 0; i < kBatch; ++i) {
        const std::string_view key = record_key[static_cast<std::size_t>(order[at + i])];
        const auto it = std::lower_bound(keys.begin(), keys.end(), key,
                                         [](const std::string& a, std::string_view b) { return a < b; });
        // lower_bound gives the first key that is not smaller, which need not be equal, so the key
        // is compared once more. Many records do end in -1, since the dictionary was given only
        // about 600 of 1000 distinct keys.
        benchmark::DoNotOptimize(it != keys.end() && *it == key ? it - keys.begin() : -1);
      }
      at += kBatch;
    }
  }));
}

}  // namespace

void register_catalogue_benchmarks() {
  for (int32_t n : options().sizes) {
    // Google Benchmark normally runs in registration order, so a size's loads come first and leave
    // the library empty; the searches, ff37 and ff36 that follow then share one load.
    for (int32_t s : options().section_counts) register_load(n, s);
    register_file_copy(n);
    register_file_read(n);
    register_search(n);
    register_sqlite(n);
    register_ff37(n);
    register_ff36(n);
    register_search_many_sections(n);
  }
}

void forget_loaded_catalogue() { g_loaded = nullptr; }

void unload_catalogue() {
  ff11();
  g_loaded = nullptr;
  catalogue::release(g_many.c);
  // Tells many_sections that nothing is held, so that its next call loads again instead of
  // returning the released catalogue.
  g_many.records = 0;
  unload_worst_catalogues();
}

// Finds the size by seeking to the end, then reads everything in one call. A short read frees the
// buffer and gives nullptr, though size is already set by then, so callers have to go by the
// pointer.
unsigned char* read_whole(const std::string& path, std::size_t& size) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return nullptr;
  std::fseek(in, 0, SEEK_END);
  size = static_cast<std::size_t>(std::ftell(in));
  std::fseek(in, 0, SEEK_SET);
  auto* buffer = static_cast<unsigned char*>(std::malloc(size));
  if (buffer != nullptr && std::fread(buffer, 1, size, in) != size) {
    std::free(buffer);
    buffer = nullptr;
  }
  std::fclose(in);
  return buffer;
}

// A check that could not be made, without SQLite or without any SQLite benchmark run, returns
// true: false is kept for a real difference in results.
bool check_sqlite_agreement() {
  if (!sqlite_available()) {
    std::printf("\nSQLite agreement: SQLite not found at build time; not checked.\n");
    return true;
  }
  if (sqlite_peers().empty()) {
    std::printf("\nSQLite agreement: no SQLite benchmark ran; not checked.\n");
    return true;
  }
  bool all_agree = true;
  std::printf("\nSQLite agreement (the ranked record lists of Core, the SQLite scan and the "
              "SQLite trigram query):\n");
  for (const auto& [n, built] : sqlite_peers()) {
    const Layout& l = lay(n, kQuerySections);
    ensure_loaded(l);
    SqlitePeer& peer = *built;
    for (const PatternClass& pc : kPatterns) {
      for (const char* filter : {"", kFilter}) {
        ff10(pc.pattern, filter);
        const catalogue::ResultList& r = loaded().results;
        // Copied out because the results belong to the library's catalogue and the next ff10
        // replaces them.
        const std::vector<int32_t> core(r.records, r.records + r.count);
        const std::vector<int32_t> scan = peer.scan(pc.pattern, filter);
        const std::vector<int32_t> fts = peer.fts(pc.pattern, filter);
        // Comparing vectors covers length, content and order, so the same records in another
        // ranking also count as a difference. The loop goes on after one, so that all twelve
        // pattern and filter pairs of each size are printed.
        const bool agree = core == scan && core == fts;
        all_agree = all_agree && agree;
        std::printf("  %-4s %-12s %-9s core %7zu  sqlite scan %7zu  sqlite fts %7zu  %s\n",
                    size_name(n).c_str(), pc.name, *filter ? "filter" : "no filter", core.size(),
                    scan.size(), fts.size(), agree ? "agree" : "!!! DIFFER !!!");
      }
    }
  }
  if (!all_agree) {
    std::printf("\n!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n"
                "!!! Core's search results DIFFER from SQLite's for the patterns above !!!\n"
                "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n");
  }
  return all_agree;
}

}  // namespace bench
