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
// dictionary) is a fresh mapping that the load fills at once: with 4 KiB
// pages that is a page fault per 4 KiB, about 0.4 ms per MiB here. A huge
// page makes it one fault per 2 MiB, and when the kernel has a huge page at
// hand it fills it in 0.06 ms; but not always at hand. This machine is a VM
// whose kernel hands every free 2 MiB block back to the host a couple of
// seconds after it is freed: a huge page from such a block takes 5 to 7 ms
// to fill (3 ms per MiB, the host's faults), and after a pause most free
// huge pages are such (a fresh process filling 140 MiB on huge pages: 4 to
// 9 ms, or 200 to 310 ms in 2 of 5 tries after 3 s of quiet; on 4 KiB pages
// 49 to 61 ms every time). A desktop that has run for days has another
// reason for the same stall: no free 2 MiB block, and with defrag on
// "madvise" (the kernel's default) a fault in advised memory compacts on
// the spot. So the pages are not chosen once for the block but measured:
// the block asks for huge pages and is filled ahead, 2 MiB at a time
// (MADV_POPULATE_WRITE), as long as each huge page comes fast; at the first
// that does not (longer than 4 KiB pages would have taken for it), the rest
// of the block is left to its first touch on 4 KiB pages. The next block
// tries again. The cost of a bad spell is one slow huge page per block.
//
// Blocks below 4 MiB (a few pages) take what malloc gives, and so does a
// block where the kernel refuses the advice (no transparent huge pages);
// where it refuses the filling ahead (a kernel before 5.14) the block is
// left to its first touch on 4 KiB pages. Only advice and faults taken
// early: the block is the same, and what the caller does not write of it
// (the search's result array until a search) is filled all the same.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHugeFrom = 2 * kHugePage;
// 4 KiB pages fill 2 MiB in about 0.8 ms here: a huge page that takes longer
// than this is not worth having.
constexpr auto kSlowHugePage = std::chrono::microseconds(1000);

#if defined(__linux__) && defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23;  // Linux 5.14's value, the same on every architecture
#endif

void place_pages(void* block, std::size_t bytes) noexcept {
  if (bytes < kHugeFrom) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
  if (last <= first) return;
  auto* const pages = reinterpret_cast<char*>(first);
  const std::size_t size = last - first;
  if (madvise(pages, size, MADV_HUGEPAGE) != 0) return;
  for (std::size_t done = 0; done < size; done += kHugePage) {
    const auto start = std::chrono::steady_clock::now();
    const bool filled = madvise(pages + done, kHugePage, kPopulateWrite) == 0;
    if (filled && std::chrono::steady_clock::now() - start <= kSlowHugePage) continue;
    // A slow huge page is kept (it is filled); one that could not be filled
    // ahead is not asked for either.
    const std::size_t rest = filled ? done + kHugePage : done;
    if (rest < size) madvise(pages + rest, size - rest, MADV_NOHUGEPAGE);
    return;
  }
}
#else
void place_pages(void*, std::size_t) noexcept {}
#endif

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
  if (block != nullptr) place_pages(block, bytes);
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
