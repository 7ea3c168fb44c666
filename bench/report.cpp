// The tables printed after the run: ratios of Core to its peers, the goals
// they are held against, the memory of ff1, and the files the plot reads.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "bench.h"
#include "dataset.h"

namespace bench {
namespace {

// A benchmark that did not run has no entry, and NAN stands for its time. The helpers below turn
// NAN into "-" or an empty cell, so the tables can look up names freely without checking first.
double t(const std::string& name) {
  const auto it = times().find(name);
  return it == times().end() ? NAN : it->second;
}

// Builds the name a benchmark was registered under: key("load", "ff1", n, "S=4") gives
// "load/ff1/", the size name, then "/S=4". A part spelled differently from the registration raises
// no error; t() finds nothing and the cell shows "-".
std::string key(const char* group, const char* what, int32_t n, const std::string& tail = "") {
  std::string k = std::string(group) + "/" + what + "/" + size_name(n);
  return tail.empty() ? k : k + "/" + tail;
}

// The largest unit that keeps the figure at 1 or more is chosen, with nanoseconds for whatever is
// left: 0.0123 s prints as "12.3 ms", 2 s as "2.00 s".
std::string duration(double seconds) {
  if (std::isnan(seconds)) return "-";
  char out[32];
  if (seconds >= 1) {
    std::snprintf(out, sizeof out, "%.2f s", seconds);
  } else if (seconds >= 1e-3) {
    std::snprintf(out, sizeof out, "%.3g ms", seconds * 1e3);
  } else if (seconds >= 1e-6) {
    std::snprintf(out, sizeof out, "%.3g us", seconds * 1e6);
  } else {
    std::snprintf(out, sizeof out, "%.3g ns", seconds * 1e9);
  }
  return out;
}

// An unmeasured operand or a divisor of zero or less gives "-", so the division never yields inf
// or nan in a table.
std::string ratio(double a, double b) {
  if (std::isnan(a) || std::isnan(b) || b <= 0) return "-";
  char out[32];
  std::snprintf(out, sizeof out, "%.2f", a / b);
  return out;
}

// "met" / "MISSED" for a ratio against an upper bound; empty when not measured.
std::string verdict_at_most(double a, double b, double goal) {
  // The unrounded quotient is compared, so 1.204 against a goal of 1.2 is "MISSED" even though
  // ratio() prints it as 1.20. A quotient equal to the goal is met.
  if (std::isnan(a) || std::isnan(b) || b <= 0) return "";
  return a / b <= goal ? "met" : "MISSED";
}

// The mirror of verdict_at_most(), for peers that should be slower by some factor: a scan of 12 ms
// against 2 ms for Core gives 6, which meets a goal of 5.
std::string verdict_at_least(double a, double b, double goal) {
  if (std::isnan(a) || std::isnan(b) || b <= 0) return "";
  return a / b >= goal ? "met" : "MISSED";
}

std::string mib(double bytes) {
  char out[32];
  std::snprintf(out, sizeof out, "%.1f MiB", bytes / (1024.0 * 1024.0));
  return out;
}

// Writes Markdown rows straight to the stream and keeps no state but the reference, so the stream
// must outlive the table. One object can serve several tables in turn: each header() starts the
// next, and prose sent to the same stream between rows lands between them.
class Table {
 public:
  explicit Table(std::ostream& out) : out_(out) {}
  void row(std::initializer_list<std::string> cells) {
    out_ << "|";
    for (const std::string& c : cells) out_ << " " << c << " |";
    out_ << "\n";
  }
  // Markdown needs the separator line to recognise a table, one "---|" per column. The rows that
  // follow should have as many cells as the header.
  void header(std::initializer_list<std::string> cells) {
    row(cells);
    out_ << "|";
    for (std::size_t i = 0; i < cells.size(); ++i) out_ << "---|";
    out_ << "\n";
  }

 private:
  std::ostream& out_;
};

// Figures in bytes as the probe process prints them; they mean something only when ok is true.
struct Memory {
  bool ok = false;
  double baseline = 0, peak = 0, resident = 0;
};

// Runs ff1 in a fresh process of this program, so that nothing else the
// benchmark holds counts.
Memory probe(const Layout& l) {
  Memory m;
  // The section lengths go last because their number differs from layout to layout; the arguments
  // before them have fixed places.
  std::vector<std::string> args = {"--rss-probe", l.catalogue_path, options().write_dir + "/probe-export.txt",
                                   l.corpus->dictionary_path, std::to_string(l.corpus->records)};
  for (int32_t s : l.section_lengths) args.push_back(std::to_string(s));
  std::string out;
  // The output is parsed only if the child succeeded, and all three numbers must be read; a partly
  // filled result leaves ok false.
  m.ok = run_self(args, out) &&
         std::sscanf(out.c_str(), "%lf %lf %lf", &m.baseline, &m.peak, &m.resident) == 3;
  return m;
}

// "398 ms to 431 ms": the range of a fresh-process figure.
std::string range(const Samples& s) {
  // Samples may be empty, in which case there is no smallest or largest value to ask for.
  if (s.values.empty()) return "-";
  return duration(s.min()) + " to " + duration(s.max());
}

// One goal row of the first load: a ratio of two fresh-process figures
// against its bound (no bound: shown for reference, no verdict).
void goal_row(Table& tab, const std::string& what, const std::string& place, double a, double b, double bound) {
  // A bound of 0 means no goal: the goal and verdict cells stay empty while the figures and their
  // ratio are still printed.
  const bool held = bound > 0;
  char goal[16] = "";
  if (held) std::snprintf(goal, sizeof goal, "<= %.1f", bound);
  tab.row({what, place, duration(a) + " / " + duration(b), ratio(a, b), goal, held ? verdict_at_most(a, b, bound) : ""});
}

// Runs the child processes first, then writes the prose, a table of times and a table of goals
// from that one set of samples. Both tables therefore describe the same runs, and only the
// "repeated" column comes from times().
void fresh_table(std::ostream& out, int32_t n) {
  const std::vector<int32_t> counts = {kQuerySections, kManySections};
  const FreshLoads f = measure_fresh_loads(n, counts);
  Table tab(out);
  out << "First `ff1` of a fresh process (what a host pays at start-up) against a fresh process that "
         "reads the catalogue file into a fresh buffer and writes a copy (the peer): "
      << f.samples << " child processes each, interleaved (one of each in turn, to each place in turn), "
         "the copy and the export list written ";
  for (std::size_t p = 0; p < f.places.size(); ++p)
    out << (p == 0 ? "" : " and ") << "to " << f.places[p].name << " (`" << f.places[p].dir << "`)";
  // Without the benchmarks (--first-load-only) there is no repeated load.
  const bool repeated = !options().first_load_only;
  out << (repeated ? "; beside them the repeated load in one process (best of the run).\n\n" : ".\n\n");
  // Leaving before a header is written keeps a failed measurement from printing an empty table.
  if (!f.ok) {
    out << "The fresh-process children failed; no figures.\n";
    return;
  }
  // Drops the last cell when there is no repeated load, to match whichever of the two headers
  // below was written. Change the cells here and in both headers together.
  const auto figure = [&](const std::string& place, const std::string& child, const Samples& s, double again) {
    if (repeated) {
      tab.row({place, child, duration(s.median()), duration(s.percentile(0.9)), range(s), duration(again)});
    } else {
      tab.row({place, child, duration(s.median()), duration(s.percentile(0.9)), range(s)});
    }
  };
  if (repeated) {
    tab.header({"Written to", "Child", "median", "90th percentile", "range", "repeated, in one process"});
  } else {
    tab.header({"Written to", "Child", "median", "90th percentile", "range"});
  }
  // The section counts looked up for each place are the ones handed to measure_fresh_loads()
  // above; a count added to one use must be in that list too.
  for (const FreshPlace& place : f.places) {
    figure(place.name, "file copy", place.copy, t(key("load", "peer_file_copy", n)));
    for (int32_t s : counts)
      figure(place.name, "first ff1, " + std::to_string(s) + " sections", place.first_load.at(s),
             t(key("load", "ff1", n, "S=" + std::to_string(s))));
  }
  // The goals are set at 1M records (median and 90th percentile, 64 sections
  // against 4) and at 16.7M (the median, either layout); other sizes show the
  // same ratios for reference.
  const bool large = n >= 10000000;
  const bool goals = n >= 1000000;
  out << "\nThe goals of the first load" << (goals ? "" : " (set for 1M records and more; for reference here)")
      << ": each ratio of this run's figures, the 90th percentile of ff1 against the median of the copy.\n\n";
  tab.header({"Goal", "Written to", "figures", "ratio", "goal", ""});
  for (const FreshPlace& place : f.places) {
    // Each place is compared with the copy written to the same place, so the speed of the storage
    // weighs on both sides of the ratio.
    const double copy = place.copy.median();
    const Samples& s4 = place.first_load.at(kQuerySections);
    const Samples& s64 = place.first_load.at(kManySections);
    // A bound of 0 makes a row reference only. At 1M records the five bounds are 1.3, 1.6, none,
    // none and 1.1; at 16.7M they are 1.5, none, 1.5, none and 1.1; at 100,000 every row is
    // without a verdict.
    goal_row(tab, "first ff1, 4 sections, median / copy", place.name, s4.median(), copy,
             large ? 1.5 : goals ? 1.3 : 0);
    goal_row(tab, "first ff1, 4 sections, 90th percentile / copy", place.name, s4.percentile(0.9), copy,
             goals && !large ? 1.6 : 0);
    goal_row(tab, "first ff1, 64 sections, median / copy", place.name, s64.median(), copy, large ? 1.5 : 0);
    goal_row(tab, "first ff1, 64 sections, 90th percentile / copy", place.name, s64.percentile(0.9), copy, 0);
    goal_row(tab, "first ff1, 64 sections / 4 sections, medians", place.name, s64.median(), s4.median(),
             goals ? 1.1 : 0);
  }
  out << "\n";
}

// Probes each of the two layouts in a child of its own and holds the growth of the peak against a
// budget that scales with the file and the record count.
void memory_table(std::ostream& out, int32_t n) {
  Table tab(out);
  out << "\nMemory of `ff1`, measured in a fresh process: its peak and its resident set after the "
         "call, above what the process held before.\n\n";
  tab.header({"Sections", "peak", "after ff1", "file + 48 B/record", "peak bytes/record beyond the file", ""});
  for (int32_t s : {kQuerySections, 64}) {
    const Layout& l = layout(n, s, options().data_dir, options().write_dir);
    const Memory m = probe(l);
    const double file = static_cast<double>(l.file_bytes);
    // One copy of the file plus 48 bytes per record: at 1M records the second part is 48,000,000
    // bytes, about 45.8 MiB.
    const double budget = file + 48.0 * n;
    // A failed probe still gets a full row of six cells, and the other layout is measured all the
    // same.
    if (!m.ok) {
      tab.row({std::to_string(s), "probe failed", "", mib(budget), "", ""});
      continue;
    }
    // What the process held before the call is subtracted, so only the growth counts against the
    // budget.
    const double peak = m.peak - m.baseline;
    char per[32];
    // This restates the budget per record: with a file of 100 MB, a peak of 140 MB and 1M records
    // it shows 40.0, and the verdict is met up to 48. It turns negative if the peak stays below
    // the file size.
    std::snprintf(per, sizeof per, "%.1f", (peak - file) / n);
    tab.row({std::to_string(s), mib(peak), mib(m.resident - m.baseline), mib(budget), per,
             peak <= budget ? "met" : "MISSED"});
  }
}

// Writes the section for one record count. The fresh-process loads come first, then the tables fed
// from times(), and the memory last; with only the first load asked for, everything fed from
// times() is left out.
void size_tables(std::ostream& out, int32_t n) {
  const Layout& l4 = layout(n, kQuerySections, options().data_dir, options().write_dir);
  const bool goals = n >= 1000000;
  out << "\n### " << size_name(n) << " records (catalogue file " << mib(static_cast<double>(l4.file_bytes))
      << ")" << (goals ? "" : "; the goals are set for 1M records, shown here for reference") << "\n\n";

  Table tab(out);
  fresh_table(out, n);
  if (options().first_load_only) {
    memory_table(out, n);
    return;
  }
  out << "Repeated load, in one process (the goals are held against the fresh-process figures "
         "above): `ff1` and its steps (read + split, merge, export list, dictionary) against "
         "reading the catalogue file and writing a copy.\n\n";
  tab.header({"Sections", "ff1", "read + split", "merge", "export list", "dictionary", "file copy",
              "ff1 / copy"});
  // The copy does not depend on the section count, so its name has no "S=" tail and one figure
  // serves every row.
  const double copy = t(key("load", "peer_file_copy", n));
  for (int32_t s : options().section_counts) {
    const std::string tail = "S=" + std::to_string(s);
    const double ff1 = t(key("load", "ff1", n, tail));
    tab.row({std::to_string(s), duration(ff1), duration(t(key("load", "read_split", n, tail))),
             duration(t(key("load", "merge", n, tail))), duration(t(key("load", "export_list", n, tail))),
             duration(t(key("load", "dictionary", n, tail))), duration(copy), ratio(ff1, copy)});
  }
  out << "\nOf the copy, the read alone (into a fresh buffer, as `ff1` reads): "
      << duration(t(key("load", "peer_file_read", n))) << ".\n\n";

  out << "Search: `ff10` on 4 and on 64 sections against one memmem pass (memchr for one byte) "
         "over the whole catalogue text, and SQLite's ranked query (scan; FTS5 trigram where the "
         "pattern has 3 characters or more) against the 4-section search. Core / memmem is the "
         "slower of the two layouts.\n\n";
  // The goals in this header are only text. The bounds that decide the verdicts are the numbers
  // passed in the row below, so a goal must be changed in both places.
  tab.header({"Pattern", "Filter", "Core S=4", "Core S=64", "64 / 4", "goal <= 1.2", "memmem",
              "Core / memmem", "goal <= 1.5", "SQLite scan", "scan / Core", "goal >= 5", "SQLite FTS5",
              "FTS5 / Core"});
  for (const PatternClass& pc : kPatterns) {
    // The memmem pass has no filtered variant; the same figure stands beside both the filtered and
    // the unfiltered search.
    const double mm = t(key("search", "peer_memmem", n, pc.name));
    for (const char* f : {"no_filter", "filter"}) {
      const std::string tail = std::string(pc.name) + "/" + f;
      const double core = t(key("search", "core", n, tail));
      const double many = t(key("search", "core_s64", n, tail));
      // Without a 64-section figure the 4-section one is used alone. With 2 ms and 2.6 ms against
      // a memmem pass of 2 ms, the slower gives 1.30, within the goal of 1.5.
      const double slower = std::isnan(many) ? core : std::max(core, many);
      const double scan = t(key("search", "sqlite_scan", n, tail));
      const double fts = t(key("search", "sqlite_fts", n, tail));
      // Turning one side into a std::string makes the comparison look at characters; two plain
      // char pointers would be compared by address.
      tab.row({std::string("`") + pc.pattern + "` (" + pc.name + ")", f == std::string("filter") ? kFilter : "-",
               duration(core), duration(many), ratio(many, core), verdict_at_most(many, core, 1.2),
               duration(mm), ratio(slower, mm), verdict_at_most(slower, mm, 1.5), duration(scan),
               ratio(scan, core), verdict_at_least(scan, core, 5), duration(fts), ratio(fts, core)});
    }
  }

  out << "\n`ff37` (8 lookups per iteration; hits spread evenly, so half the records on average) "
         "against a scan of an array of the field-8 strings; beside it what one substring pass over "
         "the text costs and what an index column (a 32-bit hash per record) would give.\n\n";
  tab.header({"Lookups", "Core", "array scan", "Core / scan", "goal <= 1.5", "memmem pass",
              "hash column"});
  // The word is both the first cell of the row and the tail of the benchmark names, so renaming a
  // row would lose its figures.
  for (const char* kind : {"hit", "miss"}) {
    const double core = t(key("ff37", "core", n, kind));
    const double scan = t(key("ff37", "peer_array_scan", n, kind));
    tab.row({kind, duration(core), duration(scan), ratio(core, scan), verdict_at_most(core, scan, 1.5),
             duration(t(key("ff37", "peer_memmem", n, kind))),
             duration(t(key("ff37", "peer_hash_column", n, kind)))});
  }

  out << "\n`ff36` (1000 lookups per iteration, records in random order) against std::lower_bound "
         "over the sorted keys.\n\n";
  tab.header({"Cache", "Core", "lower_bound", "Core / lower_bound", "goal", ""});
  // One lower_bound figure serves both rows, but only the cold cache is held to a goal; the warm
  // row leaves goal and verdict empty.
  const double lb = t(key("ff36", "peer_lower_bound", n));
  const double cold = t(key("ff36", "core", n, "cold"));
  const double warm = t(key("ff36", "core", n, "warm"));
  tab.row({"cold", duration(cold), duration(lb), ratio(cold, lb), "<= 1.2", verdict_at_most(cold, lb, 1.2)});
  tab.row({"warm", duration(warm), duration(lb), ratio(warm, lb), "", ""});

  memory_table(out, n);
}

// These measures do not vary with the record count, so the names are spelled out with their sizes
// instead of going through key(). They must match the strings registered in
// bench/scramble_bench.cpp, sizes included.
void fixed_tables(std::ostream& out) {
  Table tab(out);
  out << "\n### Scrambler (64 MiB) and blob store (16 MiB)\n\n";
  tab.header({"Measure", "Core", "Peer", "Core / peer", "goal <= 2"});
  const double mc = t("scramble/peer_memcpy/64MiB");
  for (const char* e : {"ff30", "ff38"}) {
    const double c = t(std::string("scramble/") + e + "/64MiB");
    tab.row({std::string("`") + e + "` / memcpy", duration(c), duration(mc), ratio(c, mc), verdict_at_most(c, mc, 2)});
  }
  const double fw = t("blob/peer_fwrite/16MiB");
  const double fr = t("blob/peer_fread/16MiB");
  for (const char* file : {"A", "B"}) {
    const double w = t(std::string("blob/write_") + file + "/16MiB");
    const double r = t(std::string("blob/read_") + file + "/16MiB");
    tab.row({std::string("blob file ") + file + " write / fwrite", duration(w), duration(fw), ratio(w, fw),
             verdict_at_most(w, fw, 2)});
    tab.row({std::string("blob file ") + file + " read / fread", duration(r), duration(fr), ratio(r, fr),
             verdict_at_most(r, fr, 2)});
  }
}

void worst_search_table(std::ostream& out) {
  Table tab(out);
  out << "\n### The search on its worst input\n\n"
         "A catalogue of about 10 MB whose field 7 is a run of `a`, searched for one `a` more than the "
         "run (never found), against a short absent pattern (`xqzvw`) over the same text; glibc's "
         "memmem of the long pattern beside them.\n\n";
  tab.header({"Run", "Core, run + 1 letters", "Core, `xqzvw`", "ratio", "goal <= 3", "memmem, run + 1"});
  for (int32_t run : kWorstRuns) {
    // The prefix keeps its trailing slash, since the three measures of a run are looked up by
    // appending their last part.
    const std::string k = "search/worst/" + size_name(run) + "/";
    const double worst = t(k + "core");
    const double absent = t(k + "core_absent");
    tab.row({size_name(run), duration(worst), duration(absent), ratio(worst, absent),
             verdict_at_most(worst, absent, 3), duration(t(k + "peer_memmem"))});
  }
}

// Writes every time by name to one file, and to the other the unfiltered searches as columns for
// gnuplot, where lines starting with # are comments and two blank lines separate data blocks.
void write_csv() {
  std::ofstream all(options().results_dir + "/times.csv");
  all << "benchmark,seconds\n";
  for (const auto& [name, seconds] : times()) all << name << "," << seconds << "\n";

  std::ofstream search(options().results_dir + "/search.csv");
  search << "# records pattern core memmem sqlite_scan sqlite_fts (seconds, no filter)\n";
  for (const PatternClass& pc : kPatterns) {
    for (int32_t n : options().sizes) {
      const std::string tail = std::string(pc.name) + "/no_filter";
      // An unmeasured time is written as the word NaN, so that each row keeps its six columns.
      const auto v = [](double x) { return std::isnan(x) ? std::string("NaN") : std::to_string(x); };
      search << n << " " << pc.name << " " << v(t(key("search", "core", n, tail))) << " "
             << v(t(key("search", "peer_memmem", n, pc.name))) << " "
             << v(t(key("search", "sqlite_scan", n, tail))) << " "
             << v(t(key("search", "sqlite_fts", n, tail))) << "\n";
    }
    search << "\n\n";  // one gnuplot data block per pattern
  }
}

std::string machine() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line, model;
  while (std::getline(cpuinfo, line))
    if (line.rfind("model name", 0) == 0) {
      // Skips the colon and the space after it. The first matching line is enough, as the loop
      // stops there; where no line starts with "model name" the model stays empty.
      model = line.substr(line.find(':') + 2);
      break;
    }
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  // Both factors are converted before multiplying, so the product is formed in floating point:
  // 4,194,304 pages of 4096 bytes come out as 16384.0 MiB.
  const double mem = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGESIZE));
  std::ostringstream out;
  out << model << ", " << cpus << " CPUs online, " << mib(mem);
  return out.str();
}

}  // namespace

void report() {
  // The children below each load a catalogue of their own: the benchmarks'
  // catalogues would only take memory from them.
  unload_catalogue();
  // The whole text is collected first, so the terminal and ratios.md receive the same content.
  // Nothing is printed from it until every child process has finished.
  std::ostringstream out;
  out << "\n## Ratios\n\nMachine: " << machine() << ". Times are real time per iteration.\n";
  for (int32_t n : options().sizes) size_tables(out, n);
  if (!options().first_load_only) {
    fixed_tables(out);
    worst_search_table(out);
  }
  // fputs takes the text as it is, where printf would read a percent sign in it as a format.
  std::fputs(out.str().c_str(), stdout);
  // The temporary stream is closed at the end of this statement, so the file is flushed before the
  // CSV files are written.
  std::ofstream(options().results_dir + "/ratios.md") << out.str();
  write_csv();
  std::printf("\nTables written to %s/ratios.md, times to times.csv, search times to search.csv\n",
              options().results_dir.c_str());
}

}  // namespace bench
