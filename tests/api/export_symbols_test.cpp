// The built shared library's dynamic symbol table holds exactly the names of
// the export list, as functions, and no other global symbol of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "export_list_file.h"

#ifndef CORE_LIBRARY_PATH
#error "CORE_LIBRARY_PATH must name the built shared library"
#endif

namespace {

std::set<std::string> export_list() {
  // An unreadable file yields an empty list here, which the count check in the test below turns
  // into a failure.
  const std::vector<std::string> names = core_test::read_export_list(CORE_EXPORT_LIST);
  return {names.begin(), names.end()};
}

using core_test::join;

TEST(ExportSymbols, DynamicSymbolTableIsTheExportList) {
  // Merging stderr into the pipe puts the tool's own error text in the output that the exit status
  // check prints.
  const std::string command =
      std::string(CORE_NM) + " -D --defined-only '" + CORE_LIBRARY_PATH + "' 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr) << command;
  std::string output;
  char chunk[4096];
  // Reads until end of file before pclose, so the tool cannot block on a full pipe.
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
    output.append(chunk, got);
  ASSERT_EQ(pclose(pipe), 0) << command << "\n" << output;

  // Lines are "address type name"; upper-case types are global.
  std::set<std::string> functions, other_globals;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string address, type, name;
    // Lines with fewer than three fields are skipped.
    if (!(fields >> address >> type >> name)) continue;
    // For example, "0000000000001139 T ff1" adds ff1 to functions, type D or W (a weak symbol)
    // lands in other_globals as "D:name", and a local "t" is ignored.
    if (type == "T")
      functions.insert(name);
    else if (type.size() == 1 && std::isupper(static_cast<unsigned char>(type[0])))
      other_globals.insert(type + ":" + name);
  }

  const std::set<std::string> expected = export_list();
  // The set merges duplicates, so a name listed twice also lowers this count.
  ASSERT_EQ(expected.size(), 66u);
  std::set<std::string> missing, extra;
  for (const std::string& name : expected)
    if (!functions.count(name)) missing.insert(name);
  for (const std::string& name : functions)
    if (!expected.count(name)) extra.insert(name);
  // Non-fatal checks, so one run reports all three kinds of mismatch.
  EXPECT_TRUE(missing.empty()) << "exports not in the library:" << join(missing);
  EXPECT_TRUE(extra.empty()) << "functions exported but not listed:" << join(extra);
  EXPECT_TRUE(other_globals.empty()) << "other global symbols:" << join(other_globals);
}

}  // namespace
