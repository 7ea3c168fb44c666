// The file layer's readers: only a regular file is read - a directory or a
// FIFO reads as missing, at once - and sizes are judged in 64 bits, so that a
// file of 2 GiB or more is too large rather than unopenable or cut short.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "../scramble/temp_workdir.h"
#include "base/alloc.h"
#include "base/crlf.h"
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

// A reader that checks what read_text_file() hands it: pieces that follow
// one another, whose bytes are already those of the whole collapsed text
// and stay so. `on_begin` may change the file before it is read.
class CheckingReader final : public base::TextReader {
 public:
  explicit CheckingReader(std::string expected, std::function<void()> on_begin = {})
      : expected_(std::move(expected)), on_begin_(std::move(on_begin)) {}

  bool begin(std::size_t) noexcept override {
    ++begins;
    if (on_begin_) on_begin_();
    return give_up == false;
  }
  void take(unsigned char* text, std::size_t from, std::size_t to) noexcept override {
    EXPECT_EQ(from, handed);
    EXPECT_GT(to, from);
    EXPECT_LE(to, expected_.size());
    // The first byte up to `to` that differs from the collapsed text: none.
    const std::size_t n = to < expected_.size() ? to : expected_.size();
    std::size_t differs = 0;
    while (differs < n && text[differs] == static_cast<unsigned char>(expected_[differs])) ++differs;
    EXPECT_EQ(differs, n) << "piece " << pieces << " up to " << to;
    handed = to;
    ++pieces;
  }

  bool give_up = false;
  int begins = 0;
  int pieces = 0;
  std::size_t handed = 0;

 private:
  std::string expected_;
  std::function<void()> on_begin_;
};

std::string collapsed(std::string text) {
  text.resize(base::collapse_crlf(reinterpret_cast<unsigned char*>(text.data()), text.size()));
  return text;
}

// The text is read in pieces of kTextPiece file bytes; the cases put CRs
// and LFs where one piece ends and the next begins.
TEST(TextFiles, PiecesAreFinalAndMakeTheCollapsedText) {
  constexpr std::size_t kPiece = base::kTextPiece;
  const std::string filler(kPiece, 'a');
  const auto at_piece_end = [&](std::string_view end, std::string_view next) {
    std::string text = filler.substr(0, kPiece - end.size());
    return text.append(end).append(next).append("b\n");
  };
  struct Case {
    const char* name;
    std::string file;
  };
  const Case cases[] = {
      {"empty", ""},
      {"shorter than a piece", "a\r\nb\rc\r\n"},
      {"CR LF across the pieces", at_piece_end("\r", "\n")},
      {"CR CR LF across the pieces", at_piece_end("\r", "\r\n")},
      {"CR CR across the pieces", at_piece_end("\r\r", "\r")},
      {"lone CR at a piece's end", at_piece_end("\r", "x")},
      {"CR LF ending a piece", at_piece_end("\r\n", "")},
      {"CR as the file's last byte, at a piece's end", filler.substr(1) + "\r"},
      {"one piece exactly", filler},
      {"pieces of CR LF only", [] {
         std::string t;
         for (std::size_t i = 0; i < kPiece + 7; ++i) t += "\r\n";
         return t;
       }()},
      {"CR LF lines over three pieces", [] {
         std::string t;
         for (int i = 0; t.size() < 5 * kPiece / 2; ++i) t += "line " + std::to_string(i) + "\tx\r\n";
         return t;
       }()},
  };
  TempWorkdir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes("text", c.file);
    const std::string expected = collapsed(c.file);
    CheckingReader reader(expected);
    base::FileBytes bytes;
    ASSERT_EQ(base::read_text_file("text", kLimit, 3, bytes, nullptr, reader), base::ReadStatus::ok);
    EXPECT_EQ(reader.begins, 1);
    EXPECT_EQ(reader.handed, expected.size());
    EXPECT_EQ(reader.pieces == 0, expected.empty());
    ASSERT_EQ(bytes.size, expected.size());
    // The text, then zero bytes in place of what the collapse took away and
    // of the reserve.
    const std::size_t buffer = c.file.size() + 3;
    EXPECT_TRUE(std::string(reinterpret_cast<char*>(bytes.data), buffer) ==
                expected + std::string(buffer - expected.size(), '\0'));
    // The reader-less read gives the same bytes.
    base::FileBytes plain;
    ASSERT_EQ(base::read_text_file("text", kLimit, 3, plain), base::ReadStatus::ok);
    EXPECT_EQ(std::memcmp(plain.data, bytes.data, buffer), 0);
    base::release(plain.data);
    base::release(bytes.data);
  }
}

// The size is the one judged at the open: a file that grows while it is
// read is read as it was, one that shrinks gives what arrived. A reader
// that gives up at begin() leaves nothing held.
TEST(TextFiles, AFileThatChangesWhileReadAndAReaderThatGivesUp) {
  TempWorkdir dir;
  std::string file;
  for (int i = 0; file.size() < 2 * base::kTextPiece + 100; ++i) file += std::to_string(i) + "\r\n";
  const std::size_t half = file.size() / 2;
  struct Case {
    const char* name;
    std::function<void()> change;
    std::string expected;
  };
  const Case cases[] = {
      {"grows",
       [] { std::ofstream("text", std::ios::binary | std::ios::app) << std::string(base::kTextPiece, 'x'); },
       collapsed(file)},
      {"shrinks", [&] { std::filesystem::resize_file("text", half); }, collapsed(file.substr(0, half))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes("text", file);
    CheckingReader reader(c.expected, c.change);
    base::FileBytes bytes;
    ASSERT_EQ(base::read_text_file("text", kLimit, 1, bytes, nullptr, reader), base::ReadStatus::ok);
    EXPECT_EQ(reader.handed, c.expected.size());
    EXPECT_TRUE(std::string(reinterpret_cast<char*>(bytes.data), bytes.size) == c.expected);
    base::release(bytes.data);
  }

  write_bytes("text", file);
  CheckingReader reader(collapsed(file));
  reader.give_up = true;
  base::FileBytes bytes;
  EXPECT_EQ(base::read_text_file("text", kLimit, 1, bytes, nullptr, reader), base::ReadStatus::no_memory);
  EXPECT_EQ(bytes.data, nullptr);
  EXPECT_EQ(reader.pieces, 0);
}

}  // namespace
