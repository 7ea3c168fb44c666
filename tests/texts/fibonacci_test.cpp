// ff39: F(count) in unsigned 32-bit arithmetic, handed out as signed.
#include <gtest/gtest.h>

#include <cstdint>

#include "core.h"

namespace {

TEST(Fibonacci, KnownValues) {
  struct Case {
    int32_t count;
    int32_t result;
  };
  constexpr Case kCases[] = {
      {INT32_MIN, 1}, {-5, 1}, {0, 1},  {1, 1},  {2, 1},
      {3, 2},         {4, 3},  {10, 55}, {20, 6765},
      {46, 1836311903},  // the last one that fits a signed 32-bit value
      {47, static_cast<int32_t>(UINT32_C(2971215073))},  // negative as signed
      {48, static_cast<int32_t>(UINT32_C(512559680))},   // 4807526976 mod 2^32
  };
  for (const Case& c : kCases) EXPECT_EQ(ff39(c.count), c.result) << "count " << c.count;
  EXPECT_LT(ff39(47), 0);
}

// Beyond F(48) the sums keep wrapping: every value is the sum of the two
// before it modulo 2^32.
TEST(Fibonacci, WrapsModulo32Bits) {
  for (int32_t n = 3; n <= 300; ++n) {
    const auto f = static_cast<uint32_t>(ff39(n));
    const auto sum = static_cast<uint32_t>(ff39(n - 1)) + static_cast<uint32_t>(ff39(n - 2));
    ASSERT_EQ(f, sum) << "count " << n;
  }
}

}  // namespace
