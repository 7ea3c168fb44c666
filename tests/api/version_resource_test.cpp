// Windows: the DLL's version resource, read the way Explorer and installers
// read it (GetFileVersionInfo, VerQueryValue): the fixed part carries the
// project version as file and product version, and the strings of the
// language the resource's translation table names carry the same version, the
// file's own name and the product's.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <filesystem>
#include <string>
#include <vector>

#ifndef CORE_LIBRARY_PATH
#error "CORE_LIBRARY_PATH must name the built DLL"
#endif
#if !defined(CORE_PROJECT_VERSION) || !defined(CORE_PROJECT_VERSION_MAJOR) || \
    !defined(CORE_PROJECT_VERSION_MINOR) || !defined(CORE_PROJECT_VERSION_PATCH)
#error "CORE_PROJECT_VERSION and its three parts must give the project version"
#endif

namespace {

// Loads the DLL's whole version resource into data_ before each test, then lets the test look up
// values in it by path. query() hands back pointers into data_ rather than copies, so they hold
// only while the fixture lives and data_ is left alone. One test checks the binary fixed block;
// the other first reads the translation table, because its language and code page form the path of
// the strings.
class VersionResource : public ::testing::Test {
 protected:
  void SetUp() override {
    // Made absolute because the version functions look up a bare file name by the library search
    // order, which could find another DLL.
    const std::wstring path = std::filesystem::absolute(CORE_LIBRARY_PATH).wstring();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    // A fatal failure here keeps the test body from running, so query() is not called on an empty
    // buffer.
    ASSERT_GT(size, 0u) << CORE_LIBRARY_PATH << " has no version resource: error "
                        << GetLastError();
    data_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data_.data()));
  }

  // The value at sub_block, or nullptr; its size to *size.
  const void* query(const std::wstring& sub_block, UINT* size) {
    void* value = nullptr;
    *size = 0;
    // The size comes back in bytes for binary values but in characters for strings.
    if (!VerQueryValueW(data_.data(), sub_block.c_str(), &value, size)) return nullptr;
    return value;
  }

  std::vector<unsigned char> data_;
};

TEST_F(VersionResource, FixedPartCarriesTheProjectVersionOfADll) {
  UINT size = 0;
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(query(L"\\", &size));
  ASSERT_NE(fixed, nullptr);
  ASSERT_GE(size, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // MAKELONG takes the low word first: version 1.2.3 gives 0x00010002 here and 0x00030000 below,
  // with zero as the fourth part.
  const DWORD most = MAKELONG(CORE_PROJECT_VERSION_MINOR, CORE_PROJECT_VERSION_MAJOR);
  const DWORD least = MAKELONG(0, CORE_PROJECT_VERSION_PATCH);
  EXPECT_EQ(fixed->dwFileVersionMS, most);
  EXPECT_EQ(fixed->dwFileVersionLS, least);
  EXPECT_EQ(fixed->dwProductVersionMS, most);
  EXPECT_EQ(fixed->dwProductVersionLS, least);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
  // Only flags whose bit is set in the mask are valid, so the others are left out.
  EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u) << "debug, pre-release or patched";
}

TEST_F(VersionResource, StringsOfTheTranslationNamedCarryVersionAndNames) {
  struct Translation {
    WORD language;
    WORD code_page;
  };
  UINT size = 0;
  const auto* translation =
      static_cast<const Translation*>(query(L"\\VarFileInfo\\Translation", &size));
  ASSERT_NE(translation, nullptr) << "no translation table";
  // At least one whole entry must be there; only the first is used.
  ASSERT_GE(size, sizeof(Translation));
  wchar_t block[64];
  // Four hex digits each: language 0x0409 with code page 0x04b0 gives \StringFileInfo\040904b0\,
  // to which a string's name is appended.
  std::swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translation->language,
                translation->code_page);

  const std::wstring file_name = std::filesystem::path(CORE_LIBRARY_PATH).filename().wstring();
  // Widened char by char below, which is right for digits and dots.
  const std::string version = CORE_PROJECT_VERSION;
  const struct {
    const wchar_t* name;
    std::wstring expected;  // empty: any non-empty text
  } strings[] = {
      {L"FileVersion", std::wstring(version.begin(), version.end())},
      {L"ProductVersion", std::wstring(version.begin(), version.end())},
      {L"OriginalFilename", file_name},
      {L"InternalName", L"core"},
      {L"ProductName", L"Core"},
      {L"FileDescription", L""},
  };
  for (const auto& s : strings) {
    SCOPED_TRACE(std::filesystem::path(s.name).string());
    // The joined path is a temporary, but the text points into data_ and outlives it.
    const auto* text = static_cast<const wchar_t*>(query(block + std::wstring(s.name), &size));
    ASSERT_NE(text, nullptr) << "missing";
    const std::wstring value(text);
    if (s.expected.empty()) {
      EXPECT_FALSE(value.empty());
    } else {
      EXPECT_EQ(value, s.expected);
    }
  }
}

}  // namespace
