/*
 * Steps a pair of neighbouring terms forward, once per count.
 */
#include "texts/fibonacci.h"

namespace texts {

std::uint32_t fibonacci(std::int32_t count) noexcept {
  if (count < 1) return 1;
  std::uint32_t result = 1;
  // Starting from 1 and 0 gives sums 1, 1, 2.
  std::uint32_t previous = 1;
  std::uint32_t current = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    result = previous + current;
    previous = current;
    current = result;
  }
  return result;
}

}  // namespace texts
