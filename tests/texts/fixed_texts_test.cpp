// The fixed-text exports, the file name builders and ff50, after the enable
// call. (Their behaviour before ff15 needs a fresh process: the host test.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core.h"
#include "expected_texts.h"
#include "texts/char_table.h"

namespace {

using Accessor = void (*)(unsigned char*, int32_t*);

struct Member {
  std::string_view name;
  Accessor accessor;
  int32_t length;
  bool gated;
};

// The interface's member table, written out independently of the generator.
constexpr Member kMembers[] = {
    {"ff12", ff12, 24, true},   {"ff13", ff13, 29, true},   {"ff14", ff14, 34, true},
    {"ff16", ff16, 29, true},   {"ff17", ff17, 29, true},   {"ff18", ff18, 848, true},
    {"ff19", ff19, 216, true},  {"ff20", ff20, 12, true},   {"ff21", ff21, 12, true},
    {"ff22", ff22, 4, true},    {"ff23", ff23, 10, true},   {"ff24", ff24, 5, true},
    {"ff25", ff25, 11, true},   {"ff26", ff26, 2, true},    {"ff27", ff27, 2, true},
    {"ff28", ff28, 1, true},    {"ff29", ff29, 3, true},    {"ff41", ff41, 9, false},
    {"ff42", ff42, 8, false},   {"ff43", ff43, 12, false},  {"ff44", ff44, 9, false},
    {"ff45", ff45, 21, false},  {"ff46", ff46, 10, false},  {"ff47", ff47, 9, false},
    {"ff48", ff48, 9, false},   {"ff49", ff49, 22, true},   {"ff51", ff51, 21, true},
    {"ff53", ff53, 7, true},    {"ff54", ff54, 15, true},   {"ff55", ff55, 15, true},
    {"va1", va1, 31, false},    {"va2", va2, 14, false},    {"va3", va3, 14, false},
    {"va4", va4, 46, false},    {"va5", va5, 46, false},    {"vo1", vo1, 130, false},
    {"vo2", vo2, 89, false},    {"vo3", vo3, 96, false},    {"vo4", vo4, 55, false},
};
static_assert(std::size(kMembers) == 39);

constexpr unsigned char kFill = 0xA5;
constexpr std::size_t kSlack = 16;  // bytes past the text that must stay as they were
constexpr int32_t kUnsetLength = -7;

struct Output {
  std::vector<unsigned char> buf;
  int32_t len = kUnsetLength;
};

Output call(const Member& m, unsigned char fill = kFill) {
  Output out{std::vector<unsigned char>(static_cast<std::size_t>(m.length) + kSlack, fill)};
  m.accessor(out.buf.data(), &out.len);
  return out;
}

std::string_view text_of(const Output& out) {
  return {reinterpret_cast<const char*>(out.buf.data()),
          static_cast<std::size_t>(out.len < 0 ? 0 : out.len)};
}

std::string_view defined_value(std::string_view name) {
  for (const expected::Text& t : expected::kTexts)
    if (t.name == name) return t.value;
  ADD_FAILURE() << name << " is not in the definition file's values";
  return {};
}

class FixedTexts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(ff15(), 0); }
};

// Length, bytes, and nothing written past the text (no terminator), for every
// member: gated ones included, as the flag is set.
TEST_F(FixedTexts, EachHandsOutItsDefinedBytesAndNothingMore) {
  for (const Member& m : kMembers) {
    SCOPED_TRACE(std::string(m.name));
    const Output out = call(m);
    ASSERT_EQ(out.len, m.length);
    EXPECT_EQ(text_of(out), defined_value(m.name));
    EXPECT_EQ(text_of(out).find('\0'), std::string_view::npos);
    for (std::size_t i = static_cast<std::size_t>(m.length); i < out.buf.size(); ++i)
      ASSERT_EQ(out.buf[i], kFill) << "byte " << i << " past the text was written";
  }
}

// Each call builds its text afresh: a second call, after other calls have used
// the stack and with a differently filled buffer, gives the same bytes.
TEST_F(FixedTexts, RepeatedCallsGiveTheSameBytes) {
  for (const Member& m : kMembers) {
    SCOPED_TRACE(std::string(m.name));
    const Output first = call(m, 0x00);
    for (const Member& other : kMembers) call(other);
    const Output second = call(m, 0xFF);
    ASSERT_EQ(first.len, m.length);
    ASSERT_EQ(second.len, m.length);
    EXPECT_EQ(text_of(first), text_of(second));
  }
}

TEST_F(FixedTexts, NullPointersGetNothingWritten) {
  for (const Member& m : kMembers) {
    SCOPED_TRACE(std::string(m.name));
    int32_t len = kUnsetLength;
    m.accessor(nullptr, &len);
    EXPECT_EQ(len, kUnsetLength);
    std::vector<unsigned char> buf(static_cast<std::size_t>(m.length) + kSlack, kFill);
    m.accessor(buf.data(), nullptr);
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](unsigned char c) { return c == kFill; }));
    m.accessor(nullptr, nullptr);  // must not crash
  }
}

TEST_F(FixedTexts, IdentificationNumberIsTheDefinedOneOnEveryCall) {
  EXPECT_GT(expected::kIdentificationNumber, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ff50(), expected::kIdentificationNumber);
}

// The file names come from the same table: exactly their bytes, then the zero
// entry, and nothing of the caller's array is left unwritten.
template <std::size_t N>
std::string built(void (*build)(char (&)[N]) noexcept) {
  char out[N];
  std::memset(out, 0x7f, N);
  build(out);
  EXPECT_EQ(out[N - 1], '\0') << "no terminator at the end";
  return std::string(out, strnlen(out, N));
}

TEST(FileNames, AreBuiltWithTheirTerminator) {
  EXPECT_EQ(built(texts::build_blob_a_name), expected::kBlobAName);
  EXPECT_EQ(built(texts::build_blob_b_name), expected::kBlobBName);
  EXPECT_EQ(built(texts::build_key_file_name), "content.key");
}

}  // namespace
