// The file layer's readers: only a regular file is read - a directory or a
// FIFO reads as missing, at once - and sizes are judged in 64 bits, so that a
// file of 2 GiB or more is too large rather than unopenable or cut short.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#if defined(__linux__)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "../scramble/temp_workdir.h"
#include "base/alloc.h"
#include "base/files.h"

namespace {

constexpr std::uint64_t kLimit = base::kMaxAddressableFile;

// What each reader makes of the file at `path`.
struct Statuses {
  base::ReadStatus binary, text, head;
  bool operator==(const Statuses&) const = default;
};

Statuses read_all_ways(const char* path) {
  Statuses s{};
  base::FileBytes bytes;
  s.binary = base::read_file(path, kLimit, 1, /*accept_short=*/false, bytes);
  base::release(bytes.data);
  s.text = base::read_text_file(path, kLimit, 1, bytes);
  base::release(bytes.data);
  unsigned char head[8];
  std::size_t got = 99;
  s.head = base::read_head(path, head, got);
  return s;
}

#if defined(__linux__)
// Runs `check` in a child process that SIGALRM ends after ten seconds, so that
// a reader which waits (a FIFO opened without a writer) fails the test
// instead of hanging it. The child exits 0 when `check` holds.
void expect_within_seconds(const std::function<bool()>& check) {
  EXPECT_EXIT(
      {
        alarm(10);
        std::exit(check() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}
#endif

TEST(Files, OnlyARegularFileIsRead) {
  using base::ReadStatus;
  const Statuses missing{ReadStatus::missing, ReadStatus::missing, ReadStatus::missing};
  TempWorkdir dir;
  EXPECT_EQ(read_all_ways("no-such-file"), missing);

  std::filesystem::create_directory("a-directory");
  EXPECT_EQ(read_all_ways("a-directory"), missing);
#if defined(__linux__)
  ASSERT_EQ(mkfifo("a-fifo", 0600), 0);
  expect_within_seconds([&] { return read_all_ways("a-fifo") == missing; });
#endif

  write_bytes("a-file", "abc");
  EXPECT_EQ(read_all_ways("a-file"), (Statuses{ReadStatus::ok, ReadStatus::ok, ReadStatus::ok}));
}

TEST(Files, FilesOf2GiBOrMoreAreTooLargeButTheirHeadReads) {
  TempWorkdir dir;
  // 4 GiB + 5 would read as a 5-byte file if the size were cut to 32 bits.
  for (const std::uintmax_t size : {std::uintmax_t{1} << 31, (std::uintmax_t{1} << 32) + 5}) {
    SCOPED_TRACE(size);
    write_bytes("huge", "first line\n");
    std::filesystem::resize_file("huge", size);  // sparse: nothing of it is on the disk
    base::FileBytes bytes;
    EXPECT_EQ(base::read_file("huge", kLimit, 0, false, bytes), base::ReadStatus::too_large);
    EXPECT_EQ(bytes.data, nullptr);
    EXPECT_EQ(base::read_text_file("huge", kLimit, 0, bytes), base::ReadStatus::too_large);
    unsigned char head[6];
    std::size_t got = 0;
    ASSERT_EQ(base::read_head("huge", head, got), base::ReadStatus::ok);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(head), got), "first ");
  }
}

TEST(Files, HeadOfAShortFileIsTheWholeFile) {
  TempWorkdir dir;
  write_bytes("short", "ab");
  unsigned char head[8];
  std::size_t got = 0;
  ASSERT_EQ(base::read_head("short", head, got), base::ReadStatus::ok);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(head), got), "ab");
  write_bytes("empty", "");
  ASSERT_EQ(base::read_head("empty", head, got), base::ReadStatus::ok);
  EXPECT_EQ(got, 0u);
}

}  // namespace
