// The load as a host sees it: the first ff1 of a fresh process. Each sample
// is a child process of this program that does one thing and prints its time:
// the first ff1, or the peer, a read of the catalogue file into a fresh buffer
// and a write of a copy. A fresh process owns no memory yet, so every page it
// fills is a page fault and a page that the kernel zeroes: exactly what a
// host pays at start-up and what repeated loads in one process hide.
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench.h"
#include "core.h"
#include "dataset.h"

extern char** environ;

namespace bench {
namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string self_path() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  path[n] = 0;
  return path;
}

// The arguments of a first-load child for one layout: the three paths, the
// record count and the section lengths.
std::vector<std::string> load_arguments(const char* mode, const Layout& l, const std::string& export_path) {
  std::vector<std::string> args = {mode, l.catalogue_path, export_path, l.corpus->dictionary_path,
                                   std::to_string(l.corpus->records)};
  for (int32_t s : l.section_lengths) args.push_back(std::to_string(s));
  return args;
}

// One child's time in seconds, or a negative number when it failed.
double timed_child(const std::vector<std::string>& args) {
  std::string out;
  if (!run_self(args, out)) return -1;
  return std::atof(out.c_str());
}

}  // namespace

bool run_self(const std::vector<std::string>& args, std::string& out) {
  static const std::string exe = self_path();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  out.clear();
  char buffer[256];
  for (ssize_t n; spawned == 0 && (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  if (spawned != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool read_child_load(int argc, char** argv, ChildLoad& load) {
  if (argc < 6) return false;
  load.catalogue = argv[2];
  load.export_list = argv[3];
  load.dictionary = argv[4];
  load.records = std::atoi(argv[5]);
  for (int i = 6; i < argc; ++i) load.sections.push_back(std::atoi(argv[i]));
  return true;
}

void call_ff1(ChildLoad& load) {
  const auto b = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  const auto l = [](const std::string& s) { return static_cast<int32_t>(s.size()); };
  ff1(load.records, load.sections.data(), static_cast<int32_t>(load.sections.size()), b(load.catalogue),
      l(load.catalogue), b(load.export_list), l(load.export_list), b(load.dictionary), l(load.dictionary));
}

int first_load_child(int argc, char** argv) {
  ChildLoad load;
  if (!read_child_load(argc, argv, load)) return 2;
  ff15();
  const auto start = std::chrono::steady_clock::now();
  call_ff1(load);
  const double took = seconds_since(start);
  // A load that wrote no export list did less than a host's.
  struct stat written {};
  if (ff9() != load.records || stat(load.export_list.c_str(), &written) != 0 || written.st_size == 0) return 1;
  std::printf("%.9f\n", took);
  return 0;
}

// The peer: the catalogue file read into memory of the process's own and
// written out, the fastest honest way measured (bench/README.md, "The first
// load's peer"): read(2) into anonymous memory mapped with MAP_POPULATE, so
// that the kernel faults its pages in one call instead of one fault per
// page, and write(2) to a new file. Timed from the child's start to the
// close of the copy; the unmapping is no part of it (ff1 keeps its text).
int file_copy_child(int argc, char** argv) {
  if (argc < 4) return 2;
  const auto start = std::chrono::steady_clock::now();
  const int in = open(argv[2], O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (in < 0 || fstat(in, &st) != 0 || st.st_size <= 0) return 1;
  const auto size = static_cast<std::size_t>(st.st_size);
  void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (mapped == MAP_FAILED) return 1;
  auto* buffer = static_cast<unsigned char*>(mapped);
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = read(in, buffer + done, size - done);
    if (n <= 0) return 1;
    done += static_cast<std::size_t>(n);
  }
  close(in);
  const int out = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return 1;
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = write(out, buffer + done, size - done);
    if (n <= 0) return 1;
    done += static_cast<std::size_t>(n);
  }
  if (close(out) != 0) return 1;
  const double took = seconds_since(start);
  munmap(mapped, size);
  std::printf("%.9f\n", took);
  return 0;
}

Samples::Samples(std::vector<double> v) : values(std::move(v)) { std::sort(values.begin(), values.end()); }

double Samples::median() const {
  if (values.empty()) return -1;
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Samples::percentile(double share) const {
  if (values.empty()) return -1;
  const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

int fresh_samples(int32_t records) {
  const Options& o = options();
  return records >= 10000000 && o.fresh_samples_large > 0 ? o.fresh_samples_large : o.fresh_samples;
}

FreshLoads measure_fresh_loads(int32_t records, const std::vector<int32_t>& section_counts) {
  const Options& o = options();
  const Layout& copy_layout = layout(records, kQuerySections, o.data_dir, o.write_dir);
  std::vector<const Layout*> layouts;
  for (int32_t s : section_counts) layouts.push_back(&layout(records, s, o.data_dir, o.write_dir));
  FreshLoads f;
  f.samples = fresh_samples(records);
  f.places.push_back({o.write_dir.rfind("/dev/shm/", 0) == 0 ? "tmpfs" : "write dir", o.write_dir, {}, {}});
  if (!o.disk_write_dir.empty()) f.places.push_back({"disk", o.disk_write_dir, {}, {}});
  // Interleaved: each round runs the copy and every layout's ff1 once, to
  // each place in turn, so that a slow spell of the machine falls on all of
  // them alike. Each child writes a new file: the one of the child before is
  // removed first, outside the timed span (opening a file of 140 MB for
  // writing truncates it, which took about 20 ms of the copy's 160 at 1M
  // records on a tmpfs, and as much of ff1's).
  const std::size_t jobs = 1 + layouts.size();
  std::vector<std::vector<std::vector<double>>> times(f.places.size(), std::vector<std::vector<double>>(jobs));
  bool ok = true;
  for (int i = 0; i < f.samples && ok; ++i) {
    for (std::size_t p = 0; p < f.places.size() && ok; ++p) {
      const std::string copy_path = f.places[p].dir + "/fresh-copy.txt";
      const std::string export_path = f.places[p].dir + "/fresh-export.txt";
      for (std::size_t j = 0; j < jobs && ok; ++j) {
        const std::string& written = j == 0 ? copy_path : export_path;
        std::remove(written.c_str());
        const double t = timed_child(j == 0 ? std::vector<std::string>{"--file-copy", copy_layout.catalogue_path, copy_path}
                                            : load_arguments("--first-load", *layouts[j - 1], export_path));
        std::remove(written.c_str());
        ok = t >= 0;
        times[p][j].push_back(t);
      }
    }
  }
  if (!ok) return f;
  f.ok = true;
  for (std::size_t p = 0; p < f.places.size(); ++p) {
    f.places[p].copy = Samples(times[p][0]);
    for (std::size_t j = 1; j < jobs; ++j) f.places[p].first_load[section_counts[j - 1]] = Samples(times[p][j]);
  }
  return f;
}

}  // namespace bench
