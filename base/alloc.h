// The one place where the library takes heap memory. Every allocation returns
// nullptr on failure instead of throwing, so that each caller has a written
// failure path; test builds can make the k-th allocation fail.
#pragma once

#include <cstddef>
#include <cstdint>

namespace base {

// A block that is written as it is used: a large one stays on 4 KiB pages,
// which the kernel gives at its first touch, so that what is never written
// takes no memory and a write never waits for a huge page.
void* allocate(std::size_t bytes) noexcept;
// A block that the caller writes whole at once (a file read into it, an
// array that the load fills): a large one is filled ahead, on huge pages
// while they come fast (see alloc.cpp). Its memory is taken in full here,
// so it is no place for an array that is written only in part.
void* allocate_filled(std::size_t bytes) noexcept;
// Either block goes back through release().
void release(void* block) noexcept;

// count elements of T, or nullptr when count * sizeof(T) overflows or the
// allocation fails. T must be trivial: nothing is constructed.
template <class T>
T* allocate_array(std::size_t count) noexcept {
  if (count > SIZE_MAX / sizeof(T)) return nullptr;
  return static_cast<T*>(allocate(count * sizeof(T)));
}

// As allocate_array(), through allocate_filled().
template <class T>
T* allocate_filled_array(std::size_t count) noexcept {
  if (count > SIZE_MAX / sizeof(T)) return nullptr;
  return static_cast<T*>(allocate_filled(count * sizeof(T)));
}

#ifdef CORE_FAULT_INJECTION
// Test builds only: make the allocation numbered `k` (1-based, counted from
// this call) fail; 0 turns failures off. Returns nothing; see allocations().
void fail_allocation(long k) noexcept;
// Test builds only: call `action` once, right before the allocation numbered
// `k` (counted as for fail_allocation(), from its last call); a null action
// turns it off. For putting a file in another's place in mid-load.
void before_allocation(long k, void (*action)()) noexcept;
// Number of allocations made since the last fail_allocation() call.
long allocations() noexcept;
// Blocks allocated and not yet released, counted from load: 0 whenever the
// library holds nothing, so a test sees a leak at the call that made it.
long live_allocations() noexcept;
#endif

}  // namespace base
