// core-host: a command-line host of the Core library. It loads the library
// the way a host does (every export resolved by name from the shared library
// file), feeds it a catalogue and drives its exports; `check` and `sections`
// look at the files alone, before a host ships them.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "catalogue_check.h"
#include "command_line.h"
#include "fix_command.h"
#include "host_config.h"
#include "platform.h"
#include "progress.h"
#include "session.h"
#include "text_table.h"

namespace fs = std::filesystem;

namespace host {
namespace {

constexpr std::size_t kCellWidth = 40;

// ---- search, show, find -------------------------------------------------------

std::string format_millis(std::chrono::nanoseconds elapsed) {
  std::ostringstream out;
  out << std::fixed << std::setprecision(3) << static_cast<double>(elapsed.count()) / 1e6 << " ms";
  return out.str();
}

int run_search(const Arguments& args) {
  const std::string pattern = args.positional.at(0);
  const std::string filter = args.option("filter").value_or("");
  const std::int64_t limit = parse_whole(args.option("limit").value_or("20"), "--limit");
  if (limit < 0) fail("--limit must be 0 (all) or more", kExitUsage);

  Session session(args);
  const CoreApi& core = session.core();
  const auto start = std::chrono::steady_clock::now();
  core.ff10(pattern.c_str(), filter.c_str());
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const std::int32_t count = core.ff8();
  const std::int32_t shown =
      limit == 0 ? count : static_cast<std::int32_t>(std::min<std::int64_t>(limit, count));

  std::string what = "\"" + pattern + "\"";
  if (!filter.empty()) what += " with field 10 \"" + filter + "\"";
  if (count == 0) {
    std::cout << "no results for " << what << " in " << session.records()
              << " records; the search took " << format_millis(elapsed) << "\n";
    return 0;
  }

  using Align = TextTable::Align;
  TextTable table({{"rank", Align::right},
                   {"record", Align::right},
                   {"field 0", Align::left},
                   {"field 4", Align::left},
                   {"field 9", Align::left},
                   {"dictionary", Align::left}});
  for (std::int32_t pos = 0; pos < shown; ++pos) {
    const std::int32_t record = core.ff35(pos);
    const std::optional<std::string> value = session.dictionary_value(record);
    table.add_row({std::to_string(pos + 1), std::to_string(record),
                   printable(session.field(core.ff5, pos), kCellWidth),
                   printable(session.field(core.ff6, pos), kCellWidth),
                   printable(session.field(core.ff7, pos), kCellWidth),
                   value ? printable(*value, kCellWidth) : "-"});
  }
  table.print(std::cout);
  std::cout << count << " result" << (count == 1 ? "" : "s") << " for " << what << " in "
            << session.records() << " records";
  if (shown < count) std::cout << " (first " << shown << " shown; --limit 0 shows all)";
  std::cout << "; the search took " << format_millis(elapsed) << "\n";
  return 0;
}

void print_record(Session& session, std::int32_t record, const std::string* field8) {
  const CoreApi& core = session.core();
  // Fields 0, 2, 4, 6 and 9 come from the accessors; the others, and the
  // media-kind flag, from the export list that the library wrote.
  const ExportLine* line = session.export_line(record);
  auto column = [&](std::size_t i) -> std::string {
    if (line == nullptr || line->columns.size() < 12) return "(export list unreadable)";
    return line->columns[i];
  };
  std::vector<std::pair<std::string, std::string>> rows = {
      {"record", std::to_string(record) + " (records 0 to " + std::to_string(session.records() - 1) + ")"},
      {"field 0", session.field(core.ff2, record)},
      {"field 1", column(3)},
      {"field 2", session.field(core.ff33, record)},
      {"field 3", column(2)},
      {"field 4", session.field(core.ff3, record)},
      {"field 5", column(7)},
      {"field 6", session.field(core.ff34, record)},
      {"field 7", column(6)},
  };
  if (field8 != nullptr) rows.emplace_back("field 8", *field8);
  rows.emplace_back("field 9", session.field(core.ff4, record));
  rows.emplace_back("field 10", column(11));
  const std::string flag = column(10);
  rows.emplace_back("media", flag == "1"   ? "1 (field 8 ends in .mid or .mp3)"
                             : flag == "0" ? "0"
                                           : flag);
  const std::optional<std::string> value = session.dictionary_value(record);
  rows.emplace_back("dictionary", value ? *value : "- (no entry for field 2)");
  for (const auto& [name, text] : rows)
    std::cout << std::left << std::setw(12) << name << printable(text, 200) << "\n";
}

int run_show(const Arguments& args) {
  const std::int64_t record = parse_whole(args.positional.at(0), "RECORD");
  Session session(args);
  if (record < 0 || record >= session.records()) {
    fail("record " + std::to_string(record) + " is out of range: " +
         show_path(session.catalogue()) + " has records 0 to " +
         std::to_string(session.records() - 1));
  }
  print_record(session, static_cast<std::int32_t>(record), nullptr);
  return 0;
}

int run_find(const Arguments& args) {
  const std::string& text = args.positional.at(0);
  if (text.size() > static_cast<std::size_t>(kMaxBuffer)) fail("the text is too long", kExitUsage);
  Session session(args);
  const std::int32_t record = session.core().ff37(
      reinterpret_cast<const unsigned char*>(text.data()), static_cast<std::int32_t>(text.size()));
  if (record < 0)
    fail("no record of " + show_path(session.catalogue()) + " has field 8 equal to " + in_quotes(text));
  print_record(session, record, &text);
  return 0;
}

// ---- check, sections ----------------------------------------------------------

std::string join_lengths(const std::vector<std::int64_t>& lengths) {
  std::string out;
  for (std::int64_t n : lengths) out += (out.empty() ? "" : ",") + std::to_string(n);
  return out;
}

int run_check(const Arguments& args) {
  const fs::path catalogue = args.positional.at(0);
  const std::optional<std::string> given = args.option("sections");
  std::optional<std::vector<std::int64_t>> sections;
  if (given) sections = parse_sections(*given);

  std::size_t problems = 0;
  auto report = [&](const fs::path& file, const std::vector<Finding>& findings) {
    for (const Finding& f : findings) {
      std::cout << location(file, f.line) << ": " << f.message << "\n";
      problems += f.count;
    }
  };

  CatalogueScan scan;
  {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(catalogue, ec);
    Progress progress("check", ec ? 0 : size, args.option("quiet").has_value());
    progress.step("reading");
    const std::string bytes = read_or_fail(catalogue);
    progress.step("scanning");
    scan = scan_catalogue(bytes, &progress);
  }
  report(catalogue, check_catalogue(scan, sections ? &*sections : nullptr));
  std::cout << show_path(catalogue) << ": " << scan.lines.size() << " lines, "
            << (sections ? "sections " + join_lengths(*sections)
                         : "sorted runs " + join_lengths(scan.sorted_runs()) +
                               " (give the host's lengths with --sections to check them)")
            << ", longest line " << scan.longest_line << " bytes\n";

  const std::optional<std::string> dict_option = args.option("dictionary");
  fs::path dictionary;
  if (dict_option) {
    dictionary = *dict_option;
  } else if (std::error_code ec; fs::is_regular_file(beside(catalogue, "dictionary.txt"), ec)) {
    dictionary = beside(catalogue, "dictionary.txt");
  }
  if (!dictionary.empty()) {
    const std::string bytes = read_or_fail(dictionary);
    report(dictionary, check_dictionary(bytes));
    std::vector<std::string> keys = dictionary_keys(bytes);
    std::sort(keys.begin(), keys.end());  // std::string orders bytes unsigned, like the library
    std::size_t found = 0;
    for (const CatalogueLine& line : scan.lines)
      found += std::binary_search(keys.begin(), keys.end(), std::string(line.key)) ? 1 : 0;
    std::cout << show_path(dictionary) << ": " << keys.size() << " entries; " << found << " of "
              << scan.lines.size() << " records find a value\n";
  }

  const fs::path key_file = beside(catalogue, kKeyFileName);
  if (std::error_code ec; fs::exists(key_file, ec)) {
    const std::string bytes = read_or_fail(key_file);
    const std::vector<Finding> findings = check_key_file(bytes);
    report(key_file, findings);
    if (findings.empty())
      std::cout << show_path(key_file) << ": a " << key_line(bytes).size() << "-byte content key\n";
  } else {
    std::cout << show_path(key_file)
              << ": none; the library's content key stays empty and unscrambling does nothing\n";
  }

  if (problems == 0) {
    std::cout << "no problems found\n";
    return 0;
  }
  std::cout << problems << " problem" << (problems == 1 ? "" : "s") << " found\n";
  return kExitProblems;
}

int run_sections(const Arguments& args) {
  const fs::path catalogue = args.positional.at(0);
  const CatalogueScan scan = scan_catalogue(read_or_fail(catalogue));
  if (scan.lines.empty()) fail(show_path(catalogue) + ": the file is empty");
  std::cout << join_lengths(scan.sorted_runs()) << "\n";
  return 0;
}

// ---- scramble, unscramble -----------------------------------------------------

std::string key_or_fail(const fs::path& key_file) {
  const std::string bytes = read_or_fail(key_file);
  const std::vector<Finding> findings = check_key_file(bytes);
  if (!findings.empty()) fail(location(key_file, findings.front().line) + ": " + findings.front().message);
  return std::string(key_line(bytes));
}

std::vector<unsigned char> buffer_or_fail(const fs::path& file) {
  const std::string bytes = read_or_fail(file);
  if (bytes.size() > static_cast<std::size_t>(kMaxBuffer))
    fail(show_path(file) + ": larger than the library's 2 GiB buffer limit");
  return {bytes.begin(), bytes.end()};
}

// A buffer's bytes for the library; never null, so that an empty buffer is
// an empty blob and not a missing one.
unsigned char* bytes_of(std::vector<unsigned char>& data) {
  static unsigned char spare = 0;
  return data.empty() ? &spare : data.data();
}

void write_buffer(const fs::path& file, const std::vector<unsigned char>& bytes) {
  write_or_fail(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

fs::path required_key_file(const Arguments& args) {
  const std::optional<std::string> key = args.option("key-file");
  if (!key) fail(std::string(args.command->name) + " needs --key-file K", kExitUsage);
  return *key;
}

int run_scramble(const Arguments& args) {
  const fs::path key_file = required_key_file(args);
  const std::string key = key_or_fail(key_file);
  std::vector<unsigned char> data = buffer_or_fail(args.positional.at(0));
  Library library(args);
  library.api().ff15();
  library.api().ff30(bytes_of(data), static_cast<std::int32_t>(data.size()),
                     reinterpret_cast<const unsigned char*>(key.data()),
                     static_cast<std::int32_t>(key.size()));
  write_buffer(args.positional.at(1), data);
  std::cout << "scrambled " << data.size() << " bytes into " << args.positional.at(1) << "\n";
  return 0;
}

int run_unscramble(const Arguments& args) {
  const fs::path key_file = required_key_file(args);
  const std::string key = key_or_fail(key_file);
  std::vector<unsigned char> data = buffer_or_fail(args.positional.at(0));
  Library library(args);
  const CoreApi& core = library.api();

  // The library takes its content key only at initialisation, from the key
  // file beside the catalogue: give it a one-record catalogue in a private
  // directory, with the key file beside it.
  TempDirectory temp;
  if (temp.path().empty()) fail("cannot make a temporary directory for the key");
  write_or_fail(temp.path() / kKeyFileName, key);
  write_or_fail(temp.path() / "catalogue.txt", std::string(kFieldsPerRecord, '\t') + "\n");
  const PathBytes cat(temp.path() / "catalogue.txt"), exp(temp.path() / "export-list.txt"),
      dict(temp.path() / "dictionary.txt");
  std::int32_t one = 1;
  core.ff15();
  core.ff1(1, &one, 1, cat.data(), cat.size(), exp.data(), exp.size(), dict.data(), dict.size());
  const std::int32_t taken = core.ff32();
  core.ff11();
  if (taken != static_cast<std::int32_t>(key.size()))
    fail(show_path(key_file) + ": the library took no content key from it");
  core.ff31(bytes_of(data), static_cast<std::int32_t>(data.size()));
  write_buffer(args.positional.at(1), data);
  std::cout << "unscrambled " << data.size() << " bytes into " << args.positional.at(1) << "\n";
  return 0;
}

// ---- blob ---------------------------------------------------------------------

int run_blob(const Arguments& args) {
  const std::string& action = args.positional.at(0);
  const std::string& which = args.positional.at(1);
  const fs::path file = args.positional.at(2);
  if (action != "put" && action != "get") fail("blob takes put or get, not '" + action + "'", kExitUsage);
  if (which != "a" && which != "b") fail("blob files are a and b, not '" + which + "'", kExitUsage);
  const bool a = which == "a";
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  const fs::path blob = here / (a ? kBlobAName : kBlobBName);

  if (action == "put") {
    std::vector<unsigned char> data = buffer_or_fail(file);
    Library library(args);
    library.api().ff15();
    if (a)
      library.api().ff56(bytes_of(data), static_cast<std::int32_t>(data.size()));
    else
      library.api().ff58(bytes_of(data), static_cast<std::int32_t>(data.size()));
    const auto size = fs::file_size(blob, ec);
    if (ec || size != data.size())
      fail(show_path(blob) + ": the library did not store the blob (is the directory writable?)");
    std::cout << "stored " << data.size() << " bytes of " << show_path(file) << " as blob file "
              << which << " (" << show_path(blob) << ")\n";
    return 0;
  }

  // A reader writes as many bytes as the blob file holds: size the buffer by it.
  if (!fs::is_regular_file(blob, ec))
    fail(show_path(blob) + ": no blob file " + which + " in this directory");
  const auto size = fs::file_size(blob, ec);
  if (ec || size > static_cast<std::uintmax_t>(kMaxBuffer)) fail(show_path(blob) + ": size unknown or too large");
  std::vector<unsigned char> data(static_cast<std::size_t>(size) + 1);
  Library library(args);
  library.api().ff15();
  std::int32_t len = -1;
  if (a)
    library.api().ff57(data.data(), &len);
  else
    library.api().ff59(data.data(), &len);
  if (len < 0 || static_cast<std::uintmax_t>(len) != size)
    fail(show_path(blob) + ": the library read " + std::to_string(len) + " of its " +
         std::to_string(size) + " bytes");
  data.resize(static_cast<std::size_t>(len));
  write_buffer(file, data);
  std::cout << "wrote blob file " << which << " (" << len << " bytes) to " << show_path(file) << "\n";
  return 0;
}

// ---- info ---------------------------------------------------------------------

int run_info(const Arguments& args) {
  Library library(args);
  std::cout << "library    " << show_path(library.loaded().path) << "\n"
            << "  via      " << library.loaded().how << "\n"
            << "exports    all " << export_count() << " resolved\n";
  library.api().ff15();
  std::cout << "ident      " << library.api().ff50() << " (ff50)\n";
  std::string looked;
  if (const std::optional<Located> sample = find_sample(args.executable, looked)) {
    std::cout << "sample     " << show_path(sample->path) << "\n"
              << "  via      " << sample->how << "\n";
  } else {
    std::cout << "sample     none found:" << looked << "\n";
  }
  return 0;
}

// ---- The command table --------------------------------------------------------

const char* const kCatalogueOptions =
    "  --catalogue FILE   the catalogue (default: the bundled sample)\n"
    "  --dictionary FILE  its dictionary (default: dictionary.txt beside it, if any)\n"
    "  --sections a,b,... the section lengths (default: the file's sorted runs)\n"
    "  --lib PATH         the library to load (default: the one installed or built\n"
    "                     with core-host, found from its own place; see info)\n"
    "The catalogue's content key is content.key beside it; the export list goes to\n"
    "a temporary file.\n";

}  // namespace

const std::vector<Command>& commands() {
  static const std::string search_help =
      std::string(
          "Loads the catalogue and searches it (ff10) for PATTERN: ranked records whose\n"
          "field 2 or 3 equals or starts with it, then those with it in field 7, 6, 3\n"
          "or 2. Prints rank, record number, fields 0, 4 and 9 and the dictionary value,\n"
          "the number of results and the time the search took. An empty PATTERN lists\n"
          "every record.\n"
          "  --filter F         keep only records whose field 10 equals F\n"
          "  --limit N          show the first N results (default 20; 0 shows all)\n") +
      kCatalogueOptions;
  static const std::string show_help =
      std::string("Prints the fields of one record (0 to the record count - 1) and its\n"
                  "dictionary value.\n") +
      kCatalogueOptions;
  static const std::string find_help =
      std::string("Finds the first record whose field 8 (a file name) equals TEXT exactly\n"
                  "(ff37) and prints it.\n") +
      kCatalogueOptions;
  static const std::vector<Command> table = {
      {"search", "search PATTERN [--filter F] [--limit N]", search_help.c_str(), 1, 1,
       {"filter", "limit", "catalogue", "dictionary", "sections", "lib"}, run_search},
      {"show", "show RECORD", show_help.c_str(), 1, 1,
       {"catalogue", "dictionary", "sections", "lib"}, run_show},
      {"find", "find FIELD8-TEXT", find_help.c_str(), 1, 1,
       {"catalogue", "dictionary", "sections", "lib"}, run_find},
      {"check", "check CATALOGUE [--sections a,b,...] [--dictionary FILE]",
       "Checks what the library relies on and never checks itself, and reports each\n"
       "fault with its file and line:\n"
       "  - lines with fewer than eleven TAB-terminated fields, zero bytes, a last\n"
       "    line without a line end;\n"
       "  - with --sections: lengths that do not add up to the line count, and a\n"
       "    section not sorted by field 2 in byte-wise order;\n"
       "  - the dictionary (--dictionary FILE, default dictionary.txt beside the\n"
       "    catalogue): lines out of byte-wise order, duplicated keys, lines without ';';\n"
       "  - content.key beside the catalogue: a key outside 8 to 16 bytes.\n"
       "Exits with 1 when anything is wrong; 'core-host fix' repairs the catalogue\n"
       "and the dictionary. Loads no library.\n"
       "  --quiet, -q        no progress line (shown on standard error, when it is a\n"
       "                     terminal, for files over 100 MB)\n",
       1, 1, {"sections", "dictionary", "quiet"}, run_check},
      {"fix", "fix CATALOGUE -o FILE [--sections a,b,...] [--dictionary FILE]",
       "Writes a repaired copy of CATALOGUE to FILE that check accepts, and reports\n"
       "each change with the lines it touched:\n"
       "  - zero bytes and CR bytes removed (CR LF line ends become LF);\n"
       "  - every line given the TABs of the eleven fields it needs, its bytes kept\n"
       "    (a line with more fields keeps them: the library never reads past\n"
       "    field 10); a line left empty holds no record and is dropped;\n"
       "  - the last line ended with LF;\n"
       "  - each section (--sections a,b,..., lengths as for check) or, without it,\n"
       "    the whole file sorted by field 2 in byte-wise order, stably: lines with\n"
       "    equal keys keep their order. Lengths that add up to fewer lines get one\n"
       "    more section for the rest; more, are cut to the lines there are. The new\n"
       "    lengths are printed: pass them to the library.\n"
       "With --dictionary D, also writes a repaired copy of D: lines without ';'\n"
       "(empty ones too) dropped, the entries sorted by key in byte-wise order, and\n"
       "of entries with one key only the one a lookup in D finds (the first in the\n"
       "file when the lookup finds none of them) kept.\n"
       "Nothing but what the report lists is dropped, and no input is written over:\n"
       "fix refuses an output that is one of its inputs (by another path or a hard\n"
       "link too). Each copy is written under a temporary name beside its place and\n"
       "renamed when whole, so a failure leaves no half file. content.key is not\n"
       "copied: put it beside FILE where the host needs its key.\n"
       "  -o, --output FILE  the repaired catalogue (required)\n"
       "  --dictionary-output FILE\n"
       "                     the repaired dictionary (default: dictionary.txt beside\n"
       "                     FILE, where check and search look for it)\n"
       "  --quiet, -q        no progress line (shown on standard error, when it is a\n"
       "                     terminal, for files over 100 MB)\n"
       "Loads no library.\n",
       1, 1, {"output", "sections", "dictionary", "dictionary-output", "quiet"}, run_fix},
      {"sections", "sections CATALOGUE",
       "Prints the lengths of the file's maximal runs of lines sorted by field 2,\n"
       "comma-separated, ready for --sections. Loads no library.\n",
       1, 1, {}, run_sections},
      {"scramble", "scramble --key-file K IN OUT",
       "Scrambles the bytes of IN with the key in K (its first line, 8 to 16 bytes)\n"
       "through ff30 and writes them to OUT.\n"
       "  --lib PATH         the library to load\n",
       2, 2, {"key-file", "lib"}, run_scramble},
      {"unscramble", "unscramble --key-file K IN OUT",
       "Unscrambles IN with the key in K (ff31) and writes OUT. The library takes its\n"
       "content key only when it loads a catalogue, from content.key beside it, so\n"
       "core-host copies K as content.key beside a one-record catalogue in a private\n"
       "temporary directory and loads that first.\n"
       "  --lib PATH         the library to load\n",
       2, 2, {"key-file", "lib"}, run_unscramble},
      {"blob", "blob put|get a|b FILE",
       "put: stores the bytes of FILE as blob file a (ff56) or b (ff58); get: reads\n"
       "blob file a (ff57) or b (ff59) into FILE. The blob files are in the current\n"
       "directory, under the names the library was built with.\n"
       "  --lib PATH         the library to load\n",
       3, 3, {"lib"}, run_blob},
      {"info", "info",
       "Loads the library, resolves every export and prints which file was loaded\n"
       "and why that one, the identification number (ff50), and where the bundled\n"
       "sample is and why. Without --lib, core-host looks from its own executable:\n"
       "first for an installed tree's library, then (while it stands in its build\n"
       "tree) for the build tree's, and last asks the system's loader for the\n"
       "library by name.\n"
       "  --lib PATH         the library to load\n",
       0, 0, {"lib"}, run_info},
  };
  return table;
}

}  // namespace host

int main(int argc, char** argv) {
  host::use_lf_line_ends();
  try {
    const host::Arguments args = host::parse(argc, argv);
    return args.command->run(args);
  } catch (const host::Failure& failure) {
    std::cout.flush();
    if (!failure.message.empty()) std::cerr << "core-host: " << failure.message << "\n";
    return failure.exit_code;
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "core-host: " << e.what() << "\n";
    return host::kExitProblems;
  }
}
