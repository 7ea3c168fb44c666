#include "base/alloc.h"

#include <cstddef>
#include <chrono>
#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace base {

#ifdef CORE_FAULT_INJECTION
namespace {
long g_allocations = 0;
long g_fail_at = 0;
long g_live = 0;
long g_action_at = 0;
void (*g_action)() = nullptr;
}  // namespace

void before_allocation(long k, void (*action)()) noexcept {
  g_action_at = k;
  g_action = action;
}

void fail_allocation(long k) noexcept {
  g_allocations = 0;
  g_fail_at = k;
}

long allocations() noexcept { return g_allocations; }
long live_allocations() noexcept { return g_live; }
#endif

namespace {

// A block of many megabytes (the catalogue text, the record arrays, the
// dictionary) is a fresh mapping: with 4 KiB pages a page fault per 4 KiB
// at its first touch, about 0.4 ms per MiB here. A huge page makes it one
// fault per 2 MiB, and when the kernel has a huge page at hand it fills it
// in 0.06 ms; but not always at hand. This machine is a VM whose kernel
// hands every free 2 MiB block back to the host a couple of seconds after
// it is freed: a huge page from such a block takes 5 to 7 ms to fill (3 ms
// per MiB, the host's faults), and after a pause most free huge pages are
// such (a fresh process filling 140 MiB on huge pages: 4 to 9 ms, or 200 to
// 310 ms in 2 of 5 tries after 3 s of quiet; on 4 KiB pages 49 to 61 ms
// every time). A desktop that has run for days has another reason for the
// same stall: no free 2 MiB block, and with defrag on "madvise" (the
// kernel's default) a fault in advised memory compacts on the spot.
//
// So a block that the caller fills at once (allocate_filled) is not given
// its pages by a rule but by measure: it asks for huge pages and is filled
// ahead, 2 MiB at a time (MADV_POPULATE_WRITE), as long as each huge page
// comes fast; at the first that does not (slower than 4 KiB pages would
// have been), the rest of the block goes on 4 KiB pages, and so do the
// blocks of the next second: a bad spell costs one slow huge page, not one
// per block. Whatever a filled block has on 4 KiB pages (its ends outside
// whole huge pages, the rest after a slow one) is filled ahead as well, in
// one call: about 12% less than a fault per page (64 MiB: 32.7 ms against
// 37.8, median of 15). Such a block of 2 MiB or more starts on a 2 MiB
// boundary, so that all but its last partial huge page can be one (the
// 4 MB arrays of a 1M-record load were on 4 KiB pages whole before, being
// under the 4 MiB from which huge pages were asked for).
// A block that is written as it is used (allocate) stays on
// 4 KiB pages (MADV_NOHUGEPAGE, for a kernel set to "always"): filling it
// ahead would take memory that may never be written, and a huge page at a
// first touch in mid-query is the same gamble as above.
//
// The first ff1 of a fresh process (core-bench --first-load children,
// interleaved, in ms: median / 90th percentile (range); huge pages asked for
// in every block of 4 to 256 MiB as before / the load's blocks on 4 KiB
// pages, through allocate() / the blocks that the load fills at once (the
// text, the dictionary, the line, record and merge arrays, the field 8
// slots) through allocate_filled(); beside them the fresh-process copy of
// the catalogue file. The machine was busy with other builds: compare
// within a row, not across rows):
//
//                          before               4 KiB pages         filled ahead        copy
//   1M, 4 sections, 21:    452 / 906 (268-1099) 462 / 505 (322-534) 382 / 529 (270-707) 202
//   1M, 64 sections, 21:   567 /1051 (368-1124) 620 / 694 (455-844) 525 / 569 (389-718) 219
//   1M, 4 sections, 13,
//     3 s of quiet before
//     each:                806 / 937 (261-1230) 519 / 536 (343-581) 488 / 537 (367-715) 218
//   16.7M, 4 sections, 7:  8635 / 9088          8196 / 11339        6713 / 8739         3040
//                          (6510-9088)          (7505-11339)        (5869-8739)
//
// Before, the tail was huge pages met cold. How often: of 12 fresh
// processes started back to back, each filling 140 MiB on huge pages, 2 met
// more than 20 cold ones of 70 (1 met 49); of 10 started after 3 s of quiet,
// as a host starts, 5 met 14 to 59 (0.1 to 0.4 s lost at 7 ms each).
// With 4 KiB pages the text alone takes about 50 ms more than on huge pages
// at hand, and a search of the whole text (ff10, one byte, 1M records) 6.6
// to 8.0 ms against 5.6 to 5.7 (in one process): hence huge pages while
// they come.
// The peak memory of ff1 is the same (file + 46.4 bytes per record at 1M,
// either way) as long as no partly written block is filled ahead.
//
// Blocks below 256 KiB (a few pages) take what malloc gives, as they come;
// a block where the kernel refuses the advice (no transparent huge pages)
// is filled ahead on 4 KiB pages; where it refuses the filling ahead (a
// kernel before 5.14) the block is left to its first touch on 4 KiB pages.
// Only advice, alignment and faults taken early: the block is the same.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHugeFrom = kHugePage;
// 4 KiB pages fill 2 MiB in about 0.8 ms here: a huge page that takes longer
// than this is not worth having.
constexpr auto kSlowHugePage = std::chrono::nanoseconds(std::chrono::microseconds(1000));
// After a slow huge page, how long the blocks that follow keep to 4 KiB
// pages: the rest of a load (a few hundred milliseconds at 1M records) meets
// the same spell, and each block that tried again would pay one more slow
// page.
constexpr auto kSpell = std::chrono::nanoseconds(std::chrono::seconds(1));
// Blocks filled ahead from this size on (below it, a few pages, the first
// touch is as good).
constexpr std::size_t kPopulateFrom = std::size_t{256} << 10;

#if defined(__linux__) && defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23;  // Linux 5.14's value, the same on every architecture
#endif

// The whole 2 MiB pages inside [block, block + bytes), or size 0.
struct HugeRange {
  char* pages;
  std::size_t size;
};

HugeRange huge_range(void* block, std::size_t bytes) noexcept {
  if (bytes < kHugeFrom) return {nullptr, 0};
  const auto begin = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
  if (last <= first) return {nullptr, 0};
  return {reinterpret_cast<char*>(first), last - first};
}

void keep_small_pages(void* block, std::size_t bytes) noexcept {
  const HugeRange r = huge_range(block, bytes);
  if (r.size != 0) madvise(r.pages, r.size, MADV_NOHUGEPAGE);
}

// When a huge page last came slow (steady clock nanoseconds, 0 for never):
// for kSpell after it, blocks are not offered huge pages at all.
int64_t g_slow_huge_page = 0;

int64_t now_ns() noexcept {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool in_bad_spell() noexcept {
  return g_slow_huge_page != 0 && now_ns() - g_slow_huge_page < kSpell.count();
}

// The pages of [block, block + bytes), rounded out to whole 4 KiB pages (the
// first and last may hold malloc's own bytes; faulting them in changes no
// byte), written ahead: one call instead of a fault per page.
void populate_small_pages(void* block, std::size_t bytes) noexcept {
  constexpr std::uintptr_t kPage = 4096;
  const auto begin = reinterpret_cast<std::uintptr_t>(block) & ~(kPage - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + bytes + kPage - 1) & ~(kPage - 1);
  madvise(reinterpret_cast<void*>(begin), end - begin, kPopulateWrite);
}

void fill_ahead(void* block, std::size_t bytes) noexcept {
  if (bytes < kPopulateFrom) return;
  const HugeRange r = huge_range(block, bytes);
  if (r.size != 0 && in_bad_spell()) {
    madvise(r.pages, r.size, MADV_NOHUGEPAGE);
  } else if (r.size != 0 && madvise(r.pages, r.size, MADV_HUGEPAGE) == 0) {
    for (std::size_t done = 0; done < r.size; done += kHugePage) {
      const int64_t start = now_ns();
      const bool filled = madvise(r.pages + done, kHugePage, kPopulateWrite) == 0;
      if (filled && now_ns() - start <= kSlowHugePage.count()) continue;
      // A slow huge page is kept (it is filled); one that could not be
      // filled ahead is not asked for either.
      if (filled) g_slow_huge_page = now_ns();
      const std::size_t rest = filled ? done + kHugePage : done;
      if (rest < r.size) madvise(r.pages + rest, r.size - rest, MADV_NOHUGEPAGE);
      break;
    }
  }
  // What is left (the ends outside whole huge pages, the rest after a slow
  // one) on 4 KiB pages, ahead as well; pages already there are passed over.
  populate_small_pages(block, bytes);
}

#else
void keep_small_pages(void*, std::size_t) noexcept {}
void fill_ahead(void*, std::size_t) noexcept {}
#endif

// `aligned`: a block of kHugeFrom bytes or more starts on a 2 MiB boundary
// (on 64-bit Linux: the alignment costs up to 2 MiB of address space a
// block, never memory: glibc keeps the spare mapped, about 18 MiB more for a
// 1M-record load, so a process under `ulimit -v` needs that much more; a
// 32-bit process, near its ceiling with a large catalogue, keeps it), so that
// all of it but its last partial huge page can be filled on huge pages.
void* allocate_block(std::size_t bytes, bool aligned) noexcept {
#ifdef CORE_FAULT_INJECTION
  if (++g_allocations == g_action_at && g_action != nullptr) {
    void (*const action)() = g_action;
    g_action = nullptr;
    action();
  }
  if (g_allocations == g_fail_at) return nullptr;
#endif
  // No block past PTRDIFF_MAX bytes: the difference of two pointers into it
  // would not fit in ptrdiff_t. glibc's malloc refuses such a size itself, but
  // not every allocator does (a 32-bit process under AddressSanitizer gets
  // one), so the answer is made the same everywhere.
  if (bytes > static_cast<std::size_t>(PTRDIFF_MAX)) return nullptr;
  void* block = nullptr;
#if defined(__linux__)
  if (aligned && bytes >= kHugeFrom && sizeof(void*) == 8) {
    if (posix_memalign(&block, kHugePage, bytes) != 0) block = nullptr;
  }
#else
  static_cast<void>(aligned);
#endif
  // malloc(0) may return nullptr; callers never ask for 0 bytes, but make the
  // answer uniform anyway.
  if (block == nullptr) block = std::malloc(bytes == 0 ? 1 : bytes);
#ifdef CORE_FAULT_INJECTION
  if (block != nullptr) ++g_live;
#endif
  return block;
}

}  // namespace

void* allocate(std::size_t bytes) noexcept {
  void* block = allocate_block(bytes, false);
  if (block != nullptr) keep_small_pages(block, bytes);
  return block;
}

void* allocate_filled(std::size_t bytes) noexcept {
  void* block = allocate_block(bytes, true);
  if (block != nullptr) fill_ahead(block, bytes);
  return block;
}

void release(void* block) noexcept {
#ifdef CORE_FAULT_INJECTION
  if (block != nullptr) --g_live;
#endif
  std::free(block);
}

}  // namespace base
