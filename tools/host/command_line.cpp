#include "command_line.h"

#include <algorithm>
#include <charconv>
#include <iostream>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform.h"

namespace host {
namespace {

const Command* find_command(std::string_view name) {
  for (const Command& c : commands())
    if (name == c.name) return &c;
  return nullptr;
}

// The edits (a byte put in, left out or changed, or two neighbours swapped)
// that make `a` into `b`.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                          d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// "unknown command 'serch'; did you mean 'search'? ...": the command a
// mistyped name is closest to, if one is close (an edit away for names of up
// to three bytes, two for longer ones), or the one command it begins.
[[noreturn]] void unknown_command(const std::string& name) {
  const std::size_t allowed = name.size() <= 3 ? 1 : 2;
  const Command* closest = nullptr;
  std::size_t best = allowed + 1;
  std::string lower = name;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const Command& c : commands()) {
    const std::size_t d = edit_distance(lower, c.name);
    if (d < best) {
      best = d;
      closest = &c;
    }
  }
  if (closest == nullptr && name.size() >= 2) {
    for (const Command& c : commands()) {
      if (std::string_view(c.name).starts_with(lower)) {
        if (closest != nullptr) {
          closest = nullptr;  // the start of several: none is meant more than another
          break;
        }
        closest = &c;
      }
    }
  }
  fail("unknown command '" + name + "'; " +
           (closest != nullptr ? std::string("did you mean '") + closest->name + "'? " : "") +
           "'core-host --help' lists them",
       kExitUsage);
}

bool listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// "a, b and c": the commands that take the option `name`.
std::string commands_taking(const std::string& name) {
  std::vector<std::string> names;
  for (const Command& c : commands())
    if (listed(c.options, name)) names.emplace_back(c.name);
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i)
    out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return out;
}

// `text` wrapped at 78 columns, its first line after `indent` columns of
// the caller's, the others indented by as many blanks.
std::string wrapped(const std::string& text, std::size_t indent) {
  std::string out, line;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find(' ', begin);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(begin, end - begin);
    if (!line.empty() && indent + line.size() + 1 + word.size() > 78) {
      out += line + "\n" + std::string(indent, ' ');
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    begin = end + 1;
  }
  return out + line + "\n";
}

// Short forms of long options among a command's arguments: "-o FILE" is
// "--output FILE". -v and -V are --version, as many tools take them.
std::string long_form(const std::string& arg) {
  if (arg == "-h") return "--help";
  if (arg == "-v" || arg == "-V") return "--version";
  if (arg == "-o") return "--output";
  if (arg == "-q") return "--quiet";
  return arg;
}

void print_overview(std::ostream& out) {
  out << "usage: core-host [--lib PATH] [--format FORMAT] COMMAND [ARGUMENTS]\n"
         "       core-host --version | --help | COMMAND --help\n\n"
         "A host of the Core library: loads it, hands it a catalogue and calls its\n"
         "exports. Without --catalogue the bundled sample catalogue is used.\n\n"
         "commands:\n";
  for (const Command& c : commands()) out << "  " << c.synopsis << "\n";
  out << "\noptions, before the command or among its arguments:\n"
      << "  --lib PATH       " << wrapped("the library to load, for " + commands_taking("lib"), 19)
      << "  --format FORMAT  "
      << wrapped("table (the default), tsv or json, for " + commands_taking("format"), 19)
      << "  -v, --version    core-host's version and the library file it loads (in\n"
         "                   the form --format names)\n"
         "A file argument of - is standard input (or output, where a command writes);\n"
         "after --, no argument is taken as an option (a file named -q, say).\n"
         "\n'core-host COMMAND --help' describes one command. Exit status: 0 done,\n"
         "1 a fault found or a command failed, 2 a wrong command line.\n";
}

void print_help(const Command& c) {
  std::cout << "usage: core-host " << c.synopsis << "\n\n" << c.help;
}

// "--name=value" splits at '='; `has_value` tells whether it had one.
std::string option_name(const std::string& arg, std::string& value, bool& has_value) {
  std::string name = arg.substr(2);
  const std::size_t eq = name.find('=');
  has_value = eq != std::string::npos;
  if (has_value) {
    value = name.substr(eq + 1);
    name.resize(eq);
  }
  return name;
}

bool is_option(const std::string& arg) { return arg.size() > 2 && arg.compare(0, 2, "--") == 0; }

std::string see_help(const Command& command) {
  return std::string("; 'core-host ") + command.name + " --help'";
}

// The option `arg` (argv[i]), before the command when `command` is null, else
// among its arguments: --help prints the help asked for, --version is noted,
// a flag of the command is set, and any other option takes its value, after
// '=' or else the next argument (i then moves past it). The name is judged
// before anything is taken as its value.
void read_option(const std::string& arg, const Command* command, int argc, char** argv, int& i,
                 Arguments& args, bool& version) {
  // The option as the user typed it, for messages: "-o", not "--output".
  const std::string typed = argv[i];
  if (arg == "--help") {
    if (command != nullptr)
      print_help(*command);
    else
      print_overview(std::cout);
    throw Failure{0, ""};
  }
  if (arg == "--version") {
    version = true;
    return;
  }
  std::string value;
  bool has_value = false;
  const std::string option = option_name(arg, value, has_value);
  const std::string shown = typed.compare(0, 2, "--") == 0 ? "--" + option : typed;
  if (command == nullptr) {
    if (!is_global_option(option))
      fail("unknown option --" + option + " before the command; 'core-host --help' lists them",
           kExitUsage);
  } else if (listed(command->flags, option)) {
    if (has_value) fail(shown + " takes no value", kExitUsage);
    if (!args.flag(option)) args.flags.push_back(option);
    return;
  } else if (!listed(command->options, option)) {
    const std::string name = command->name;
    if (is_global_option(option))
      fail(name + " takes no option " + shown + see_help(*command), kExitUsage);
    fail(name + ": unknown option " + shown + see_help(*command), kExitUsage);
  }
  if (!has_value) {
    if (i + 1 >= argc) fail(shown + " needs a value", kExitUsage);
    value = argv[++i];
  }
  // The options that name a file: an empty name is none.
  static const char* const kFileOptions[] = {"catalogue", "dictionary", "dictionary-output",
                                             "key-file",  "lib",        "output"};
  for (const char* file_option : kFileOptions)
    if (value.empty() && option == file_option)
      fail(shown + " needs a file name, not ''", kExitUsage);
  args.options[option] = value;
  args.typed[option] = shown;
}

}  // namespace

std::int64_t parse_whole(const std::string& text, const std::string& what) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (!text.empty() && ec == std::errc::result_out_of_range && ptr == end)
    fail(what + " is too " + (text[0] == '-' ? "small" : "large") + ": '" + text + "'",
         kExitUsage);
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

bool Arguments::flag(const std::string& name) const { return listed(flags, name); }

bool is_global_option(const std::string& name) { return name == "lib" || name == "format"; }

Arguments parse(int argc, char** argv) {
  Arguments args;
  args.executable = executable_path(argv[0]);
  bool version = false;

  // Before the command: --help, --version (-v, -V) and the global options.
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    // "--help fix" and "-h fix" are "help fix".
    if ((arg == "--help" || arg == "-h") && i + 1 < argc) {
      if (const Command* c = find_command(argv[i + 1])) {
        print_help(*c);
        throw Failure{0, ""};
      }
    }
    if (arg == "-v" || arg == "-V")
      version = true;
    else if (is_option(arg))
      read_option(arg, nullptr, argc, argv, i, args, version);
    else
      break;
  }
  if (i >= argc) {
    if (version) return args;
    print_overview(std::cerr);
    throw Failure{kExitUsage, ""};
  }

  const std::string name = argv[i];
  if (name == "-h" || name == "help") {
    if (name == "help" && i + 1 < argc) {
      if (const Command* c = find_command(argv[i + 1])) {
        print_help(*c);
        throw Failure{0, ""};
      }
      unknown_command(argv[i + 1]);
    }
    print_overview(std::cout);
    throw Failure{0, ""};
  }
  args.command = find_command(name);
  if (args.command == nullptr && name.size() > 1 && name[0] == '-')
    fail("unknown option " + name + " before the command; 'core-host --help' lists them",
         kExitUsage);
  if (args.command == nullptr) unknown_command(name);
  const Command& command = *args.command;
  for (const auto& [option, value] : args.options)
    if (!listed(command.options, option))
      fail(name + " takes no option --" + option + see_help(command), kExitUsage);

  bool options_ended = false;  // by "--": all that follows is positional, "-q" too
  for (++i; i < argc; ++i) {
    if (options_ended) {
      args.positional.emplace_back(argv[i]);
      continue;
    }
    const std::string arg = long_form(argv[i]);
    if (arg == "--")
      options_ended = true;
    else if (is_option(arg))
      read_option(arg, &command, argc, argv, i, args, version);
    // "-x": no option of core-host; a number such as -1 is an argument.
    else if (arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9'))
      fail(name + ": unknown option " + arg + see_help(command) +
               "; after --, an argument that starts with - is taken as it is",
           kExitUsage);
    else
      args.positional.push_back(arg);
  }
  if (version) {
    args.command = nullptr;
    return args;
  }
  const std::size_t n = args.positional.size();
  if (n > command.max_positional) {
    // Name what is too many: "search love extra" means nothing by "extra".
    const std::size_t over = n - command.max_positional;
    std::string extra;
    for (std::size_t k = command.max_positional; k < n; ++k)
      extra += (k == command.max_positional ? "'" : k + 1 == n ? " and '" : ", '") +
               args.positional[k] + "'";
    const std::size_t most = command.max_positional;
    fail(name + " takes " +
             (most == 0 ? std::string("no argument")
                        : std::to_string(most) + (most == 1 ? " argument" : " arguments")) +
             ": " + extra + (over == 1 ? " is one" : " are " + std::to_string(over)) +
             " too many; usage: core-host " + command.synopsis,
         kExitUsage);
  }
  if (n < command.min_positional)
    fail("usage: core-host " + std::string(command.synopsis), kExitUsage);
  return args;
}

}  // namespace host
