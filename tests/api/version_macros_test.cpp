// The version macros that core.h carries (from core_version.h, made at
// configure time) against the project version CMake configured, passed in
// here separately as CORE_PROJECT_VERSION*; and usable the way a host uses
// them, in the preprocessor's #if.
#include <core.h>
#include <gtest/gtest.h>

#include <string>

#if !defined(CORE_PROJECT_VERSION) || !defined(CORE_PROJECT_VERSION_MAJOR) || \
    !defined(CORE_PROJECT_VERSION_MINOR) || !defined(CORE_PROJECT_VERSION_PATCH)
#error "CORE_PROJECT_VERSION and its three parts must give the project version"
#endif

namespace {

// A host's compile-time check: integer constants the preprocessor compares.
#if CORE_VERSION_MAJOR == CORE_PROJECT_VERSION_MAJOR && \
    CORE_VERSION_MINOR == CORE_PROJECT_VERSION_MINOR && \
    CORE_VERSION_PATCH == CORE_PROJECT_VERSION_PATCH
constexpr bool kPreprocessorSeesTheProjectVersion = true;
#else
constexpr bool kPreprocessorSeesTheProjectVersion = false;
#endif

TEST(VersionMacros, AreTheProjectVersion) {
  EXPECT_EQ(CORE_VERSION_MAJOR, CORE_PROJECT_VERSION_MAJOR);
  EXPECT_EQ(CORE_VERSION_MINOR, CORE_PROJECT_VERSION_MINOR);
  EXPECT_EQ(CORE_VERSION_PATCH, CORE_PROJECT_VERSION_PATCH);
  EXPECT_TRUE(kPreprocessorSeesTheProjectVersion);
  EXPECT_EQ(std::string(CORE_VERSION_STRING), CORE_PROJECT_VERSION);
  // The text is the three numbers, in their order.
  EXPECT_EQ(std::string(CORE_VERSION_STRING), std::to_string(CORE_VERSION_MAJOR) + "." +
                                                  std::to_string(CORE_VERSION_MINOR) + "." +
                                                  std::to_string(CORE_VERSION_PATCH));
}

}  // namespace
