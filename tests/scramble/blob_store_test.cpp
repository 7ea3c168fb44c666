// The blob store, after the enable call: stored form, round trips, file
// sizes, and what a reader leaves alone. Each test runs in a fresh temporary
// working directory, where the blob files are created.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#endif

#include "core.h"
#include "fixed_file_names.h"
#include "scramble/blob_store.h"
#include "temp_workdir.h"

namespace {

using Bytes = std::vector<unsigned char>;
namespace fs = std::filesystem;

struct Pair {
  const char* what;
  void (*write)(unsigned char*, int32_t);
  void (*read)(unsigned char*, int32_t*);
  scramble::BlobFile file;
  std::size_t rotation;
};

const Pair kPairs[] = {
    {"blob file A", ff56, ff57, scramble::BlobFile::a, 5},
    {"blob file B", ff58, ff59, scramble::BlobFile::b, 10},
};

std::string name_of(scramble::BlobFile file) {
  return file == scramble::BlobFile::a ? core_test::blob_a_name() : core_test::blob_b_name();
}

Bytes pattern(std::size_t n, unsigned seed = 0) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 37 + seed * 11 + 3);
  return b;
}

// The stored form by the description: flip every byte (bit 0x10, then +1 for
// an even byte and -1 for an odd one), then rotate right by one, R times.
Bytes model_stored(Bytes b, std::size_t rotation) {
  for (auto& c : b) {
    c ^= 0x10;
    c = (c % 2 == 1) ? static_cast<unsigned char>(c - 1) : static_cast<unsigned char>(c + 1);
  }
  for (std::size_t r = 0; r < rotation && !b.empty(); ++r)
    std::rotate(b.begin(), b.end() - 1, b.end());
  return b;
}

class BlobStore : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ff15(), 0); }
  TempWorkdir dir_;
};

TEST_F(BlobStore, AbcStoredForm) {
  const Bytes expected[] = {{0x73, 0x72, 0x70}, {0x72, 0x70, 0x73}};
  for (int i = 0; i < 2; ++i) {
    const Pair& p = kPairs[i];
    SCOPED_TRACE(p.what);
    unsigned char data[] = {0x61, 0x62, 0x63};
    p.write(data, 3);
    EXPECT_EQ(Bytes(data, data + 3), expected[i]) << "the caller's bytes hold the stored form";
    EXPECT_EQ(file_bytes(name_of(p.file)), expected[i]);
  }
}

// The net rotation is the rotation count modulo the length.
TEST_F(BlobStore, RotationModuloTheLength) {
  struct Case {
    int pair;  // 0: A, 1: B
    std::size_t n, net;
  };
  const Case cases[] = {
      {0, 1, 0}, {0, 5, 0}, {0, 10, 5}, {0, 3, 2}, {0, 4, 1}, {0, 6, 5}, {0, 7, 5},
      {1, 1, 0}, {1, 2, 0}, {1, 5, 0}, {1, 10, 0}, {1, 3, 1}, {1, 4, 2}, {1, 7, 3},
      {1, 11, 10},
  };
  for (const Case& c : cases) {
    const Pair& p = kPairs[c.pair];
    SCOPED_TRACE(std::string(p.what) + " n=" + std::to_string(c.n));
    const Bytes plain = pattern(c.n);
    Bytes data = plain;
    p.write(data.data(), static_cast<int32_t>(c.n));
    const Bytes stored = file_bytes(name_of(p.file));
    ASSERT_EQ(stored.size(), c.n);
    EXPECT_EQ(stored, data);
    for (std::size_t i = 0; i < c.n; ++i)
      EXPECT_EQ(stored[(i + c.net) % c.n], plain[i] ^ 0x11) << "input byte " << i;
  }
}

// The single rotation by R mod n against R rotations by one, both directions.
TEST(BlobTransform, MatchesRepeatedSingleRotations) {
  for (std::size_t rotation : {5u, 10u}) {
    for (std::size_t n = 0; n <= 64; ++n) {
      SCOPED_TRACE("R=" + std::to_string(rotation) + " n=" + std::to_string(n));
      const Bytes plain = pattern(n, 1);
      Bytes blob = plain;
      scramble::scramble_blob(blob, rotation);
      ASSERT_EQ(blob, model_stored(plain, rotation));
      Bytes out(n + 1, 0xEE);
      scramble::unscramble_blob(blob, out.data(), rotation);
      ASSERT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n)), plain);
      ASSERT_EQ(out[n], 0xEE);
    }
  }
}

// Longer blobs take the 16-byte and cache-bypassing loops, and rotation
// counts beyond the store's own take the plain path; all must give the
// rotation-by-one model's bytes, and never touch a byte past the blob.
TEST(BlobTransform, LongBlobsAndLargeRotationsMatchTheModel) {
  const std::size_t lengths[] = {15, 16, 17, 31, 32, 33, 100, 1000, 4099, (std::size_t{1} << 20) + 7};
  for (std::size_t rotation : {5u, 10u, 63u, 64u, 65u, 1001u}) {
    for (std::size_t n : lengths) {
      if (n > 5000 && rotation > 10) continue;  // the model rotates one byte at a time
      SCOPED_TRACE("R=" + std::to_string(rotation) + " n=" + std::to_string(n));
      const Bytes plain = pattern(n, 3);
      const Bytes expected = model_stored(plain, rotation % n);
      Bytes blob = plain;
      blob.push_back(0xEE);  // a guard byte past the blob
      scramble::scramble_blob({blob.data(), n}, rotation);
      ASSERT_EQ(blob[n], 0xEE);
      blob.pop_back();
      ASSERT_EQ(blob, expected);
      for (std::size_t at : {0u, 3u}) {  // the output aligned, and not
        Bytes out(at + n + 1, 0xEE);
        scramble::unscramble_blob(blob, out.data() + at, rotation);
        const auto begin = out.begin() + static_cast<std::ptrdiff_t>(at);
        ASSERT_EQ(Bytes(begin, begin + static_cast<std::ptrdiff_t>(n)), plain);
        ASSERT_EQ(std::count(out.begin(), begin, 0xEE), static_cast<std::ptrdiff_t>(at));
        ASSERT_EQ(out[at + n], 0xEE);
      }
    }
  }
}

TEST_F(BlobStore, RoundTripKeepsBytesLengthAndFileSize) {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 64; ++n) lengths.push_back(n);
  lengths.insert(lengths.end(), {100, 256, 1000});
  for (const Pair& p : kPairs) {
    for (std::size_t n : lengths) {
      SCOPED_TRACE(std::string(p.what) + " n=" + std::to_string(n));
      const Bytes plain = pattern(n, static_cast<unsigned>(n));
      // One spare byte keeps data() non-null for n = 0 (a null pointer is refused).
      Bytes data = plain;
      data.push_back(0);
      p.write(data.data(), static_cast<int32_t>(n));
      ASSERT_EQ(fs::file_size(name_of(p.file)), n);
      // The reader writes exactly n bytes; the guard byte after them stays.
      Bytes buf(n + 1, 0xEE);
      int32_t len = -7;
      p.read(buf.data(), &len);
      ASSERT_EQ(len, static_cast<int32_t>(n));
      ASSERT_EQ(Bytes(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n)), plain);
      ASSERT_EQ(buf[n], 0xEE);
    }
  }
}

// Every byte value, in the blob and therefore in the file: LF, CR and SUB
// must pass through unchanged in count and value.
TEST_F(BlobStore, LineEndAndEndOfFileBytesAreBinary) {
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
  // A blob whose stored form is nothing but LF, CR LF and SUB bytes.
  const Bytes line_ends = {0x0A ^ 0x11, 0x0D ^ 0x11, 0x0A ^ 0x11, 0x1A ^ 0x11, 0x0D ^ 0x11};
  for (const Pair& p : kPairs) {
    for (const Bytes& plain : {all, line_ends}) {
      SCOPED_TRACE(std::string(p.what) + " n=" + std::to_string(plain.size()));
      Bytes data = plain;
      p.write(data.data(), static_cast<int32_t>(data.size()));
      EXPECT_EQ(fs::file_size(name_of(p.file)), plain.size());
      Bytes buf(plain.size(), 0);
      int32_t len = 0;
      p.read(buf.data(), &len);
      EXPECT_EQ(len, static_cast<int32_t>(plain.size()));
      EXPECT_EQ(buf, plain);
    }
  }
}

TEST_F(BlobStore, NothingToReadLeavesTheBufferAlone) {
  for (const Pair& p : kPairs) {
    SCOPED_TRACE(p.what);
    const std::string name = name_of(p.file);
    const Bytes before = pattern(8, 5);
    Bytes buf = before;
    int32_t len = 99;
    p.read(buf.data(), &len);  // missing file
    EXPECT_EQ(len, 0);
    EXPECT_EQ(buf, before);

    unsigned char unused = 0x42;
    p.write(&unused, 0);  // a blob of length 0 leaves an empty file
    ASSERT_TRUE(fs::exists(name));
    EXPECT_EQ(fs::file_size(name), 0u);
    EXPECT_EQ(unused, 0x42);
    len = 99;
    p.read(buf.data(), &len);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(buf, before);

    // A directory in the file's place cannot be read as a blob.
    fs::remove(name);
    fs::create_directory(name);
    len = 99;
    p.read(buf.data(), &len);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(buf, before);
    fs::remove(name);
  }
}

// A file that delivers fewer bytes than its size says, as the files of /sys
// do (each tells 4096 bytes and holds a few), is not a blob: the reader
// stores 0 and leaves the buffer untouched. The blob file is a symbolic link
// to such a file; without one on this system the test is skipped.
TEST_F(BlobStore, AFileShorterThanItsSizeIsNotRead) {
  std::string short_file;
  for (const char* candidate : {"/sys/kernel/mm/transparent_hugepage/enabled",
                                "/sys/devices/system/cpu/online", "/sys/kernel/uevent_seqnum"}) {
    std::error_code error;
    const auto told = fs::file_size(candidate, error);
    if (!error && told > file_bytes(candidate).size()) {
      short_file = candidate;
      break;
    }
  }
  if (short_file.empty()) GTEST_SKIP() << "no file here delivers fewer bytes than its size";
  for (const Pair& p : kPairs) {
    SCOPED_TRACE(p.what);
    const std::string name = name_of(p.file);
    std::error_code error;
    fs::create_symlink(short_file, name, error);
    if (error) GTEST_SKIP() << "cannot make a symbolic link here: " << error.message();
    const Bytes before = pattern(8192, 1);
    Bytes buf = before;
    int32_t len = 99;
    p.read(buf.data(), &len);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(buf, before);
    fs::remove(name);
  }
}

#if defined(__linux__)
// A blob cut short would read back as a valid blob of fewer bytes: a failed
// write - here the file size limit of a child process, with SIGXFSZ ignored
// so that the write returns an error - leaves no blob file (through a
// symbolic link, no target), not even the one that was there before, and the
// reader then stores 0.
TEST_F(BlobStore, AFailedWriteLeavesNoBlob) {
  for (const Pair& p : kPairs) {
    for (const bool through_link : {false, true}) {
      SCOPED_TRACE(std::string(p.what) + (through_link ? ", through a link" : ""));
      const std::string name = name_of(p.file);
      fs::remove(name);
      fs::remove("target.db");
      if (through_link) fs::create_symlink("target.db", name);
      Bytes old_blob = pattern(10);
      p.write(old_blob.data(), 10);
      ASSERT_TRUE(fs::exists(name));
      // Exit codes: 0 as expected, 2 no limit, 3 a blob file left, 4 read back.
      const auto capped_write = [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit cap{1000, 1000};
        if (setrlimit(RLIMIT_FSIZE, &cap) != 0) return 2;
        Bytes blob = pattern(5000, 2);
        p.write(blob.data(), 5000);
        if (fs::exists(name)) return 3;
        Bytes buf(5000, 0xEE);
        int32_t len = 99;
        p.read(buf.data(), &len);
        return len == 0 ? 0 : 4;
      };
      EXPECT_EXIT(std::exit(capped_write()), testing::ExitedWithCode(0), "");
      EXPECT_EQ(fs::is_symlink(name), through_link);
      fs::remove(name);
    }
  }
}
#endif

TEST_F(BlobStore, WriterThatCannotOpenChangesNothing) {
  for (const Pair& p : kPairs) {
    SCOPED_TRACE(p.what);
    const std::string name = name_of(p.file);
    fs::create_directory(name);
    Bytes data = pattern(6);
    const Bytes before = data;
    p.write(data.data(), 6);
    EXPECT_EQ(data, before);
    EXPECT_TRUE(fs::is_directory(name));
    fs::remove(name);
  }
}

TEST_F(BlobStore, NegativeLengthOrNullDataTouchesNoFile) {
  for (const Pair& p : kPairs) {
    SCOPED_TRACE(p.what);
    const std::string name = name_of(p.file);
    Bytes data = pattern(4);
    const Bytes before = data;
    p.write(data.data(), -1);
    p.write(nullptr, 4);
    p.write(nullptr, 0);
    EXPECT_FALSE(fs::exists(name)) << "no file may be created";
    EXPECT_EQ(data, before);

    Bytes stored = {1, 2, 3};
    p.write(stored.data(), 3);
    const Bytes on_disk = file_bytes(name);
    p.write(data.data(), INT32_MIN);
    p.write(nullptr, 4);
    EXPECT_EQ(file_bytes(name), on_disk) << "an existing file stays as it was";
    EXPECT_EQ(data, before);
  }
}

TEST_F(BlobStore, NullReaderArguments) {
  for (const Pair& p : kPairs) {
    SCOPED_TRACE(p.what);
    Bytes data = {1, 2, 3};
    p.write(data.data(), 3);
    Bytes buf(4, 0xEE);
    p.read(buf.data(), nullptr);  // nothing at all happens
    EXPECT_EQ(buf, Bytes(4, 0xEE));
    int32_t len = 99;
    p.read(nullptr, &len);  // the length is still stored first
    EXPECT_EQ(len, 0);
  }
}

TEST_F(BlobStore, EachWriteReplacesItsOwnFileOnly) {
  Bytes a = pattern(30, 1), b = pattern(12, 2);
  const Bytes plain_a = a, plain_b = b;
  ff56(a.data(), 30);
  ff58(b.data(), 12);
  Bytes shorter = pattern(7, 3);
  const Bytes plain_shorter = shorter;
  ff56(shorter.data(), 7);
  EXPECT_EQ(fs::file_size(name_of(scramble::BlobFile::a)), 7u);

  Bytes buf(30, 0);
  int32_t len = 0;
  ff57(buf.data(), &len);
  ASSERT_EQ(len, 7);
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 7), plain_shorter);
  ff59(buf.data(), &len);
  ASSERT_EQ(len, 12);
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 12), plain_b);
}

TEST_F(BlobStore, ReaderTakesWhateverTheFileHolds) {
  // A file written by someone else: the reader unscrambles its bytes as they are.
  const Bytes raw = {0x73, 0x72, 0x70};
  write_bytes(name_of(scramble::BlobFile::a), std::string(raw.begin(), raw.end()));
  unsigned char buf[3] = {};
  int32_t len = 0;
  ff57(buf, &len);
  ASSERT_EQ(len, 3);
  EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{0x61, 0x62, 0x63}));
}

}  // namespace
