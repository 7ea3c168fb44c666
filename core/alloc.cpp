#include "core/alloc.h"

#include <cstdlib>

namespace core {

#ifdef CORE_FAULT_INJECTION
namespace {
long g_allocations = 0;
long g_fail_at = 0;
}  // namespace

void fail_allocation(long k) noexcept {
  g_allocations = 0;
  g_fail_at = k;
}

long allocations() noexcept { return g_allocations; }
#endif

void* allocate(std::size_t bytes) noexcept {
#ifdef CORE_FAULT_INJECTION
  if (++g_allocations == g_fail_at) return nullptr;
#endif
  // malloc(0) may return nullptr; callers never ask for 0 bytes, but make the
  // answer uniform anyway.
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void release(void* block) noexcept { std::free(block); }

}  // namespace core
