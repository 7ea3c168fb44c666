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
}  // namespace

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
// fault per 4 KiB, which on some machines costs more than the reading itself.
// Asking for huge pages in the block's aligned interior makes it one fault
// per 2 MiB. Only advice: the block is the same, and where the kernel says
// no, nothing changes.
void advise_huge_pages([[maybe_unused]] void* block, [[maybe_unused]] std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  if (bytes < 2 * kHuge) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kHuge - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

}  // namespace

void* allocate(std::size_t bytes) noexcept {
#ifdef CORE_FAULT_INJECTION
  if (++g_allocations == g_fail_at) return nullptr;
#endif
  // No block past PTRDIFF_MAX bytes: the difference of two pointers into it
  // would not fit in ptrdiff_t. glibc's malloc refuses such a size itself, but
  // not every allocator does (a 32-bit process under AddressSanitizer gets
  // one), so the answer is made the same everywhere.
  if (bytes > static_cast<std::size_t>(PTRDIFF_MAX)) return nullptr;
  // malloc(0) may return nullptr; callers never ask for 0 bytes, but make the
  // answer uniform anyway.
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block != nullptr) advise_huge_pages(block, bytes);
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
