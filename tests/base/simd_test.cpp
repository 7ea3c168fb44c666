// The vector primitives of base/simd.h, lane by lane. The same test runs in
// every build, so the SSE2 implementation and the scalar one (CORE_NO_SIMD)
// are held to the same definitions.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "base/simd.h"

namespace {

using namespace base::simd;

struct Lanes {
  unsigned char b[16];
};

Lanes lanes_of(Bytes16 v) {
  Lanes out;
  store(out.b, v);
  return out;
}

TEST(Simd, EachPrimitiveWorksLaneByLane) {
  std::mt19937 rng(5);
  for (int round = 0; round < 200; ++round) {
    // A small alphabet, so that equal lanes are common, with lanes that
    // differ in the top bit alone, the lowest bit alone, or every bit.
    const unsigned char alphabet[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
    Lanes x, y;
    for (int i = 0; i < 16; ++i) {
      x.b[i] = alphabet[rng() % sizeof alphabet];
      y.b[i] = alphabet[rng() % sizeof alphabet];
    }
    const Bytes16 a = load(x.b);
    const Bytes16 b = load(y.b);
    const Lanes eq = lanes_of(equal(a, b));
    const Lanes both = lanes_of(a & b);
    const Lanes either = lanes_of(a | b);
    const Lanes differ = lanes_of(a ^ b);
    const Lanes cleared = lanes_of(and_not(a, b));
    const Lanes reversed = lanes_of(reverse_groups_of_4(a));
    uint32_t top_bits = 0;
    for (int i = 0; i < 16; ++i) {
      SCOPED_TRACE(testing::Message() << "round " << round << " lane " << i);
      EXPECT_EQ(eq.b[i], x.b[i] == y.b[i] ? 0xFF : 0x00);
      EXPECT_EQ(both.b[i], x.b[i] & y.b[i]);
      EXPECT_EQ(either.b[i], x.b[i] | y.b[i]);
      EXPECT_EQ(differ.b[i], x.b[i] ^ y.b[i]);
      EXPECT_EQ(cleared.b[i], x.b[i] & ~y.b[i] & 0xFF);
      EXPECT_EQ(reversed.b[i], x.b[i / 4 * 4 + 3 - i % 4]);
      EXPECT_EQ(lanes_of(splat(x.b[i])).b[(i + round) % 16], x.b[i]);
      if (x.b[i] & 0x80) top_bits |= uint32_t{1} << i;
    }
    EXPECT_EQ(movemask(a), top_bits) << "round " << round;
  }
}

TEST(Simd, LoadsAndStoresTakeAnyAddressStreamsAnAlignedOne) {
  alignas(16) unsigned char from[48];
  for (int i = 0; i < 48; ++i) from[i] = static_cast<unsigned char>(i + 1);
  for (int offset : {0, 1, 7, 15, 16, 31, 32}) {
    alignas(16) unsigned char to[48] = {};
    store(to + offset / 2, load(from + offset));
    for (int i = 0; i < 48; ++i) {
      const bool written = i >= offset / 2 && i < offset / 2 + 16;
      EXPECT_EQ(to[i], written ? from[offset + i - offset / 2] : 0) << "offset " << offset << " byte " << i;
    }
  }
  alignas(16) unsigned char out[32] = {};
  stream(out + 16, load(from + 3));
  stream_fence();
  EXPECT_EQ(std::memcmp(out + 16, from + 3, 16), 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], 0) << "byte " << i;
}

}  // namespace
