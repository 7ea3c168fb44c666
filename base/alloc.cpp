#include "base/alloc.h"

#include <cstddef>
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

// A block of many megabytes (the catalogue text, the record arrays) is a
// fresh mapping that the load then fills: with 4 KiB pages that is one page
// fault per 4 KiB. Huge pages make it one fault per 2 MiB, and they pay off
// up to a point: the first ff1 of a fresh process (core-bench's fresh-process
// figures: child processes, interleaved, median and range; this machine's
// kernel has transparent huge pages and their defragmentation on "madvise")
// took, with huge pages asked for in every block of 4 MiB or more / in none /
// in the blocks of 4 to 256 MiB only:
//
//   100k records, 4 sections:   43.1 ms /  53.3 ms /  43.1 ms   (15 samples)
//   100k records, 64 sections:  57.4 ms /  67.0 ms /  57.0 ms
//   1M records, 4 sections:      470 ms /   515 ms /   394 ms   (9 samples)
//   1M records, 64 sections:     564 ms /   593 ms /   527 ms
//   16.7M records, 4 sections:  10.9 s  /   7.4 s  /   6.8 s    (5 samples)
//   16.7M records, 64 sections: 11.3 s  /   8.6 s  /   7.9 s
//
// (At 1M no block passes 256 MiB, so the first and the third column are the
// same code: their gap is the machine's noise.) Below 256 MiB huge pages win
// by 10 to 20%. The 2 GiB text of 16.7M records is another matter: on huge
// pages its load took anywhere from 4.6 to 12.1 s, on 4 KiB pages 5.5 to
// 9.1 s; the kernel's work for a thousand fresh 2 MiB pages at once varies
// with the state of the machine's memory, and a host pays it at start-up.
// So blocks of 4 to 256 MiB ask for huge pages, and larger ones ask the
// kernel for none (MADV_NOHUGEPAGE), so that a kernel set to "always" (the
// default of some distributions; others, and many build machines, use
// "madvise") keeps them on 4 KiB pages as here; with "never" the advice does
// nothing either way. Only advice: the block is the same, and where the
// kernel says no, nothing changes. The blocks are malloc's, which maps a
// block this large afresh from the kernel. Pre-faulting a whole block at
// allocation (MADV_POPULATE_WRITE, no huge pages) was measured too and gained
// nothing over the faults of the first touch: 50 against 51 ms at 100k
// records, 458 against 446 ms at 1M, 6.8 s against 6.8 s at 16.7M (4
// sections, medians).
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHugeFrom = 2 * kHugePage;
constexpr std::size_t kHugeUpTo = std::size_t{256} << 20;

void advise_pages([[maybe_unused]] void* block, [[maybe_unused]] std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
  if (bytes < kHugeFrom) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
  if (last > first)
    madvise(reinterpret_cast<void*>(first), last - first, bytes <= kHugeUpTo ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
#endif
}

}  // namespace

void* allocate(std::size_t bytes) noexcept {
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
  // malloc(0) may return nullptr; callers never ask for 0 bytes, but make the
  // answer uniform anyway.
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block != nullptr) advise_pages(block, bytes);
#ifdef CORE_FAULT_INJECTION
  if (block != nullptr) ++g_live;
#endif
  return block;
}

void release(void* block) noexcept {
#ifdef CORE_FAULT_INJECTION
  if (block != nullptr) --g_live;
#endif
  std::free(block);
}

}  // namespace base
