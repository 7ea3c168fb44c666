#include "core/alloc.h"

#include <cstdlib>

namespace core {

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

void* allocate(std::size_t bytes) noexcept {
#ifdef CORE_FAULT_INJECTION
  if (++g_allocations == g_fail_at) return nullptr;
#endif
  // malloc(0) may return nullptr; callers never ask for 0 bytes, but make the
  // answer uniform anyway.
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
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

}  // namespace core
