// Files past 2 GiB, with real data on the disk: a one-section catalogue of
// 8,000,000 lines, 2,096,000,000 bytes, just under the 2 GiB that a catalogue
// may have, loads whole, and its export list of 2,174,888,890 bytes is
// written whole - in the 32-bit build as in the 64-bit one. The first test needs
// about 4.3 GB of free disk in the temporary directory (it skips without)
// and runs for 10 to 40 seconds, by build; CTest gives it the label
// large_files, so that `ctest -LE large_files` leaves it out.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "../catalogue/support.h"
#include "base/files.h"
#include "catalogue/fields.h"

namespace catalogue_test {
namespace {

constexpr int32_t kRecords = 8'000'000;
constexpr std::uint64_t kCatalogueSize = 2'096'000'000;
// With LF line ends; a CR LF line end adds a byte to every line but the last.
constexpr std::uint64_t kExportSize = 2'174'888'890 + (base::kLineEnd.size() - 1) * (kRecords - 1);
constexpr int kDigits = 7;  // the record's number, zero-padded, in every used field

// Field n of every line: the record's seven digits, then a filler letter up
// to the field's width. Fields 8 and 9 are empty, so that the export list
// (which drops field 9 and keeps field 8 only as the flag 0) outgrows the
// catalogue by 3 bytes a line plus the record numbers.
constexpr int kWidth[11] = {8, 8, 8, 37, 37, 37, 37, 37, 0, 0, 41};

// A line's bytes with the digits of record r written into each field's place.
class Template {
 public:
  static constexpr int kDigitZero = -1;  // a column that is the digit 0

  // `columns`: field numbers (or kDigitZero) in the order of the line, each
  // followed by a TAB; `end`: the bytes after them.
  Template(std::initializer_list<int> columns, std::string_view end) {
    for (const int f : columns) {
      if (f == kDigitZero) {
        bytes_ += '0';
      } else if (kWidth[f] > 0) {
        digits_at_.push_back(bytes_.size());
        bytes_ += std::string(kDigits, '0') +
                  std::string(kWidth[f] - kDigits, static_cast<char>('a' + f));
      }
      bytes_ += '\t';
    }
    bytes_ += end;
  }

  const std::string& with(int32_t r) {
    char d[kDigits];
    for (int i = kDigits - 1; i >= 0; --i, r /= 10) d[i] = static_cast<char>('0' + r % 10);
    for (const std::size_t at : digits_at_) std::memcpy(bytes_.data() + at, d, kDigits);
    return bytes_;
  }

 private:
  std::string bytes_;
  std::vector<std::size_t> digits_at_;
};

// The bytes of the export list, line after line, handed out in pieces. Its
// columns: the record number, fields 0, 3, 1, 2, 4, 7, 5, 6, the digit 0,
// the flag 0 (field 8 is empty), field 10.
class ExpectedExportList {
 public:
  std::size_t next(char* out, std::size_t n) {
    std::size_t given = 0;
    while (given < n) {
      if (at_ == line_.size() && !next_line()) break;
      const std::size_t take = std::min(n - given, line_.size() - at_);
      std::memcpy(out + given, line_.data() + at_, take);
      at_ += take;
      given += take;
    }
    return given;
  }

 private:
  bool next_line() {
    if (record_ == kRecords) return false;
    char number[16];
    line_.assign(number, std::to_chars(number, number + sizeof number, record_).ptr);
    line_ += '\t';
    line_ += (record_ + 1 < kRecords ? body_ : last_).with(record_);
    ++record_;
    at_ = 0;
    return true;
  }

  static constexpr int z = Template::kDigitZero;
  Template body_{{0, 3, 1, 2, 4, 7, 5, 6, z, z, 10}, base::kLineEnd};
  Template last_{{0, 3, 1, 2, 4, 7, 5, 6, z, z, 10}, std::string_view("\0", 1)};
  int32_t record_ = 0;
  std::string line_;
  std::size_t at_ = 0;
};

using LargeFiles = CatalogueTest;

TEST_F(LargeFiles, CatalogueUnder2GiBLoadsAndItsExportListPast2GiBIsWhole) {
#if defined(_WIN32) && !defined(_WIN64)
  GTEST_SKIP() << "a 32-bit Windows program has 2 GiB of address space: no room for the catalogue";
#endif
  const auto space = std::filesystem::space(dir_);
  const std::uint64_t needed = kCatalogueSize + kExportSize + (std::uint64_t{1} << 30);
  if (space.available < needed)
    GTEST_SKIP() << "needs " << needed << " bytes of free disk, has " << space.available;

  {
    std::FILE* out = std::fopen(path_string("catalogue.txt").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    Template line({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "\n");
    std::string block;
    bool ok = true;
    for (int32_t r = 0; r < kRecords && ok; ++r) {
      block += line.with(r);
      if (block.size() >= (1u << 20) || r + 1 == kRecords) {
        ok = std::fwrite(block.data(), 1, block.size(), out) == block.size();
        block.clear();
      }
    }
    ASSERT_EQ(std::fclose(out), 0);
    ASSERT_TRUE(ok);
  }
  ASSERT_EQ(std::filesystem::file_size(path("catalogue.txt")), kCatalogueSize);
  write_file(path("dictionary.txt"), "0000000c;first\n7999999c;last\n");

  call_ff1(kRecords);
  ASSERT_EQ(ff9(), kRecords);
  EXPECT_EQ(get(ff2, 0), "0000000a");
  EXPECT_EQ(get(ff33, kRecords - 1), "7999999c");
  EXPECT_EQ(get(ff4, kRecords - 1), "") << "field 9 is empty";
  EXPECT_EQ(get(ff36, kRecords - 1), "last");
  ff11();
  std::filesystem::remove(path("catalogue.txt"));

  ASSERT_EQ(std::filesystem::file_size(path("export.txt")), kExportSize);
  std::FILE* in = std::fopen(path_string("export.txt").c_str(), "rb");
  ASSERT_NE(in, nullptr);
  ExpectedExportList expected;
  std::vector<char> got(1 << 20), want(1 << 20);
  std::uint64_t offset = 0;
  for (;;) {
    const std::size_t n = std::fread(got.data(), 1, got.size(), in);
    const std::size_t m = expected.next(want.data(), n);
    ASSERT_EQ(n, m) << "at byte " << offset;
    if (n == 0) break;
    if (std::memcmp(got.data(), want.data(), n) != 0) {
      const auto end = got.begin() + static_cast<std::ptrdiff_t>(n);
      const auto at = std::mismatch(got.begin(), end, want.begin()).first - got.begin();
      FAIL() << "the export list differs at byte " << offset + static_cast<std::uint64_t>(at);
    }
    offset += n;
  }
  std::fclose(in);
  EXPECT_EQ(offset, kExportSize);
  char more;
  EXPECT_EQ(expected.next(&more, 1), 0u) << "the export list ends early";
}

// Catalogues at the ceiling of 32-bit offsets: 2^31 - 64 bytes (where the
// split's 64-byte blocks end exactly at the text's end, and a position plus
// 64 passes INT32_MAX) and 2^31 - 1, the largest file that loads. Sparse
// files: zero bytes, then four lines in the last bytes, in two sections. A
// build with UBSan traps on any signed overflow on the way, in the split, the
// merge, the field 8 index, the search and the export list; clang's does so
// at -O0 for the split's old `p + 64 <= length`, which g++ folds into a
// comparison without the addition even at -O0.
TEST_F(LargeFiles, CataloguesAtTheCeilingOf32BitOffsetsLoad) {
#if defined(_WIN32) && !defined(_WIN64)
  GTEST_SKIP() << "a 32-bit Windows program has 2 GiB of address space: no room for the catalogue";
#endif
  const std::string tail = "\n" + song("w", "kw", "", "", "", "w.mid") + song("y", "ka", "", "", "", "y.mid") +
                           song("x", "kx", "", "", "", "x.mp3");
  for (const std::uint64_t size : {(std::uint64_t{1} << 31) - 64, (std::uint64_t{1} << 31) - 1}) {
    SCOPED_TRACE("file of " + std::to_string(size) + " bytes");
    {
      std::FILE* out = std::fopen(path_string("catalogue.txt").c_str(), "wb");
      ASSERT_NE(out, nullptr);
      ASSERT_EQ(std::fseek(out, static_cast<long>(size - tail.size()), SEEK_SET), 0);
      ASSERT_EQ(std::fwrite(tail.data(), 1, tail.size(), out), tail.size());
      ASSERT_EQ(std::fclose(out), 0);
    }
    ASSERT_EQ(std::filesystem::file_size(path("catalogue.txt")), size);
    // Line 0 is the zero bytes (no TAB: an empty key), then w; then y and x.
    sections_ = {2, 2};
    call_ff1(4);
    // A 32-bit process holds no object past PTRDIFF_MAX bytes: the text and
    // the zero bytes after it cannot be allocated there, and the catalogue
    // stays Empty.
    if (size + 1 + catalogue::kTextPadding > static_cast<std::uint64_t>(PTRDIFF_MAX)) {
      EXPECT_EQ(ff9(), 0);
      continue;
    }
    ASSERT_EQ(ff9(), 4);
    EXPECT_EQ(get(ff33, 0), "");
    EXPECT_EQ(get(ff33, 1), "ka");
    EXPECT_EQ(get(ff2, 1), "y-0");
    EXPECT_EQ(get(ff2, 2), "w-0");
    EXPECT_EQ(get(ff4, 3), "x-9");
    EXPECT_EQ(ff37(bytes("x.mp3"), 5), 3);
    EXPECT_EQ(ff37(bytes("y.mid"), 5), 1);
    EXPECT_EQ(ff37(bytes(""), 0), 0);
    ff10("kx", "");
    EXPECT_EQ(results(), std::vector<int32_t>{3});
    ff11();
    std::filesystem::remove(path("catalogue.txt"));
    const std::string exported = read_file(path("export.txt"));
    EXPECT_NE(exported.find(std::string("3\tx-0\t")), std::string::npos);
    EXPECT_EQ(exported.back(), '\0');
  }
}

}  // namespace
}  // namespace catalogue_test
