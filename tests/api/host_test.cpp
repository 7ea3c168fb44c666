// The built shared library as a host sees it: loaded with dlopen (on Windows
// LoadLibrary), every export resolved by name (GetProcAddress). The enable
// flag can never be cleared, so every check of the library before and after
// ff15 runs in a child process of its own that loads the library afresh; this
// process never loads it. A child reports through GoogleTest's output and its
// exit status. On POSIX the child is a fork; on Windows it is this program
// started again for the one test, told by an environment variable that it is
// the child.
//
// CORE_HOST_TEST_LIBRARY, when set, names another library file to load in
// place of the built one (.ci/windows.sh points it at a deliberately wrong
// library, to see the calling-convention check fail).
#ifdef _WIN32
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "export_list_file.h"
#include "fixed_file_names.h"
#if defined(__i386__)
#include "core.h"  // the exports' prototypes, for the calling-convention check
#endif

#ifndef CORE_LIBRARY_PATH
#error "CORE_LIBRARY_PATH must name the built shared library"
#endif
#ifndef CORE_EXPORT_LIST
#error "CORE_EXPORT_LIST must name the export list"
#endif

namespace {

using core_test::blob_a_name;
using core_test::blob_b_name;

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

using TextFn = void(unsigned char*, int32_t*);
using IntFn = int32_t();
using TransformFn = void(unsigned char*, int32_t);
using ScrambleFn = void(unsigned char*, int32_t, const unsigned char*, int32_t);
using InitFn = void(int32_t, int32_t*, int32_t, const unsigned char*, int32_t,
                    const unsigned char*, int32_t, const unsigned char*, int32_t);

const char* const kGatedTexts[] = {"ff12", "ff13", "ff14", "ff16", "ff17", "ff18",
                                   "ff19", "ff20", "ff21", "ff22", "ff23", "ff24",
                                   "ff25", "ff26", "ff27", "ff28", "ff29", "ff49",
                                   "ff51", "ff53", "ff54", "ff55"};
const char* const kUngatedTexts[] = {"ff41", "ff42", "ff43", "ff44", "ff45", "ff46",
                                     "ff47", "ff48", "va1",  "va2",  "va3",  "va4",
                                     "va5",  "vo1",  "vo2",  "vo3",  "vo4"};
constexpr std::size_t kTextRoom = 1024;  // more than the longest fixed text
constexpr unsigned char kUntouched = 0xEE;

std::vector<std::string> export_names() { return core_test::read_export_list(CORE_EXPORT_LIST); }

Bytes file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The library loaded in this (child) process, every export looked up.
class Library {
 public:
  explicit Library(const fs::path& path) {
#ifdef _WIN32
    handle_ = LoadLibraryW(path.c_str());
    if (handle_ == nullptr) {
      ADD_FAILURE() << "LoadLibrary " << path << ": error " << GetLastError();
      return;
    }
#else
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      ADD_FAILURE() << "dlopen: " << dlerror();
      return;
    }
#endif
    for (const std::string& name : export_names()) {
#ifdef _WIN32
      void* address =
          reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name.c_str()));
#else
      void* address = dlsym(handle_, name.c_str());
#endif
      if (address == nullptr)
        missing_.push_back(name);
      else
        symbols_[name] = address;
    }
  }
  // Unloading is not part of any check, and the library's state must not be
  // reused: the process ends instead.

  bool loaded() const { return handle_ != nullptr; }
  const std::vector<std::string>& missing() const { return missing_; }
  std::size_t resolved() const { return symbols_.size(); }

  template <class Fn>
  Fn* fn(const std::string& name) const {
    return reinterpret_cast<Fn*>(address(name));
  }

  void* address(const std::string& name) const {
    const auto it = symbols_.find(name);
    if (it == symbols_.end()) throw std::runtime_error("export " + name + " is missing");
    return it->second;
  }

 private:
  void* handle_ = nullptr;
  std::map<std::string, void*> symbols_;
  std::vector<std::string> missing_;
};

// A text accessor's effect on a buffer and a length preset to untouched values.
struct TextCall {
  int32_t len;
  Bytes buf;
};

TextCall call_text(const Library& lib, const std::string& name) {
  TextCall call{-12345, Bytes(kTextRoom, kUntouched)};
  lib.fn<TextFn>(name)(call.buf.data(), &call.len);
  return call;
}

bool operator==(const TextCall& a, const TextCall& b) { return a.len == b.len && a.buf == b.buf; }

using Body = void (*)(const Library&, const fs::path&);

// The child's part: `body` in a new empty temporary working directory, with
// the library loaded. Returns the child's exit status: 0 when its checks
// passed, 1 when one failed, 3 when it could not make its directory.
int run_body(Body body) {
  // The library's path may be relative to the starting directory.
  const char* other_library = std::getenv("CORE_HOST_TEST_LIBRARY");
  const fs::path library =
      fs::absolute(other_library != nullptr && *other_library != '\0' ? other_library
                                                                      : CORE_LIBRARY_PATH);
  const fs::path tmp = fs::temp_directory_path();
  fs::path dir;
  std::random_device random;
  for (int attempt = 0; attempt < 100 && dir.empty(); ++attempt) {
    const fs::path candidate = tmp / ("core-host-" + std::to_string(random()));
    std::error_code error;
    if (fs::create_directory(candidate, error)) dir = candidate;
  }
  if (dir.empty()) return 3;
  fs::current_path(dir);
  try {
    const Library lib(library);
    if (lib.loaded()) body(lib, dir);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  fs::current_path(tmp);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return ::testing::Test::HasFailure() ? 1 : 0;
}

#ifdef _WIN32
constexpr const wchar_t* kChildVariable = L"CORE_HOST_TEST_CHILD";

bool is_child() { return GetEnvironmentVariableW(kChildVariable, nullptr, 0) != 0; }

// This program started again with only the running test selected; its
// standard handles are this process's. Returns its exit status, or -1.
long run_self_for_current_test() {
  std::wstring exe(MAX_PATH, L'\0');
  for (;;) {
    const DWORD got = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    if (got == 0) return -1;
    if (got < exe.size()) {
      exe.resize(got);
      break;
    }
    exe.resize(exe.size() * 2);
  }
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
  std::wstring command = L"\"" + exe + L"\" --gtest_brief=1 --gtest_filter=" +
                         std::wstring(filter.begin(), filter.end());

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  SetEnvironmentVariableW(kChildVariable, L"1");
  const BOOL started = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process);
  SetEnvironmentVariableW(kChildVariable, nullptr);
  if (!started) return -1;
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  const BOOL known = GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  return known ? static_cast<long>(status) : -1;
}
#endif

// Runs `body` in a child process, in an empty temporary working directory,
// with the library loaded afresh. Returns whether the child's checks passed.
::testing::AssertionResult run_child(Body body) {
  std::fflush(stdout);
  std::fflush(stderr);
#ifdef _WIN32
  // In the child, the checks run here and report as this process's own.
  if (is_child()) {
    if (run_body(body) == 3) return ::testing::AssertionFailure() << "no temporary directory";
    return ::testing::AssertionSuccess();
  }
  const long status = run_self_for_current_test();
  if (status < 0) return ::testing::AssertionFailure() << "cannot start the child process";
  if (status != 0)
    return ::testing::AssertionFailure()
           << "the child's checks failed (exit status " << status << ", see above)";
  return ::testing::AssertionSuccess();
#else
  const pid_t child = fork();
  if (child < 0) return ::testing::AssertionFailure() << "fork failed";
  if (child == 0) {
    const int status = run_body(body);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return ::testing::AssertionFailure() << "waitpid failed";
  if (!WIFEXITED(status))
    return ::testing::AssertionFailure() << "the child died by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) != 0)
    return ::testing::AssertionFailure()
           << "the child's checks failed (exit status " << WEXITSTATUS(status) << ", see above)";
  return ::testing::AssertionSuccess();
#endif
}

// The child's own failures are printed as they happen; this adds the summary.
void in_fresh_process(Body body) {
  const ::testing::AssertionResult result = run_child(body);
  if (!result) ADD_FAILURE() << result.message();
}

// ---- Loading ----------------------------------------------------------------

TEST(Host, ResolvesEveryExportByName) {
  ASSERT_EQ(export_names().size(), 66u);
  in_fresh_process([](const Library& lib, const fs::path&) {
    std::string missing;
    for (const std::string& name : lib.missing()) missing += " " + name;
    EXPECT_TRUE(lib.missing().empty()) << "not found by dlsym:" << missing;
    EXPECT_EQ(lib.resolved(), 66u);
  });
}

// ---- Calling convention (32-bit x86) -----------------------------------------
#if defined(__i386__)

// Every export is cdecl: the caller pushes the arguments and removes them after
// the call. A __stdcall export removes them itself ("ret N"), so a cdecl caller
// finds its stack pointer moved by their size. The export table cannot show
// it, and the symbol's name need not: -mrtd makes every function callee-pops
// and leaves the names plain. (For an export without arguments the two
// conventions do the same; .ci/windows.sh checks the symbols as well.)

// Calls `fn` with words[0..count) as its arguments, laid out as a cdecl caller
// lays them (the first word lowest, 16-byte aligned), and returns by how many
// bytes the stack pointer moved across the call: 0 when the callee left the
// arguments. The stack is brought back through the frame pointer, whatever the
// callee did, so that a wrong callee is reported rather than fatal.
__attribute__((naked, noinline)) std::int32_t stack_moved_by_call(const void* /*fn*/,
                                                                  const std::uint32_t* /*words*/,
                                                                  std::uint32_t /*count*/) {
  asm(R"(
    pushl %ebp
    movl  %esp, %ebp
    pushl %ebx
    pushl %esi
    movl  12(%ebp), %esi          # words
    movl  16(%ebp), %ecx          # count
    leal  0(,%ecx,4), %eax
    subl  %eax, %esp
    andl  $-16, %esp
  1:
    testl %ecx, %ecx
    jz    2f
    decl  %ecx
    movl  (%esi,%ecx,4), %eax
    movl  %eax, (%esp,%ecx,4)
    jmp   1b
  2:
    movl  %esp, %ebx              # kept across the call (callee-saved)
    calll *8(%ebp)
    movl  %esp, %eax
    subl  %ebx, %eax              # the result: bytes the callee removed
    leal  -8(%ebp), %esp
    popl  %esi
    popl  %ebx
    popl  %ebp
    ret
  )");
}

// Arguments for one call of an export: a word per parameter, and the buffers
// that its pointers point to (each pointer a buffer of its own).
struct Arguments {
  std::vector<std::uint32_t> words;
  std::vector<Bytes> bytes;
  std::vector<std::vector<int32_t>> integers;
};

std::uint32_t address_word(const void* pointer) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// Harmless values of the three kinds that cross the interface: 1 for an
// integer (a count, a length, a record number); for a byte pointer kTextRoom
// bytes "a" and zeros (a one-byte path, text or key, zero-terminated too, and
// room for any copy-out); for an integer pointer kTextRoom integers of 1.
template <class T>
std::uint32_t argument_word(Arguments& args) {
  if constexpr (std::is_same_v<T, int32_t>) {
    return 1;
  } else {
    static_assert(std::is_pointer_v<T>, "an export takes integers and pointers only");
    using Pointee = std::remove_cv_t<std::remove_pointer_t<T>>;
    if constexpr (std::is_same_v<Pointee, int32_t>) {
      args.integers.emplace_back(kTextRoom, 1);
      return address_word(args.integers.back().data());
    } else {
      static_assert(sizeof(Pointee) == 1, "a pointer to integers or to bytes");
      Bytes text(kTextRoom, 0);
      text[0] = 'a';
      args.bytes.push_back(std::move(text));
      return address_word(args.bytes.back().data());
    }
  }
}

// Only the prototype's type is used: the argument is a null pointer of it.
template <class R, class... Params>
Arguments arguments_for(R (*)(Params...)) {
  Arguments args;
  args.words = {argument_word<Params>(args)...};
  return args;
}

TEST(CallingConvention, EveryExportLeavesItsArgumentsToTheCaller) {
  in_fresh_process([](const Library& lib, const fs::path&) {
    std::size_t called = 0;
    const auto expect_cdecl = [&](const char* name, const Arguments& args) {
      const std::int32_t moved = stack_moved_by_call(
          lib.address(name), args.words.data(), static_cast<std::uint32_t>(args.words.size()));
      EXPECT_EQ(moved, 0) << name << " moved the stack pointer by " << moved
                          << " bytes (arguments: " << 4 * args.words.size()
                          << " bytes): it is not cdecl";
      ++called;
    };
#define CORE_EXPORT(name) expect_cdecl(#name, arguments_for(static_cast<decltype(&name)>(nullptr)));
#include "core_exports.inc"
#undef CORE_EXPORT
    EXPECT_EQ(called, 66u);
  });
}

#endif  // __i386__

// ---- Before the enable call -------------------------------------------------

TEST(BeforeEnable, GatedExportsDoNothing) {
  in_fresh_process([](const Library& lib, const fs::path&) {
    EXPECT_EQ(lib.fn<IntFn>("ff32")(), -1);
    EXPECT_EQ(lib.fn<IntFn>("ff50")(), 0);
    for (const char* name : kGatedTexts) {
      const TextCall call = call_text(lib, name);
      EXPECT_EQ(call.len, -12345) << name << " wrote the length";
      EXPECT_EQ(call.buf, Bytes(kTextRoom, kUntouched)) << name << " wrote the buffer";
    }
    const Bytes plain = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'};
    const unsigned char key[] = {'k', 'e', 'y', 'k', 'e', 'y', 'k', 'e'};
    Bytes buf = plain;
    lib.fn<ScrambleFn>("ff30")(buf.data(), 12, key, 8);
    lib.fn<TransformFn>("ff31")(buf.data(), 12);
    lib.fn<TransformFn>("ff38")(buf.data(), 12);
    EXPECT_EQ(buf, plain);
  });
}

TEST(BeforeEnable, BlobFileAIsNeitherReadNorWritten) {
  in_fresh_process([](const Library& lib, const fs::path& dir) {
    auto* write_a = lib.fn<TransformFn>("ff56");
    auto* read_a = lib.fn<TextFn>("ff57");
    // No file is created.
    unsigned char data[] = {0x61, 0x62, 0x63};
    write_a(data, 3);
    EXPECT_TRUE(fs::is_empty(dir));
    EXPECT_EQ(Bytes(data, data + 3), (Bytes{0x61, 0x62, 0x63}));
    // An existing file (here the stored form of "abc") is neither changed nor read.
    write_file(blob_a_name(), "\x73\x72\x70");
    unsigned char other[] = {0x31, 0x32, 0x33, 0x34};
    write_a(other, 4);
    EXPECT_EQ(file_bytes(blob_a_name()), (Bytes{0x73, 0x72, 0x70}));
    EXPECT_EQ(Bytes(other, other + 4), (Bytes{0x31, 0x32, 0x33, 0x34}));
    Bytes buf(8, kUntouched);
    int32_t len = 99;
    read_a(buf.data(), &len);
    EXPECT_EQ(len, 0) << "ff57 stores 0 also before ff15";
    EXPECT_EQ(buf, Bytes(8, kUntouched));
  });
}

TEST(BeforeEnable, BlobFileBWorks) {
  in_fresh_process([](const Library& lib, const fs::path&) {
    auto* write_b = lib.fn<TransformFn>("ff58");
    auto* read_b = lib.fn<TextFn>("ff59");
    Bytes buf(8, kUntouched);
    int32_t len = 99;
    read_b(buf.data(), &len);  // missing file
    EXPECT_EQ(len, 0);
    EXPECT_EQ(buf, Bytes(8, kUntouched));
    unsigned char data[] = {0x61, 0x62, 0x63};
    write_b(data, 3);
    EXPECT_EQ(Bytes(data, data + 3), (Bytes{0x72, 0x70, 0x73}));
    EXPECT_EQ(file_bytes(blob_b_name()), (Bytes{0x72, 0x70, 0x73}));
    read_b(buf.data(), &len);
    ASSERT_EQ(len, 3);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 4), (Bytes{0x61, 0x62, 0x63, kUntouched}));
  });
}

// A small catalogue of two records, a dictionary and a key file beside it.
struct CatalogueFiles {
  std::string catalogue = "catalogue.txt";
  std::string export_list = "export.txt";
  std::string dictionary = "dictionary.txt";
  std::string key = "host-key-12";  // 11 bytes

  CatalogueFiles() {
    write_file(catalogue,
               "t0\ta0\tapple\tx0\tf4\tf5\tf6\tf7\tsong0.mp3\tf9\tpop\t\n"
               "t1\ta1\tbanana\tx1\tf4\tf5\tf6\tf7\tsong1.mid\tf9\trock\t\n");
    write_file(dictionary, "apple;red\nbanana;yellow\n");
    write_file("content.key", key + "\n");
  }

  void init(const Library& lib) const {
    int32_t sections[] = {2};
    auto bytes = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
    auto length = [](const std::string& s) { return static_cast<int32_t>(s.size()); };
    lib.fn<InitFn>("ff1")(2, sections, 1, bytes(catalogue), length(catalogue), bytes(export_list),
                          length(export_list), bytes(dictionary), length(dictionary));
  }
};

TEST(BeforeEnable, CatalogueInitialisationChangesNothing) {
  in_fresh_process([](const Library& lib, const fs::path&) {
    const CatalogueFiles files;
    files.init(lib);
    EXPECT_EQ(lib.fn<IntFn>("ff9")(), 0);
    EXPECT_FALSE(fs::exists(files.export_list)) << "no export list may be written";
    // Enabling afterwards shows that the call before it left the content key
    // alone, and that the same call now does its work.
    ASSERT_EQ(lib.fn<IntFn>("ff15")(), 0);
    EXPECT_EQ(lib.fn<IntFn>("ff32")(), 0);
    files.init(lib);
    EXPECT_EQ(lib.fn<IntFn>("ff9")(), 2);
    EXPECT_TRUE(fs::exists(files.export_list));
    EXPECT_EQ(lib.fn<IntFn>("ff32")(), static_cast<int32_t>(files.key.size()))
        << "ff1 loads the key file beside the catalogue";
  });
}

// ---- Exports that do not test the flag ---------------------------------------

TEST(Ungated, SameBeforeAndAfterEnable) {
  in_fresh_process([](const Library& lib, const fs::path&) {
    std::map<std::string, TextCall> before;
    for (const char* name : kUngatedTexts) {
      before[name] = call_text(lib, name);
      EXPECT_GT(before[name].len, 0) << name << " hands out nothing before ff15";
    }
    const int32_t count_before = lib.fn<IntFn>("ff9")();
    const int32_t fibonacci_before = lib.fn<int32_t(int32_t)>("ff39")(20);
    ASSERT_EQ(lib.fn<IntFn>("ff15")(), 0);
    for (const char* name : kUngatedTexts)
      EXPECT_TRUE(call_text(lib, name) == before[name]) << name << " changed with ff15";
    EXPECT_EQ(lib.fn<IntFn>("ff9")(), count_before);
    EXPECT_EQ(count_before, 0);
    EXPECT_EQ(lib.fn<int32_t(int32_t)>("ff39")(20), fibonacci_before);
  });
}

// ---- The enable call and after it --------------------------------------------

TEST(Enable, TwiceReturnsZeroAndGatedExportsWork) {
  in_fresh_process([](const Library& lib, const fs::path&) {
    EXPECT_EQ(lib.fn<IntFn>("ff15")(), 0);
    EXPECT_EQ(lib.fn<IntFn>("ff15")(), 0);
    // A release does not clear the flag either.
    lib.fn<void()>("ff11")();
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round == 0 ? "after ff15" : "after ff11");
      EXPECT_EQ(lib.fn<IntFn>("ff32")(), 0) << "enabled, no key loaded";
      EXPECT_GT(lib.fn<IntFn>("ff50")(), 0);
      for (const char* name : kGatedTexts) {
        const TextCall call = call_text(lib, name);
        ASSERT_GT(call.len, 0) << name;
        ASSERT_LT(call.len, static_cast<int32_t>(kTextRoom)) << name;
        EXPECT_NE(call.buf[0], kUntouched) << name;
        EXPECT_EQ(call.buf[static_cast<std::size_t>(call.len)], kUntouched) << name;
      }
      EXPECT_EQ(call_text(lib, "ff12").len, 24);

      Bytes buf = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'};
      const unsigned char key[] = {'k', 'e', 'y', 'k', 'e', 'y', 'k', 'e'};
      lib.fn<ScrambleFn>("ff30")(buf.data(), 12, key, 8);
      EXPECT_NE(buf, (Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'}));

      unsigned char data[] = {0x61, 0x62, 0x63};
      lib.fn<TransformFn>("ff56")(data, 3);
      EXPECT_EQ(file_bytes(blob_a_name()), (Bytes{0x73, 0x72, 0x70}));
      Bytes out(4, kUntouched);
      int32_t len = 0;
      lib.fn<TextFn>("ff57")(out.data(), &len);
      EXPECT_EQ(len, 3);
      EXPECT_EQ(out, (Bytes{0x61, 0x62, 0x63, kUntouched}));
      lib.fn<void()>("ff11")();
    }
  });
}

TEST(Enable, ContentKeyOfTheCatalogueUnscrambles) {
  in_fresh_process([](const Library& lib, const fs::path&) {
    ASSERT_EQ(lib.fn<IntFn>("ff15")(), 0);
    const CatalogueFiles files;
    files.init(lib);
    ASSERT_EQ(lib.fn<IntFn>("ff32")(), 11);
    const auto* key = reinterpret_cast<const unsigned char*>(files.key.data());
    const Bytes plain = {'s', 'o', 'm', 'e', ' ', 'p', 'r', 'i', 'v', 'a', 't', 'e',
                         ' ', 'c', 'o', 'n', 't', 'e', 'n', 't', ' ', 'b', 'y', 't',
                         'e', 's', '!'};
    Bytes buf = plain;
    lib.fn<ScrambleFn>("ff30")(buf.data(), static_cast<int32_t>(buf.size()), key, 11);
    EXPECT_NE(buf, plain);
    Bytes copy = buf;
    lib.fn<TransformFn>("ff31")(buf.data(), static_cast<int32_t>(buf.size()));
    EXPECT_EQ(buf, plain);
    // Released catalogue: the key stays.
    lib.fn<void()>("ff11")();
    EXPECT_EQ(lib.fn<IntFn>("ff32")(), 11);
    lib.fn<TransformFn>("ff38")(copy.data(), static_cast<int32_t>(copy.size()));
    EXPECT_EQ(copy, plain);
  });
}

}  // namespace
