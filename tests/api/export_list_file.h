// The export list file (one name a line) as the symbol table tests read it.
#pragma once

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace core_test {

// The names of the list at `path`, in its order; trailing CRs and blanks are
// dropped, empty lines skipped.
inline std::vector<std::string> read_export_list(const char* path) {
  std::ifstream in(path);
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) names.push_back(line);
  }
  return names;
}

// " a b c": a set of names for a failure message.
inline std::string join(const std::set<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += " " + name;
  return out;
}

}  // namespace core_test
