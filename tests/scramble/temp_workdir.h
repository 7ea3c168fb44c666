// A fresh, empty working directory for one test: created and entered on
// construction, left and removed on destruction.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

class TempWorkdir {
 public:
  TempWorkdir() : previous_(std::filesystem::current_path()) {
    // A new directory under a random name (create_directory fails on one
    // that exists, so two tests never share one).
    const std::filesystem::path tmp = std::filesystem::temp_directory_path();
    std::random_device random;
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
      const std::filesystem::path candidate = tmp / ("core-test-" + std::to_string(random()));
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) dir_ = candidate;
    }
    if (dir_.empty()) {
      ADD_FAILURE() << "cannot create a temporary directory";
      return;
    }
    std::filesystem::current_path(dir_);
  }
  ~TempWorkdir() {
    std::filesystem::current_path(previous_);
    if (!dir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
    }
  }
  TempWorkdir(const TempWorkdir&) = delete;
  TempWorkdir& operator=(const TempWorkdir&) = delete;

 private:
  std::filesystem::path previous_;
  std::filesystem::path dir_;
};

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<unsigned char> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
