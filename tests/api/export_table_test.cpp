// Windows: the DLL's export directory holds exactly the names of the export
// list, undecorated, each a function of the DLL itself (no forwarder, nothing
// exported by ordinal only), and the DLL imports from no other DLL than
// KERNEL32 and msvcrt, so that it loads on a bare system.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "export_list_file.h"

#ifndef CORE_LIBRARY_PATH
#error "CORE_LIBRARY_PATH must name the built DLL"
#endif
#ifndef CORE_EXPORT_LIST
#error "CORE_EXPORT_LIST must name the export list"
#endif

namespace {

std::set<std::string> export_list() {
  const std::vector<std::string> names = core_test::read_export_list(CORE_EXPORT_LIST);
  return {names.begin(), names.end()};
}

using core_test::join;

// The DLL mapped as the host maps it; the headers are read in memory.
class MappedDll : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryW(std::filesystem::absolute(CORE_LIBRARY_PATH).c_str());
    ASSERT_NE(module_, nullptr) << "LoadLibrary " << CORE_LIBRARY_PATH << ": error "
                                << GetLastError();
    const auto* dos = at<IMAGE_DOS_HEADER>(0);
    ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
    nt_ = at<IMAGE_NT_HEADERS>(static_cast<DWORD>(dos->e_lfanew));
    ASSERT_EQ(nt_->Signature, IMAGE_NT_SIGNATURE);
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }

  template <class T>
  const T* at(DWORD rva) const {
    return reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(module_) + rva);
  }
  const IMAGE_DATA_DIRECTORY& directory(int entry) const {
    return nt_->OptionalHeader.DataDirectory[entry];
  }

  HMODULE module_ = nullptr;
  const IMAGE_NT_HEADERS* nt_ = nullptr;
};

TEST_F(MappedDll, ExportDirectoryIsTheExportList) {
  const IMAGE_DATA_DIRECTORY& dir = directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
  ASSERT_NE(dir.VirtualAddress, 0u) << "the DLL exports nothing";
  const auto* exports = at<IMAGE_EXPORT_DIRECTORY>(dir.VirtualAddress);
  const auto* names = at<DWORD>(exports->AddressOfNames);
  const auto* ordinals = at<WORD>(exports->AddressOfNameOrdinals);
  const auto* functions = at<DWORD>(exports->AddressOfFunctions);

  std::set<std::string> exported;
  std::vector<std::string> in_table_order;
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    const std::string name = at<char>(names[i]);
    exported.insert(name);
    in_table_order.push_back(name);
    const DWORD rva = functions[ordinals[i]];
    EXPECT_FALSE(rva >= dir.VirtualAddress && rva < dir.VirtualAddress + dir.Size)
        << name << " is forwarded to " << at<char>(rva);
  }
  // The loader finds names by binary search in this table.
  EXPECT_TRUE(std::is_sorted(in_table_order.begin(), in_table_order.end()));

  const std::set<std::string> expected = export_list();
  ASSERT_EQ(expected.size(), 66u);
  std::set<std::string> missing, extra;
  for (const std::string& name : expected)
    if (!exported.count(name)) missing.insert(name);
  for (const std::string& name : exported)
    if (!expected.count(name)) extra.insert(name);
  EXPECT_TRUE(missing.empty()) << "listed but not exported:" << join(missing);
  EXPECT_TRUE(extra.empty()) << "exported but not listed (decorated?):" << join(extra);
  EXPECT_EQ(exports->NumberOfFunctions, 66u) << "exports without a name";
}

TEST_F(MappedDll, ImportsOnlyKernel32AndMsvcrt) {
  const IMAGE_DATA_DIRECTORY& dir = directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
  ASSERT_NE(dir.VirtualAddress, 0u);
  std::set<std::string> imported;
  for (const auto* entry = at<IMAGE_IMPORT_DESCRIPTOR>(dir.VirtualAddress); entry->Name != 0;
       ++entry) {
    std::string name = at<char>(entry->Name);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    imported.insert(name);
  }
  EXPECT_EQ(imported, (std::set<std::string>{"kernel32.dll", "msvcrt.dll"})) << join(imported);
}

}  // namespace
