// The Fibonacci number handed out by ff39.
#pragma once

#include <cstdint>

namespace texts {

// F(count) with F(1) = F(2) = 1, computed in unsigned 32-bit arithmetic
// (sums wrap modulo 2^32); 1 for a count below 1. Linear in count.
std::uint32_t fibonacci(std::int32_t count) noexcept;

}  // namespace texts
