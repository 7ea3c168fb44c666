// Allocation failures, built against the fault-injection library: every
// allocation that ff1 makes is made to fail in turn, k = 1, 2, ... until a
// load needs fewer than k allocations and so completes. Each failure must
// leave the catalogue Empty with every query answering -1 or 0, hold no block
// (base::live_allocations()), write no export list, and let the next ff1
// load the catalogue exactly as a load without failures does. The blob
// readers' work buffer is treated the same way.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

#include "../catalogue/support.h"
#include "../scramble/temp_workdir.h"
#include "api/library_state.h"
#include "base/alloc.h"
#include "fixed_file_names.h"
#include "scramble/content_key.h"

#ifndef CORE_FAULT_INJECTION
#error "this test needs the fault-injection build of the library (core_faults_static)"
#endif

namespace catalogue_test {
namespace {

using core_test::key_file_name;

// Fails allocation k of the calls in its scope; on leaving, failures are off.
class FailingAllocation {
 public:
  explicit FailingAllocation(long k) noexcept { base::fail_allocation(k); }
  ~FailingAllocation() { base::fail_allocation(0); }
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;
  long made() const noexcept { return base::allocations(); }
};

// Everything the host can see of a loaded catalogue.
struct Snapshot {
  int32_t count = 0;
  std::vector<std::string> fields;
  std::vector<int32_t> search;
  int32_t field8 = 0;
  std::string export_list;
  bool operator==(const Snapshot&) const = default;
};

class AllocationFailure : public CatalogueTest {
 protected:
  static constexpr int32_t kRecords = 9;
  const std::vector<int32_t> kSections = {3, 3, 3};

  void SetUp() override {
    CatalogueTest::SetUp();
    // Three sorted sections, a dictionary and a key file: every step of the
    // load has work to do and memory to take.
    write_file(path("catalogue.txt"),
               song("a", "delta", "d3", "", "", "a.mid") + song("b", "kilo", "", "o") +
                   song("c", "tango", "t3", "", "", "c.mp3") + song("d", "alpha", "a3") +
                   song("e", "mike", "", "", "", "e.mid") + song("f", "zulu") +
                   song("g", "bravo", "", "", "ok") + song("h", "lima") +
                   song("i", "xray", "", "", "", "i.mid"));
    write_file(path("dictionary.txt"), "alpha;A\nbravo;B\ndelta;D\nlima;L\nzulu;Z\n");
    write_file(path(key_file_name()), "0123456789ab\n");
  }

  void load_now() {
    sections_ = kSections;
    std::filesystem::remove(path("export.txt"));
    call_ff1(kRecords);
  }

  Snapshot snapshot() {
    Snapshot s;
    s.count = ff9();
    for (int32_t r = 0; r < s.count; ++r)
      for (Accessor a : {ff2, ff33, ff3, ff34, ff4, ff36}) s.fields.push_back(get(a, r));
    ff10("o", "");
    s.search = results();
    ff10("", "");
    s.field8 = ff37(bytes("e.mid"), 5);
    s.export_list = export_list();
    return s;
  }

  // The Empty catalogue as every query sees it.
  void expect_empty() {
    EXPECT_EQ(ff9(), 0);
    EXPECT_EQ(ff8(), 0);
    for (const int32_t r : {0, 1, kRecords - 1, -1, INT32_MAX}) {
      for (Accessor a : {ff2, ff33, ff3, ff34, ff4, ff36, ff5, ff6, ff7})
        EXPECT_EQ(get(a, r), "<none>");
      EXPECT_EQ(ff35(r), -1);
    }
    EXPECT_EQ(ff37(bytes("e.mid"), 5), -1);
    ff10("o", "");
    EXPECT_EQ(ff8(), 0);
    EXPECT_FALSE(std::filesystem::exists(path("export.txt"))) << "no export list is left";
  }
};

TEST_F(AllocationFailure, EveryAllocationOfTheLoadFailsInTurn) {
  ASSERT_EQ(base::live_allocations(), 0);
  load_now();
  const Snapshot good = snapshot();
  ASSERT_EQ(good.count, kRecords);
  ASSERT_EQ(ff32(), 12);
  ff11();
  ASSERT_EQ(base::live_allocations(), 0);

  // From the Empty state, and with a catalogue loaded (which ff1 releases first).
  for (const bool reload : {false, true}) {
    SCOPED_TRACE(reload ? "ff1 over a loaded catalogue" : "ff1 on an Empty catalogue");
    long failed = 0;
    int key_failures = 0;
    for (long k = 1;; ++k) {
      SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
      if (reload) load_now();
      long made = 0;
      {
        const FailingAllocation failing(k);
        load_now();
        made = failing.made();
      }
      if (made < k) break;  // the load needed fewer than k: it completed
      failed = k;
      // The key file's path, the one allocation outside the catalogue, fails
      // the load like every other: it leaves the empty key.
      if (ff32() == 0) {
        ++key_failures;
      } else {
        EXPECT_EQ(ff32(), 12) << "the key was read before the failure";
      }
      EXPECT_EQ(api::g_state.last_load, catalogue::LoadResult::no_memory) << "the cause is kept";
      expect_empty();
      EXPECT_EQ(base::live_allocations(), 0) << "a failed load holds nothing";
      load_now();
      EXPECT_TRUE(snapshot() == good) << "the next load is complete";
      ff11();
      EXPECT_EQ(base::live_allocations(), 0);
    }
    EXPECT_EQ(key_failures, 1);
    EXPECT_GE(failed, 10) << "the load makes its allocations through base::allocate";
    std::printf("ff1 %s: allocations 1 to %ld failed in turn\n",
                reload ? "over a loaded catalogue" : "on an Empty catalogue", failed);
    ff11();
  }
}

TEST_F(AllocationFailure, QueriesAllocateNothing) {
  load_now();
  ASSERT_EQ(ff9(), kRecords);
  const FailingAllocation counting(0);
  (void)snapshot();
  ff10("elt", "");
  ff10("d", "");
  EXPECT_EQ(counting.made(), 0);
}

TEST_F(AllocationFailure, HugeFilesAreRefusedBeforeAnyAllocation) {
  // A load without the file makes the same allocations as one with a file of
  // 2 GiB: the file's size is judged before its buffer is taken.
  const auto allocations_of_load = [&] {
    const FailingAllocation counting(0);
    load_now();
    return counting.made();
  };
  const std::uintmax_t huge = std::uintmax_t{1} << 31;
  for (const char* file : {"catalogue.txt", "dictionary.txt"}) {
    SCOPED_TRACE(file);
    const std::string bytes = read_file(path(file));
    std::filesystem::remove(path(file));
    const long without = allocations_of_load();
    write_file(path(file), bytes);
    std::filesystem::resize_file(path(file), huge);
    EXPECT_EQ(allocations_of_load(), without);
    EXPECT_EQ(ff9(), file == std::string("catalogue.txt") ? 0 : kRecords);
    ff11();
    EXPECT_EQ(base::live_allocations(), 0);
    write_file(path(file), bytes);
  }
}

// A failed load removes the export list it wrote, but never what is not a
// regular file: a device node at the export path (here one of the null
// device, made in the test's own directory; that needs root) stays through a
// failure of each allocation in turn.
TEST_F(AllocationFailure, AFailedLoadLeavesADeviceAtTheExportPath) {
#if !defined(__linux__)
  GTEST_SKIP() << "device nodes are made on Linux only";
#else
  const std::string node = path_string("export.txt");
  if (mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0)
    GTEST_SKIP() << "cannot make a device node here";
  sections_ = kSections;
  for (long k = 1;; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
    long made = 0;
    {
      const FailingAllocation failing(k);
      call_ff1(kRecords);
      made = failing.made();
    }
    struct stat st {};
    ASSERT_EQ(lstat(node.c_str(), &st), 0) << "the device node is gone";
    ASSERT_TRUE(S_ISCHR(st.st_mode));
    ff11();
    if (made < k) break;
  }
#endif
}

// A failed load never removes a file that it reads: with the export path
// naming the catalogue, the dictionary or the key file (by its own path or
// through a link), a failure of each allocation in turn leaves that file
// whole, and so does the load that completes.
TEST_F(AllocationFailure, AFailedLoadLeavesAnInputAtTheExportPath) {
  namespace fs = std::filesystem;
  sections_ = kSections;
  const std::string key_file = key_file_name();
  for (const std::string& input : {std::string("catalogue.txt"), std::string("dictionary.txt"), key_file}) {
    const std::string before = read_file(path(input));
    for (const char* name : {"the same path", "a hard link", "a symbolic link"}) {
      SCOPED_TRACE(input + " as " + name);
      fs::remove(path("export.txt"));
      const bool link = name != std::string("the same path");
      std::error_code error;
      if (name == std::string("a hard link")) fs::create_hard_link(path(input), path("export.txt"), error);
      if (name == std::string("a symbolic link")) fs::create_symlink(path(input), path("export.txt"), error);
      if (error) continue;  // a link that this file system cannot make
      const std::string export_path = path_string(link ? "export.txt" : input);
      const std::string c = path_string("catalogue.txt");
      const std::string d = path_string("dictionary.txt");
      for (long k = 1;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
        long made = 0;
        {
          const FailingAllocation failing(k);
          ff1(kRecords, sections_.data(), static_cast<int32_t>(sections_.size()), bytes(c), size(c),
              bytes(export_path), size(export_path), bytes(d), size(d));
          made = failing.made();
        }
        ASSERT_EQ(read_file(path(input)), before) << "the input was replaced or removed";
        ff11();
        if (made < k) break;
      }
    }
  }
}

// A list written whole before a later step of the load failed is undone
// also when the export path is a symbolic link: the link's target, the list
// just written, is removed (the link stays, dangling); the load that
// completes leaves the whole list there.
TEST_F(AllocationFailure, AFailedLoadRemovesTheListItWroteThroughASymbolicLink) {
  namespace fs = std::filesystem;
  sections_ = kSections;
  load_now();
  const std::string whole = export_list();
  ASSERT_FALSE(whole.empty());
  ff11();
  fs::remove(path("export.txt"));
  std::error_code error;
  fs::create_symlink(path("target.txt"), path("export.txt"), error);
  if (error) GTEST_SKIP() << "cannot make a symbolic link here: " << error.message();
  int failed_after_the_list = 0;
  for (long k = 1;; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
    fs::remove(path("target.txt"));
    sections_ = kSections;
    long made = 0;
    {
      const FailingAllocation failing(k);
      call_ff1(kRecords);
      made = failing.made();
    }
    ASSERT_TRUE(fs::is_symlink(path("export.txt"))) << "the link itself stays";
    if (made < k) {
      EXPECT_EQ(read_file(path("target.txt")), whole);
      break;
    }
    EXPECT_FALSE(fs::exists(path("target.txt"))) << "the list written through the link is left";
    ff11();
    ++failed_after_the_list;
  }
  EXPECT_GT(failed_after_the_list, 0);
}

// An export path that names a missing dictionary makes the list there, which
// is then not read as the dictionary; a failure after the list was written
// (the dictionary's own allocation among them) removes it all the same, as
// it is no input. The load that completes leaves it.
TEST_F(AllocationFailure, AFailedLoadRemovesAListWrittenWhereTheDictionaryWasMissing) {
  namespace fs = std::filesystem;
  const std::string c = path_string("catalogue.txt");
  const std::string d = path_string("missing-dictionary.txt");
  int failed_after_the_list = 0;
  for (long k = 1;; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
    fs::remove(path("missing-dictionary.txt"));
    sections_ = kSections;
    long made = 0;
    {
      const FailingAllocation failing(k);
      ff1(kRecords, sections_.data(), static_cast<int32_t>(sections_.size()), bytes(c), size(c),
          bytes(d), size(d), bytes(d), size(d));
      made = failing.made();
    }
    if (made < k) {
      EXPECT_EQ(ff9(), kRecords);
      EXPECT_TRUE(fs::exists(path("missing-dictionary.txt")));
      break;
    }
    EXPECT_EQ(ff9(), 0);
    EXPECT_FALSE(fs::exists(path("missing-dictionary.txt"))) << "a list is left by a failed load";
    ++failed_after_the_list;
    ff11();
  }
  EXPECT_GT(failed_after_the_list, 0);
}

// A catalogue or key file renamed over in mid-load (an atomic save): each
// allocation of the load in turn is the moment of the rename. The driver puts
// both inputs back as they were, loads with `input` renamed over by a file
// holding `replacement` just before allocation k, and says whether the load
// made k allocations or more (the rename came inside it).
std::filesystem::path g_rename_from;
std::filesystem::path g_rename_to;
void rename_now() {
  std::error_code ignored;
  std::filesystem::rename(g_rename_from, g_rename_to, ignored);
}

class RenamedOver : public AllocationFailure {
 protected:
  void SetUp() override {
    AllocationFailure::SetUp();
    old_catalogue_ = read_file(path("catalogue.txt"));
    old_key_ = read_file(path(key_file_name()));
  }

  // `prepare` runs once the inputs are restored, before the replacement is
  // written (to link to the input, to remove an old list). Keep that order:
  // with the replacement written last, ext4 gives the export list the inode
  // number that the renamed-over input frees, the case these tests are for.
  template <class Prepare>
  bool load_renaming_at(long k, const std::string& input, const std::string& replacement,
                        const char* export_name, Prepare prepare) {
    ff11();
    sections_ = kSections;
    write_file(path("catalogue.txt"), old_catalogue_);
    write_file(path(key_file_name()), old_key_);
    prepare();
    write_file(path("new.txt"), replacement);
    g_rename_from = path("new.txt");
    g_rename_to = path(input);
    const std::string c = path_string("catalogue.txt");
    const std::string e = path_string(export_name);
    const std::string d = path_string("dictionary.txt");
    const FailingAllocation counting(0);
    base::before_allocation(k, rename_now);
    ff1(kRecords, sections_.data(), static_cast<int32_t>(sections_.size()), bytes(c), size(c),
        bytes(e), size(e), bytes(d), size(d));
    base::before_allocation(0, nullptr);
    return counting.made() >= k;
  }

  std::string old_catalogue_;
  std::string old_key_;
};

// The files that were read are told by their own identity, not by what
// their paths reach later: with the export path a hard link to the file that
// was read, that file is kept as it was. The load shows which file it read.
TEST_F(RenamedOver, AnInputRenamedOverInMidLoadIsNotWrittenOver) {
  const std::string new_catalogue = song("n", "only") + song("n2", "only2");
  for (const bool key : {false, true}) {
    const std::string input = key ? key_file_name() : std::string("catalogue.txt");
    const std::string old_bytes = key ? old_key_ : old_catalogue_;
    SCOPED_TRACE(input);
    int read_before_the_rename = 0;
    for (long k = 1;; ++k) {
      SCOPED_TRACE("renamed over at allocation " + std::to_string(k));
      const bool renamed_inside = load_renaming_at(
          k, input, key ? std::string("9876543210\n") : new_catalogue, "old.txt", [&] {
            std::filesystem::remove(path("old.txt"));
            std::filesystem::create_hard_link(path(input), path("old.txt"));
          });
      if (!renamed_inside) break;
      ASSERT_EQ(ff9(), kRecords);
      const bool read_old = key ? ff32() == 12 : ff37(bytes("e.mid"), 5) >= 0;
      if (read_old) {
        ++read_before_the_rename;
        EXPECT_EQ(read_file(path("old.txt")), old_bytes) << "the file that was read is replaced";
      }
    }
    EXPECT_GT(read_before_the_rename, 0);
  }
}

// A file that was read and then renamed over, with nothing else keeping it,
// is gone: a file created after that may take its inode number or file index
// (ext4 hands a freed one out again soon). The load holds what it read open
// until it returns, so the export list, a new file, is never taken for it: a
// load that succeeds leaves its whole list, whenever the rename came.
TEST_F(RenamedOver, AnInputRenamedOverInMidLoadLeavesAWholeList) {
  for (const bool key : {false, true}) {
    const std::string input = key ? key_file_name() : std::string("catalogue.txt");
    SCOPED_TRACE(input);
    for (long k = 1;; ++k) {
      SCOPED_TRACE("renamed over at allocation " + std::to_string(k));
      const bool renamed_inside = load_renaming_at(
          k, input, key ? std::string("9876543210\n") : old_catalogue_, "list.txt",
          [&] { std::filesystem::remove(path("list.txt")); });
      if (!renamed_inside) break;
      ASSERT_EQ(ff9(), kRecords);
      const std::string list = read_file(path("list.txt"));
      EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), kRecords - 1) << "the list is not whole";
    }
  }
}

// The blob readers take one work buffer per call.
struct Reader {
  const char* name;
  void (*write)(unsigned char*, int32_t);
  void (*read)(unsigned char*, int32_t*);
};

TEST(BlobAllocationFailure, WorkBufferFailureReadsNothingAndTheNextReadWorks) {
  ff15();
  const TempWorkdir dir;
  for (const Reader& r : {Reader{"blob file A", ff56, ff57}, Reader{"blob file B", ff58, ff59}}) {
    SCOPED_TRACE(r.name);
    const std::vector<unsigned char> blob = {'s', 'e', 'c', 'r', 'e', 't', 0, 0xFF, '!'};
    std::vector<unsigned char> stored = blob;
    r.write(stored.data(), static_cast<int32_t>(stored.size()));
    long failed = 0;
    for (long k = 1;; ++k) {
      std::vector<unsigned char> buf(blob.size(), 0xEE);
      int32_t len = 99;
      long made = 0;
      {
        const FailingAllocation failing(k);
        r.read(buf.data(), &len);
        made = failing.made();
      }
      if (made < k) {
        EXPECT_EQ(len, static_cast<int32_t>(blob.size()));
        EXPECT_EQ(buf, blob);
        break;
      }
      failed = k;
      EXPECT_EQ(len, 0);
      EXPECT_EQ(buf, std::vector<unsigned char>(blob.size(), 0xEE)) << "the buffer is untouched";
      EXPECT_EQ(base::live_allocations(), 0);
    }
    EXPECT_EQ(failed, 1) << "one work buffer per read";
    EXPECT_EQ(base::live_allocations(), 0);
  }
}

// The key loader's one allocation, the key file's path: its failure gives the
// empty key, and no byte of the key slot's previous contents survives.
TEST(ContentKeyAllocationFailure, PathFailureGivesTheEmptyKeyInAClearedSlot) {
  const TempWorkdir dir;
  write_bytes(key_file_name(), "abcdefgh\n");
  scramble::ContentKey key;
  std::memset(key.bytes, 'Z', sizeof key.bytes);
  key.length = 12;
  {
    const FailingAllocation failing(1);
    scramble::load_content_key("catalogue.txt", key);
    EXPECT_EQ(failing.made(), 1);
  }
  EXPECT_EQ(key.length, 0);
  for (int i = 0; i < scramble::kContentKeySlot; ++i) EXPECT_EQ(key.bytes[i], 0) << "slot byte " << i;
  EXPECT_EQ(base::live_allocations(), 0);
}

}  // namespace
}  // namespace catalogue_test
