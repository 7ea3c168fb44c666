// A directory or a FIFO where one of the files that the library reads should
// be - the catalogue, the dictionary, the key file, blob file A or B - reads
// as a missing file: the host sees exactly what it sees when the file is not
// there, and no call waits for a FIFO's writer. Each case runs in a child
// process that SIGALRM ends after ten seconds, so that a reader which waits
// fails the test instead of hanging it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "../scramble/temp_workdir.h"
#include "core.h"
#include "fixed_file_names.h"

namespace {

using core_test::key_file_name;
using core_test::blob_a_name;
using core_test::blob_b_name;

namespace fs = std::filesystem;

// What the host sees after a load and a read of each blob file.
struct Outcome {
  int32_t records;     // ff9
  int32_t key_length;  // ff32
  int32_t value;       // ff36 of record 0: the value's length, or -1
  bool export_list;    // the export list file exists
  int32_t blob_a;      // the length ff57 stores
  int32_t blob_b;      // the length ff59 stores
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
  *os << "{ff9 " << o.records << ", ff32 " << o.key_length << ", ff36 " << o.value
      << ", export list " << (o.export_list ? "written" : "absent") << ", ff57 " << o.blob_a
      << ", ff59 " << o.blob_b << "}";
}

// Writes every file whole: a catalogue of one record, its dictionary, a key
// file and both blob files.
void write_all_files() {
  write_bytes("catalogue.txt", "a\tb\tkey\t\t\t\t\t\t\t\t\t\n");
  write_bytes("dictionary.txt", "key;value\n");
  write_bytes(key_file_name(), "0123456789\n");
  unsigned char blob[] = {1, 2, 3};
  ff56(blob, 3);
  unsigned char blob_b[] = {4, 5, 6, 7};
  ff58(blob_b, 4);
  fs::remove("export.txt");
}

Outcome load_and_read() {
  const std::string c = "catalogue.txt", e = "export.txt", d = "dictionary.txt";
  const auto b = [](const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
  };
  const auto n = [](const std::string& s) { return static_cast<int32_t>(s.size()); };
  ff1(1, nullptr, 0, b(c), n(c), b(e), n(e), b(d), n(d));
  Outcome o{};
  o.records = ff9();
  o.key_length = ff32();
  unsigned char buf[64];
  int32_t len = 0;
  o.value = o.records > 0 ? ff36(0, buf, &len) : -1;
  o.export_list = fs::exists("export.txt");
  ff57(buf, &o.blob_a);
  ff59(buf, &o.blob_b);
  ff11();
  return o;
}

enum class Special { directory, fifo };

// Puts a directory or a FIFO at `name`.
bool make_special(const std::string& name, Special kind) {
  fs::remove(name);
  if (kind == Special::directory) return fs::create_directory(name);
#if defined(__linux__)
  return mkfifo(name.c_str(), 0600) == 0;
#else
  return false;
#endif
}

TEST(NonRegularFiles, ADirectoryOrFifoReadsAsAMissingFile) {
  ASSERT_EQ(ff15(), 0);
  struct Case {
    const char* what;
    std::string name;
    Outcome expected;  // the host's view with the file missing
  };
  const Case cases[] = {
      // No catalogue: nothing loads and no export list is written; the key
      // file is read all the same.
      {"catalogue", "catalogue.txt", {0, 10, -1, false, 3, 4}},
      {"dictionary", "dictionary.txt", {1, 10, -1, true, 3, 4}},
      {"key file", key_file_name(), {1, 0, 5, true, 3, 4}},
      {"blob file A", blob_a_name(), {1, 10, 5, true, 0, 4}},
      {"blob file B", blob_b_name(), {1, 10, 5, true, 3, 0}},
  };
  TempWorkdir dir;
  write_all_files();
  ASSERT_EQ(load_and_read(), (Outcome{1, 10, 5, true, 3, 4})) << "every file in place";

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_all_files();
    fs::remove(c.name);
    EXPECT_EQ(load_and_read(), c.expected) << "missing";
    for (const Special kind : {Special::directory, Special::fifo}) {
#if !defined(__linux__)
      if (kind == Special::fifo) continue;
#endif
      SCOPED_TRACE(kind == Special::directory ? "directory" : "FIFO");
      write_all_files();
      ASSERT_TRUE(make_special(c.name, kind));
#if defined(__linux__)
      EXPECT_EXIT(
          {
            alarm(10);
            const Outcome got = load_and_read();
            if (got == c.expected) std::exit(0);
            std::fprintf(stderr, "got %s\n", testing::PrintToString(got).c_str());
            std::exit(1);
          },
          testing::ExitedWithCode(0), "");
#else
      EXPECT_EQ(load_and_read(), c.expected);
#endif
      fs::remove(c.name);
    }
  }
}

// The writers - ff1's export list, ff56 and ff58 - write only to a regular
// file: a FIFO (with a reader or without one) or a directory at the path
// gets nothing, at once, and stays what it is; a blob writer then leaves the
// caller's buffer as it was, and the load goes on as usual.
TEST(NonRegularFiles, WritersWriteNothingButToARegularFile) {
  ASSERT_EQ(ff15(), 0);
  enum class Kind { directory, fifo_without_reader, fifo_with_reader };
  const std::pair<Kind, const char*> kinds[] = {
      {Kind::directory, "directory"},
      {Kind::fifo_without_reader, "FIFO without a reader"},
      {Kind::fifo_with_reader, "FIFO with a reader"},
  };
  TempWorkdir dir;
  for (const std::string& name : {std::string("export.txt"), blob_a_name(), blob_b_name()}) {
    for (const auto& [kind, what] : kinds) {
#if !defined(__linux__)
      if (kind != Kind::directory) continue;
#endif
      SCOPED_TRACE(name + " is a " + what);
      write_all_files();
      ASSERT_TRUE(make_special(name, kind == Kind::directory ? Special::directory : Special::fifo));
      // Exit codes: 0 as expected, 2 no reader, 3 not loaded, 4 a blob
      // buffer changed, 5 bytes reached the FIFO, 6 the path changed kind.
      const auto write_everything = [&, kind = kind]() -> int {
#if defined(__linux__)
        int reader = -1;
        if (kind == Kind::fifo_with_reader) {
          reader = ::open(name.c_str(), O_RDONLY | O_NONBLOCK);
          if (reader < 0) return 2;
        }
#endif
        const Outcome loaded = load_and_read();
        if (loaded.records != 1) return 3;
        std::vector<unsigned char> blob = {1, 2, 3};
        ff56(blob.data(), 3);
        if (name == blob_a_name() && blob != std::vector<unsigned char>{1, 2, 3}) return 4;
        std::vector<unsigned char> blob_b = {4, 5, 6, 7};
        ff58(blob_b.data(), 4);
        if (name == blob_b_name() && blob_b != std::vector<unsigned char>{4, 5, 6, 7}) return 4;
#if defined(__linux__)
        if (reader >= 0) {
          char got[16];
          if (::read(reader, got, sizeof got) > 0) return 5;
          ::close(reader);
        }
#endif
        const auto status = std::filesystem::symlink_status(name).type();
        if (status != (kind == Kind::directory ? fs::file_type::directory : fs::file_type::fifo))
          return 6;
        return 0;
      };
#if defined(__linux__)
      EXPECT_EXIT(
          {
            alarm(10);
            std::exit(write_everything());
          },
          testing::ExitedWithCode(0), "");
#else
      EXPECT_EQ(write_everything(), 0);
#endif
      fs::remove(name);
    }
  }
}

}  // namespace
