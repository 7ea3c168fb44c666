#include "command_line.h"

#include <algorithm>
#include <charconv>
#include <iostream>
#include <string_view>
#include <system_error>

#include "platform.h"

namespace host {
namespace {

const Command* find_command(std::string_view name) {
  for (const Command& c : commands())
    if (name == c.name) return &c;
  return nullptr;
}

// Options that take no value, whichever command allows them.
bool is_flag(std::string_view option) { return option == "quiet"; }

// Short forms of long options: "-o FILE" is "--output FILE".
std::string long_form(const std::string& arg) {
  if (arg == "-o") return "--output";
  if (arg == "-q") return "--quiet";
  return arg;
}

void print_overview(std::ostream& out) {
  out << "usage: core-host COMMAND [ARGUMENTS] [--lib PATH]\n\n"
         "A host of the Core library: loads it, hands it a catalogue and calls its\n"
         "exports. Without --catalogue the bundled sample catalogue is used.\n\n"
         "commands:\n";
  for (const Command& c : commands()) out << "  " << c.synopsis << "\n";
  out << "\n'core-host COMMAND --help' describes one command. Exit status: 0 done,\n"
         "1 a fault found or a command failed, 2 a wrong command line.\n";
}

void print_help(const Command& c) {
  std::cout << "usage: core-host " << c.synopsis << "\n\n" << c.help;
}

}  // namespace

std::int64_t parse_whole(const std::string& text, const std::string& what) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end)
    fail(what + " must be a whole number, not '" + text + "'", kExitUsage);
  return value;
}

std::vector<std::int64_t> parse_sections(const std::string& text) {
  std::vector<std::int64_t> lengths;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t comma = text.find(',', begin);
    const std::string item = text.substr(begin, comma == std::string::npos ? comma : comma - begin);
    const std::int64_t n = parse_whole(item, "each --sections length");
    if (n < 0 || n > kMaxBuffer) fail("a section length must be 0 to 2147483647", kExitUsage);
    lengths.push_back(n);
    if (comma == std::string::npos) return lengths;
    begin = comma + 1;
  }
}

Arguments parse(int argc, char** argv) {
  Arguments args;
  args.executable = executable_path(argv[0]);
  if (argc < 2) {
    print_overview(std::cerr);
    throw Failure{kExitUsage, ""};
  }
  std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    if (name == "help" && argc > 2) {
      if (const Command* c = find_command(argv[2])) {
        print_help(*c);
        throw Failure{0, ""};
      }
      fail(std::string("unknown command '") + argv[2] + "'; 'core-host --help' lists them", kExitUsage);
    }
    print_overview(std::cout);
    throw Failure{0, ""};
  }
  args.command = find_command(name);
  if (args.command == nullptr)
    fail("unknown command '" + name + "'; 'core-host --help' lists them", kExitUsage);

  bool only_positional = false;
  for (int i = 2; i < argc; ++i) {
    std::string arg = only_positional ? argv[i] : long_form(argv[i]);
    if (!only_positional && (arg == "--help" || arg == "-h")) {
      print_help(*args.command);
      throw Failure{0, ""};
    }
    if (!only_positional && arg == "--") {
      only_positional = true;
      continue;
    }
    if (!only_positional && arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      std::string option = arg.substr(2), value;
      const std::size_t eq = option.find('=');
      if (is_flag(option.substr(0, eq))) {
        if (eq != std::string::npos) fail("--" + option.substr(0, eq) + " takes no value", kExitUsage);
      } else if (eq != std::string::npos) {
        value = option.substr(eq + 1);
        option.resize(eq);
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        fail("--" + option + " needs a value", kExitUsage);
      }
      const auto& allowed = args.command->options;
      if (std::find(allowed.begin(), allowed.end(), option) == allowed.end())
        fail(name + " takes no option --" + option + "; 'core-host " + name + " --help'", kExitUsage);
      args.options[option] = value;
      continue;
    }
    args.positional.push_back(arg);
  }
  const std::size_t n = args.positional.size();
  if (n < args.command->min_positional || n > args.command->max_positional)
    fail("usage: core-host " + std::string(args.command->synopsis), kExitUsage);
  return args;
}

}  // namespace host
