// The library's fixed file names as strings, built from the character table
// as the library builds them, for the tests, the fuzz targets and the
// benchmarks (which reach them through the static library).
#pragma once

#include <string>

#include "texts/char_table.h"

namespace core_test {

inline std::string blob_a_name() {
  char name[texts::kBlobANameLength + 1];
  texts::build_blob_a_name(name);
  return name;
}

inline std::string blob_b_name() {
  char name[texts::kBlobBNameLength + 1];
  texts::build_blob_b_name(name);
  return name;
}

inline std::string key_file_name() {
  char name[texts::kKeyFileNameLength + 1];
  texts::build_key_file_name(name);
  return name;
}

}  // namespace core_test
