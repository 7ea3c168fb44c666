// The content scrambler: the fused typed code against a step-by-step model,
// the masks' exact coverage, and the exports' gates and argument checks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "api/library_state.h"
#include "core.h"
#include "scramble/content_scrambler.h"

namespace {

using Bytes = std::vector<unsigned char>;

// ---- A step-by-step model of the five steps, one pass per step -------------

void model_block_xor(Bytes& b, const Bytes& key) {
  const std::size_t n = b.size(), k = key.size();
  for (std::size_t s = 0; s + k < n; s += k)
    for (std::size_t i = 0; i < k; ++i) b[s + i] ^= key[i];
}

void model_toggle(Bytes& b, std::size_t k) {
  for (std::size_t i = k; i < b.size(); ++i) b[i] ^= 0x10;
}

void model_rotate_left(Bytes& b) {
  if (b.empty()) return;
  const unsigned char first = b[0];
  for (std::size_t i = 0; i + 1 < b.size(); ++i) b[i] = b[i + 1];
  b.back() = first;
}

void model_rotate_right(Bytes& b) {
  if (b.empty()) return;
  const unsigned char last = b.back();
  for (std::size_t i = b.size() - 1; i > 0; --i) b[i] = b[i - 1];
  b[0] = last;
}

void model_pair_swap(Bytes& b) {
  for (std::size_t j = 0; j < b.size() / 2; ++j) std::swap(b[2 * j], b[2 * j + 1]);
}

void model_group_swap(Bytes& b) {
  for (std::size_t j = 0; j < b.size() / 4; ++j) {
    std::swap(b[4 * j], b[4 * j + 2]);
    std::swap(b[4 * j + 1], b[4 * j + 3]);
  }
}

Bytes model_scramble(Bytes b, const Bytes& key) {
  model_block_xor(b, key);
  model_toggle(b, key.size());
  model_rotate_left(b);
  model_pair_swap(b);
  model_group_swap(b);
  return b;
}

Bytes model_unscramble(Bytes b, const Bytes& key) {
  model_group_swap(b);
  model_pair_swap(b);
  model_rotate_right(b);
  model_block_xor(b, key);
  model_toggle(b, key.size());
  return b;
}

Bytes random_bytes(std::mt19937& rng, std::size_t n) {
  std::uniform_int_distribution<int> byte(0, 255);
  Bytes b(n);
  for (auto& c : b) c = static_cast<unsigned char>(byte(rng));
  return b;
}

// A buffer followed by guard bytes that no call may touch.
constexpr std::size_t kGuard = 8;
constexpr unsigned char kGuardByte = 0xA5;

Bytes with_guard(const Bytes& b) {
  Bytes g(b);
  g.insert(g.end(), kGuard, kGuardByte);
  return g;
}

::testing::AssertionResult guard_intact(const Bytes& g, std::size_t n) {
  for (std::size_t i = n; i < g.size(); ++i)
    if (g[i] != kGuardByte)
      return ::testing::AssertionFailure() << "byte " << i << " past the buffer changed";
  return ::testing::AssertionSuccess();
}

Bytes head(const Bytes& g, std::size_t n) { return Bytes(g.begin(), g.begin() + n); }

// ---- Typed code ------------------------------------------------------------

TEST(ContentScrambler, FusedPassesMatchTheStepModel) {
  std::mt19937 rng(20240611);
  for (std::size_t k = 1; k <= 20; ++k) {
    const Bytes key = random_bytes(rng, k);
    for (std::size_t n = 0; n <= 300; ++n) {
      SCOPED_TRACE("n=" + std::to_string(n) + " k=" + std::to_string(k));
      const Bytes plain = random_bytes(rng, n);

      Bytes buf = with_guard(plain);
      scramble::scramble({buf.data(), n}, key);
      const Bytes expected = model_scramble(plain, key);
      ASSERT_EQ(head(buf, n), expected);
      ASSERT_TRUE(guard_intact(buf, n));

      // Unscramble an arbitrary buffer (not only a scrambled one) as well.
      Bytes other = with_guard(plain);
      scramble::unscramble({other.data(), n}, key);
      ASSERT_EQ(head(other, n), model_unscramble(plain, key));
      ASSERT_TRUE(guard_intact(other, n));

      scramble::unscramble({buf.data(), n}, key);
      ASSERT_EQ(head(buf, n), plain);
    }
  }
}

// The typed code works through long buffers in pieces and XORs long runs
// from a repeated key pattern; buffers across piece edges and keys longer
// than the pattern must still give the step model's bytes.
TEST(ContentScrambler, LongBuffersAndLongKeysMatchTheStepModel) {
  std::mt19937 rng(77);
  const std::size_t piece = std::size_t{16} << 10;
  const std::size_t lengths[] = {piece - 1, piece, piece + 1, piece + 2, piece + 3, piece + 5,
                                 2 * piece + 17, 3 * piece + 2, 70001};
  const std::size_t keys[] = {1, 3, 16, 19, 255, 256, 257, 1000, 40000, 80000};
  for (std::size_t n : lengths) {
    for (std::size_t k : keys) {
      SCOPED_TRACE("n=" + std::to_string(n) + " k=" + std::to_string(k));
      const Bytes key = random_bytes(rng, k);
      const Bytes plain = random_bytes(rng, n);
      Bytes buf = with_guard(plain);
      scramble::scramble({buf.data(), n}, key);
      ASSERT_EQ(head(buf, n), model_scramble(plain, key));
      ASSERT_TRUE(guard_intact(buf, n));
      Bytes other = with_guard(plain);
      scramble::unscramble({other.data(), n}, key);
      ASSERT_EQ(head(other, n), model_unscramble(plain, key));
      ASSERT_TRUE(guard_intact(other, n));
    }
  }
}

// The byte permutation of a scramble for short buffers: output position i
// holds the byte of input position row[i]. With n <= k neither mask applies.
TEST(ContentScrambler, PermutationOfShortBuffers) {
  const std::vector<Bytes> table = {
      {0},
      {0, 1},
      {2, 1, 0},
      {0, 3, 2, 1},
      {4, 3, 2, 1, 0},
      {4, 3, 2, 1, 0, 5},
      {4, 3, 2, 1, 6, 5, 0},
      {4, 3, 2, 1, 0, 7, 6, 5},
  };
  const Bytes key(8, 0x5C);
  for (const Bytes& row : table) {
    const std::size_t n = row.size();
    SCOPED_TRACE("n=" + std::to_string(n));
    Bytes buf(n);
    for (std::size_t i = 0; i < n; ++i) buf[i] = static_cast<unsigned char>(i);
    scramble::scramble(buf, key);
    EXPECT_EQ(buf, row);
    scramble::unscramble(buf, key);
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(buf[i], i);
  }
}

// Which positions of the unpermuted buffer each mask covers. A zero buffer
// scrambled with key bytes 1..k (bit 0x10 clear) shows, after the model's
// permutation is undone, key byte i at every XORed position and 0x10 at every
// toggled one.
TEST(ContentScrambler, MaskCoverageAtBlockEdges) {
  struct Case {
    std::size_t n, k, xor_end, toggle_from;
  };
  const Case cases[] = {
      {5, 5, 0, 5},    // n = k: permutation only
      {3, 5, 0, 5},    // n < k
      {6, 5, 5, 5},    // n = k + 1: XOR 0..k-1, toggle position k alone
      {10, 5, 5, 5},   // n = 2k: XOR block 0 only, block 1 toggled only
      {11, 5, 10, 5},  // n = 2k + 1: XOR blocks 0 and 1, toggle k..2k
      {13, 5, 10, 5},  // n = 2k + 3: XOR 0..9, toggle 5..12
      {9, 1, 8, 1},    // one-byte key: every byte but the last XORed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("n=" + std::to_string(c.n) + " k=" + std::to_string(c.k));
    Bytes key(c.k);
    for (std::size_t i = 0; i < c.k; ++i) key[i] = static_cast<unsigned char>(i + 1);
    Bytes buf = with_guard(Bytes(c.n, 0));
    scramble::scramble({buf.data(), c.n}, key);
    ASSERT_TRUE(guard_intact(buf, c.n));
    // Undo only the permutation (steps 5, 4, 3 of the model).
    Bytes masks = head(buf, c.n);
    model_group_swap(masks);
    model_pair_swap(masks);
    model_rotate_right(masks);
    for (std::size_t p = 0; p < c.n; ++p) {
      unsigned char expected = 0;
      if (p < c.xor_end) expected ^= key[p % c.k];
      if (p >= c.toggle_from) expected ^= 0x10;
      EXPECT_EQ(masks[p], expected) << "position " << p;
    }
  }
}

TEST(ContentScrambler, EmptyKeyOrBufferChangesNothing) {
  Bytes buf = {1, 2, 3, 4, 5};
  const Bytes before = buf;
  scramble::scramble(buf, {});
  scramble::unscramble(buf, {});
  EXPECT_EQ(buf, before);
  const unsigned char key[] = {7};
  scramble::scramble({buf.data(), 0}, key);
  scramble::unscramble({buf.data(), 0}, key);
  EXPECT_EQ(buf, before);
}

// ---- Exports, after the enable call ----------------------------------------

void set_content_key(const Bytes& key) {
  scramble::ContentKey& slot = api::g_state.content_key;
  std::memset(slot.bytes, 0, sizeof slot.bytes);
  if (!key.empty()) std::memcpy(slot.bytes, key.data(), key.size());
  slot.length = static_cast<int32_t>(key.size());
}

Bytes key_of_length(std::size_t k) {
  Bytes key(k);
  for (std::size_t i = 0; i < k; ++i) key[i] = static_cast<unsigned char>(0x41 + 7 * i);
  return key;
}

class ScramblerExports : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ff15(), 0); }
  void TearDown() override { set_content_key({}); }
};

TEST_F(ScramblerExports, RoundTripThroughTheContentKey) {
  std::mt19937 rng(7);
  for (std::size_t k = 1; k <= 19; ++k) {
    const Bytes key = key_of_length(k);
    set_content_key(key);
    ASSERT_EQ(ff32(), static_cast<int32_t>(k));
    const bool checked = k >= 8 && k <= 16;
    for (int32_t n = 1; n <= 80; ++n) {
      SCOPED_TRACE("n=" + std::to_string(n) + " k=" + std::to_string(k));
      const Bytes plain = random_bytes(rng, static_cast<std::size_t>(n));
      Bytes buf = with_guard(plain);
      ff30(buf.data(), n, key.data(), static_cast<int32_t>(k));
      ASSERT_EQ(head(buf, n), model_scramble(plain, key));
      Bytes copy = buf;
      ff38(buf.data(), n);
      ASSERT_EQ(head(buf, n), plain);
      ASSERT_TRUE(guard_intact(buf, n));
      if (checked) {
        ff31(copy.data(), n);
        ASSERT_EQ(head(copy, n), plain);
        ASSERT_TRUE(guard_intact(copy, n));
      }
    }
  }
}

// ff31 acts only with a content key of 8 to 16 bytes; ff38 with any.
TEST_F(ScramblerExports, LengthTestOfTheCheckedUnscramble) {
  std::mt19937 rng(31);
  const Bytes plain = random_bytes(rng, 40);
  for (std::size_t k : {1u, 7u, 8u, 12u, 16u, 17u, 19u}) {
    SCOPED_TRACE("k=" + std::to_string(k));
    const Bytes key = key_of_length(k);
    set_content_key(key);
    const bool acts = k >= 8 && k <= 16;
    Bytes buf = plain;
    ff31(buf.data(), static_cast<int32_t>(buf.size()));
    EXPECT_EQ(buf, acts ? model_unscramble(plain, key) : plain);
    buf = plain;
    ff38(buf.data(), static_cast<int32_t>(buf.size()));
    EXPECT_EQ(buf, model_unscramble(plain, key));
  }
}

TEST_F(ScramblerExports, EmptyContentKey) {
  set_content_key({});
  EXPECT_EQ(ff32(), 0);
  Bytes buf = {9, 8, 7, 6, 5, 4, 3, 2, 1};
  const Bytes before = buf;
  ff31(buf.data(), static_cast<int32_t>(buf.size()));
  EXPECT_EQ(buf, before);
  ff38(buf.data(), static_cast<int32_t>(buf.size()));
  EXPECT_EQ(buf, before);
}

TEST_F(ScramblerExports, ShortBuffersOnlyPermute) {
  const Bytes key = key_of_length(8);
  set_content_key(key);
  // One byte: unchanged by all three.
  unsigned char one = 0x3C;
  ff30(&one, 1, key.data(), 8);
  EXPECT_EQ(one, 0x3C);
  ff31(&one, 1);
  EXPECT_EQ(one, 0x3C);
  ff38(&one, 1);
  EXPECT_EQ(one, 0x3C);
  // Two bytes and a key of two or more: rotation and pair swap cancel.
  unsigned char two[] = {0x11, 0x22};
  ff30(two, 2, key.data(), 2);
  EXPECT_EQ(two[0], 0x11);
  EXPECT_EQ(two[1], 0x22);
  // Up to k bytes through the content key: the permutation alone.
  Bytes buf = {0, 1, 2, 3, 4, 5, 6, 7};
  ff38(buf.data(), 8);
  // The 8-byte permutation is its own inverse.
  EXPECT_EQ(buf, (Bytes{4, 3, 2, 1, 0, 7, 6, 5}));
}

TEST_F(ScramblerExports, BadArgumentsLeaveTheBufferUntouched) {
  const Bytes key = key_of_length(8);
  set_content_key(key);
  const Bytes before = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  struct Call {
    const char* what;
    int32_t length;
    const unsigned char* key;
    int32_t key_length;
  };
  const Call calls[] = {
      {"length 0", 0, key.data(), 8},
      {"negative length", -1, key.data(), 8},
      {"key length 0", 10, key.data(), 0},
      {"negative key length", 10, key.data(), -3},
      {"null key", 10, nullptr, 8},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.what);
    Bytes buf = before;
    ff30(buf.data(), c.length, c.key, c.key_length);
    EXPECT_EQ(buf, before);
  }
  for (int32_t length : {0, -1, INT32_MIN}) {
    Bytes buf = before;
    ff31(buf.data(), length);
    ff38(buf.data(), length);
    EXPECT_EQ(buf, before);
  }
  // Null buffers are refused rather than dereferenced.
  ff30(nullptr, 10, key.data(), 8);
  ff31(nullptr, 10);
  ff38(nullptr, 10);
}

}  // namespace
