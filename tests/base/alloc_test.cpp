// The allocator's blocks: every byte of a block is the caller's, from the
// first to the last, whatever the block's size does to the pages under it
// (large blocks are filled ahead on huge pages, and the rest of such a block
// may be left on 4 KiB pages), and the blocks around it keep what was
// written into them. Sizes that cannot be had are a null result.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/alloc.h"

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

unsigned char pattern(std::size_t i) { return static_cast<unsigned char>(i * 131 + (i >> 12)); }

// Writes the pattern at every 512th byte and at the last 4 KiB of a block,
// then reads it all back: true when every byte written is still there.
bool holds_pattern(unsigned char* block, std::size_t bytes) {
  const std::size_t tail = bytes > 4096 ? bytes - 4096 : 0;
  for (std::size_t i = 0; i < bytes; i += 512) block[i] = pattern(i);
  for (std::size_t i = tail; i < bytes; ++i) block[i] = pattern(i);
  for (std::size_t i = 0; i < bytes; i += 512)
    if (block[i] != pattern(i)) return false;
  for (std::size_t i = tail; i < bytes; ++i)
    if (block[i] != pattern(i)) return false;
  return true;
}

TEST(Allocate, EveryByteOfABlockIsTheCallersAndItsNeighboursKeepTheirs) {
  // Below, at and past the sizes from which a filled block is filled ahead
  // (256 KiB) and starts on a huge page (2 MiB), sizes that end in mid huge
  // page, and one of many huge pages.
  const std::size_t sizes[] = {1,           256 * 1024 - 1, 256 * 1024,       2 * kMiB - 1,   2 * kMiB,
                               2 * kMiB + 1, 4 * kMiB - 1,   4 * kMiB,         4 * kMiB + 1,   6 * kMiB + 3,
                               10 * kMiB + 4095, 64 * kMiB + 17};
  for (const bool filled : {false, true})
  for (const std::size_t bytes : sizes) {
    SCOPED_TRACE(testing::Message() << bytes << (filled ? " bytes, filled ahead" : " bytes"));
    auto* before = base::allocate_array<unsigned char>(4096);
    ASSERT_NE(before, nullptr);
    std::memset(before, 0x5a, 4096);
    auto* block = filled ? base::allocate_filled_array<unsigned char>(bytes) : base::allocate_array<unsigned char>(bytes);
    ASSERT_NE(block, nullptr);
    auto* after = base::allocate_array<unsigned char>(4096);
    ASSERT_NE(after, nullptr);
    std::memset(after, 0xa5, 4096);

    EXPECT_TRUE(holds_pattern(block, bytes));
    bool neighbours_kept = true;
    for (std::size_t i = 0; i < 4096; ++i) neighbours_kept = neighbours_kept && before[i] == 0x5a && after[i] == 0xa5;
    EXPECT_TRUE(neighbours_kept);
    base::release(after);
    base::release(block);
    base::release(before);
  }
}

TEST(Allocate, SizesThatCannotBeHadAreNull) {
  EXPECT_EQ(base::allocate_array<std::uint64_t>(SIZE_MAX / 8 + 1), nullptr);  // count * 8 overflows
  EXPECT_EQ(base::allocate_filled_array<std::uint64_t>(SIZE_MAX / 8 + 1), nullptr);
  EXPECT_EQ(base::allocate_array<std::uint32_t>(SIZE_MAX / 2), nullptr);
  EXPECT_EQ(base::allocate(static_cast<std::size_t>(PTRDIFF_MAX) + 1), nullptr);
  EXPECT_EQ(base::allocate_filled(static_cast<std::size_t>(PTRDIFF_MAX) + 1), nullptr);
  EXPECT_EQ(base::allocate(SIZE_MAX), nullptr);
  // Zero bytes is a block of its own, released like any other.
  for (void* empty : {base::allocate(0), base::allocate_filled(0)}) {
    EXPECT_NE(empty, nullptr);
    base::release(empty);
  }
  base::release(nullptr);
}

}  // namespace
