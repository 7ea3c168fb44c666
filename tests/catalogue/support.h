// Shared fixture of the catalogue tests: a temporary directory for the files,
// helpers to build catalogue lines and to call the exports.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core.h"

namespace catalogue_test {

// One catalogue line: each field followed by a TAB, then LF.
inline std::string line(std::initializer_list<std::string> fields) {
  std::string out;
  for (const auto& f : fields) out += f + "\t";
  return out + "\n";
}

// A well-formed line of eleven fields with the given fields 2, 3, 6, 7, 8 and
// 10; the others name the record.
inline std::string song(const std::string& tag, const std::string& f2, const std::string& f3 = "",
                        const std::string& f6 = "", const std::string& f7 = "",
                        const std::string& f8 = "", const std::string& f10 = "") {
  return line({tag + "-0", tag + "-1", f2, f3, tag + "-4", tag + "-5", f6, f7, f8, tag + "-9", f10});
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

using Accessor = int32_t (*)(int32_t, unsigned char*, int32_t*);

class CatalogueTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ff15(); }

  void SetUp() override {
    static int counter = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("core-catalogue-" + std::to_string(std::random_device{}()) + "-" +
            std::to_string(counter++));
    std::filesystem::create_directories(dir_);
  }

  void TearDown() override {
    ff11();
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path path(const std::string& name) const { return dir_ / name; }
  std::string path_string(const std::string& name) const { return path(name).string(); }

  // Writes the catalogue (and the dictionary, if given) and calls ff1.
  void load(const std::string& catalogue, int32_t count, std::vector<int32_t> sections = {},
            std::optional<std::string> dictionary = std::nullopt) {
    write_file(path("catalogue.txt"), catalogue);
    if (dictionary) write_file(path("dictionary.txt"), *dictionary);
    sections_ = std::move(sections);
    call_ff1(count);
  }

  void call_ff1(int32_t count) {
    const std::string c = path_string("catalogue.txt");
    const std::string e = path_string("export.txt");
    const std::string d = path_string("dictionary.txt");
    ff1(count, sections_.empty() ? nullptr : sections_.data(),
        static_cast<int32_t>(sections_.size()), bytes(c), size(c), bytes(e), size(e), bytes(d),
        size(d));
  }

  std::string export_list() const { return read_file(path("export.txt")); }

  // Calls a counted copy-out accessor; the result must equal the length.
  static std::string get(Accessor accessor, int32_t at) {
    unsigned char buf[4096];
    int32_t len = -7;
    const int32_t copied = accessor(at, buf, &len);
    if (copied < 0) {
      EXPECT_EQ(len, -7) << "a failed call leaves the length alone";
      return "<none>";
    }
    EXPECT_EQ(copied, len);
    return std::string(reinterpret_cast<char*>(buf), copied);
  }

  std::vector<int32_t> results() const {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < ff8(); ++i) out.push_back(ff35(i));
    return out;
  }

  static const unsigned char* bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
  }
  static int32_t size(const std::string& s) { return static_cast<int32_t>(s.size()); }

  std::filesystem::path dir_;
  std::vector<int32_t> sections_;
};

}  // namespace catalogue_test
