// The fixture of the core-host tests: each test gets a fresh directory of its
// own, where the programs it starts run, removed again after the test.
#pragma once

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host_process.h"

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "core-host-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  const std::filesystem::path& dir() const { return dir_; }

  // Runs `program` with `args` in the test's directory.
  host_process::Outcome run_program(const char* program, const std::vector<std::string>& args,
                                    const host_process::Streams& streams = {}) const {
    return host_process::run(dir_, program, args, streams);
  }

 private:
  std::filesystem::path dir_;
};
