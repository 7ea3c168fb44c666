// core-soak: loads, searches and releases a catalogue many times in one
// process, through the shared library as a host calls it, and reports the
// process's resident memory from /proc/self/statm as it goes. A library that
// keeps anything of a released catalogue grows; this one must stay flat.
//
//   core-soak [--cycles N] [--records N] [--max-growth-kib N]
//
// Prints the resident size after the first cycle (the start: the library and
// the allocator have reached their working set), every tenth of the run, and
// after the last; exits 1 when the end exceeds the start by more than
// --max-growth-kib (default 2048), 2 when a cycle does not load or find what
// it should. Not a test: a figure for CI's log, with a limit against leaks.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core.h"

namespace {

namespace fs = std::filesystem;

long resident_kib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Three sorted sections of songs, eleven TAB-terminated fields each, and a
// dictionary holding every other key.
struct Files {
  fs::path dir;
  std::vector<int32_t> sections;
  std::string catalogue, export_list, dictionary;
};

Files make_files(const fs::path& dir, int records) {
  Files f{dir, {}, (dir / "catalogue.txt").string(), (dir / "export.txt").string(),
          (dir / "dictionary.txt").string()};
  std::string catalogue;
  std::vector<std::string> keys;
  const int per_section = (records + 2) / 3;
  for (int s = 0; s < 3; ++s) {
    const int first = s * per_section;
    const int last = std::min(records, first + per_section);
    f.sections.push_back(last - first);
    for (int i = first; i < last; ++i) {
      // Keys sorted inside each section: the section letter last.
      char key[32];
      std::snprintf(key, sizeof key, "song %06d %c", i - first, 'a' + s);
      keys.push_back(key);
      catalogue += "t" + std::to_string(i) + "\tartist " + std::to_string(i % 97) + "\t" + key +
                   "\tsong " + std::to_string(i) + "\tperformer\t1999\tperformer\talbum " +
                   std::to_string(i % 31) + "\t" + std::to_string(i) + (i % 2 ? ".mid" : ".mp3") +
                   "\t3:45\t" + (i % 3 ? "pop" : "rock") + "\t\n";
    }
  }
  std::sort(keys.begin(), keys.end());
  std::string dictionary;
  for (std::size_t i = 0; i < keys.size(); i += 2) dictionary += keys[i] + ";value\n";
  write_file(f.catalogue, catalogue);
  write_file(f.dictionary, dictionary);
  write_file(dir / "content.key", "soak-key-1234\n");
  return f;
}

const unsigned char* bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}
int32_t length(const std::string& s) { return static_cast<int32_t>(s.size()); }

// One cycle: ff1, a search, a dictionary lookup, ff11. False when the
// catalogue did not load or the search found nothing.
bool cycle(const Files& f, int records) {
  std::vector<int32_t> sections = f.sections;  // ff1 turns them into running sums
  ff1(records, sections.data(), static_cast<int32_t>(sections.size()), bytes(f.catalogue),
      length(f.catalogue), bytes(f.export_list), length(f.export_list), bytes(f.dictionary),
      length(f.dictionary));
  bool ok = ff9() == records;
  ff10("song 00", "pop");
  ok = ok && ff8() > 0;
  unsigned char value[64];
  int32_t len = 0;
  ff36(0, value, &len);
  ff11();
  return ok && ff9() == 0;
}

}  // namespace

int main(int argc, char** argv) {
  long cycles = 10000;
  int records = 2000;
  long max_growth_kib = 2048;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const long value = std::strtol(argv[i + 1], nullptr, 10);
    if (option == "--cycles") {
      cycles = value;
    } else if (option == "--records") {
      records = static_cast<int>(value);
    } else if (option == "--max-growth-kib") {
      max_growth_kib = value;
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 64;
    }
  }
  if (cycles < 1 || records < 1) {
    std::fprintf(stderr, "--cycles and --records must be at least 1\n");
    return 64;
  }

  std::random_device random;
  const fs::path dir = fs::temp_directory_path() / ("core-soak-" + std::to_string(random()));
  fs::create_directories(dir);
  const Files files = make_files(dir, records);
  ff15();

  const long before = resident_kib();
  bool ok = cycle(files, records);
  const long start = resident_kib();
  std::printf("soak: %d records, %ld cycles of ff1 + ff10 + ff36 + ff11\n", records, cycles);
  std::printf("soak: resident before the first cycle %ld KiB, after it %ld KiB\n", before, start);
  long peak = start;
  for (long c = 2; c <= cycles && ok; ++c) {
    ok = cycle(files, records);
    const long now = resident_kib();
    peak = std::max(peak, now);
    if (c % std::max(1L, cycles / 10) == 0)
      std::printf("soak: after %6ld cycles: %ld KiB\n", c, now);
  }
  const long end = resident_kib();
  fs::remove_all(dir);
  if (!ok) {
    std::printf("soak: a cycle did not load or search as it should\n");
    return 2;
  }
  std::printf("soak: resident at start %ld KiB, at end %ld KiB, peak %ld KiB, growth %+ld KiB\n",
              start, end, peak, end - start);
  if (end - start > max_growth_kib) {
    std::printf("soak: grew by more than %ld KiB\n", max_growth_kib);
    return 1;
  }
  return 0;
}
