// The command line of core-host: its commands, their options, and the one
// way a command fails (a message and an exit status).
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace host {

inline constexpr int kExitProblems = 1;  // a fault found, or a command failed
inline constexpr int kExitUsage = 2;     // the command line itself is wrong
// The longest buffer, and the most records, the library's 32-bit lengths allow.
inline constexpr std::int64_t kMaxBuffer = std::numeric_limits<std::int32_t>::max();

// A failure that ends the command: printed as "core-host: <message>". An empty
// message ends it quietly (after --help, say).
struct Failure {
  int exit_code;
  std::string message;
};

[[noreturn]] inline void fail(std::string message, int code = kExitProblems) {
  throw Failure{code, std::move(message)};
}

struct Command;

struct Arguments {
  const Command* command = nullptr;  // nullptr for --version
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
  std::map<std::string, std::string> typed;  // each option given, as typed: "-o", "--output"
  std::vector<std::string> flags;  // the flags given, by name
  std::filesystem::path executable;

  std::optional<std::string> option(const std::string& name) const {
    const auto it = options.find(name);
    if (it == options.end()) return std::nullopt;
    return it->second;
  }
  bool flag(const std::string& name) const;
  // The option `name` as the command line gave it, for messages; "--name"
  // when it was not given.
  std::string as_typed(const std::string& name) const {
    const auto it = typed.find(name);
    return it == typed.end() ? "--" + name : it->second;
  }
};

struct Command {
  const char* name;
  const char* synopsis;
  const char* help;
  std::size_t min_positional;
  std::size_t max_positional;
  std::vector<std::string> options;  // each takes a value
  int (*run)(const Arguments&);
  std::vector<std::string> flags = {};  // options without a value
};

// The options that may also stand before the command: --lib and --format. A
// command takes one only when it lists it among its options.
bool is_global_option(const std::string& name);

// The command table (core_host.cpp).
const std::vector<Command>& commands();

// Parses the command line; throws Failure for a wrong one, and for --help
// after printing the help asked for. --version anywhere gives Arguments
// without a command.
Arguments parse(int argc, char** argv);

// A whole number, or a Failure naming `what`.
std::int64_t parse_whole(const std::string& text, const std::string& what);

// "a,b,c": section lengths of 0 to kMaxBuffer each.
std::vector<std::int64_t> parse_sections(const std::string& text);

}  // namespace host
