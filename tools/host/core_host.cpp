// core-host: a command-line host of the Core library. It loads the library
// the way a host does (every export resolved by name from the shared library
// file), feeds it a catalogue and drives its exports; `check` and `sections`
// look at the files alone, before a host ships them.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fcntl.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "catalogue_check.h"
#include "command_line.h"
#include "fix_command.h"
#include "host_config.h"
#include "host_files.h"
#include "output_format.h"
#include "platform.h"
#include "progress.h"
#include "replacement_file.h"
#include "session.h"
#include "text_table.h"

namespace fs = std::filesystem;

namespace host {
namespace {

// The limit the search table passes to printable for field and dictionary texts. show has one
// value to a row and passes 200 instead; the json and tsv forms take the texts whole.
constexpr std::size_t kCellWidth = 40;

// ---- search, show, find -------------------------------------------------------

double millis(std::chrono::nanoseconds elapsed) { return static_cast<double>(elapsed.count()) / 1e6; }

// Three decimals of a millisecond are whole microseconds: 1234567 ns is 1.234567 ms and prints as
// "1.235 ms". The stream is a local one, so fixed and setprecision do not stay set on std::cout.
std::string format_millis(std::chrono::nanoseconds elapsed) {
  std::ostringstream out;
  out << std::fixed << std::setprecision(3) << millis(elapsed) << " ms";
  return out.str();
}

// The pattern with its upper-case ASCII letters made lower-case, when it has
// any: what a search of the sample's lower-case search fields may have meant.
std::optional<std::string> lower_case_suggestion(const std::string& pattern) {
  // Works on a copy, so the caller's pattern stays as typed. Bytes outside A to Z, those of UTF-8
  // letters included, pass through unchanged: "Ab1" becomes "ab1".
  std::string lower = pattern;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // An unchanged copy means that the pattern had no upper-case ASCII letter. Suggesting it would
  // tell the user to repeat the same search, so there is no suggestion.
  if (lower == pattern) return std::nullopt;
  return lower;
}

// Options are parsed before the Session is made, so a wrong --limit or --format ends the command
// before a catalogue is loaded. ff10 then leaves its results inside the library: ff8 tells how
// many there are, and ff35, ff5, ff6 and ff7 read them by position.
int run_search(const Arguments& args) {
  const Format format = output_format(args);
  const std::string pattern = args.positional.at(0);
  const std::string filter = args.option("filter").value_or("");
  // The default is given as text, so it takes the same path through parse_whole as a typed value.
  // The result stays 64 bits wide until it has been compared with the count.
  const std::int64_t limit = parse_whole(args.option("limit").value_or("20"), "--limit");
  if (limit < 0) fail("--limit must be 0 (all) or more", kExitUsage);

  Session session(args);
  const CoreApi& core = session.core();
  // The time covers ff10 alone: loading the catalogue comes before it and copying the rows after
  // it. A steady clock is used because a change of the system time during the search cannot make
  // the difference wrong or negative.
  const auto start = std::chrono::steady_clock::now();
  core.ff10(pattern.c_str(), filter.c_str());
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const std::int32_t count = core.ff8();
  // The minimum is taken in 64 bits, since --limit may be larger than a 32-bit count can be. The
  // result is never more than count, so it fits the cast back: limit 50 with 7 results gives 7,
  // limit 3 gives 3, and limit 0 gives all 7.
  const std::int32_t shown =
      limit == 0 ? count : static_cast<std::int32_t>(std::min<std::int64_t>(limit, count));
  // Never a changed pattern: only a hint, and only when nothing was found.
  const std::optional<std::string> suggestion =
      count == 0 ? lower_case_suggestion(pattern) : std::nullopt;

  // One result copied out of the library, so that the three output forms print from the same
  // reading. A record without a dictionary value keeps an empty optional, which stays distinct
  // from a value that is an empty text.
  struct Row {
    std::int32_t record;
    std::string field0, field4, field9;
    std::optional<std::string> value;
  };
  std::vector<Row> rows;
  // Two kinds of number are in use here. ff35 turns a result position into a record number; ff5,
  // ff6 and ff7 take the position, while dictionary_value takes the record number. Exchanging them
  // would put another record's texts into the row.
  for (std::int32_t pos = 0; pos < shown; ++pos) {
    const std::int32_t record = core.ff35(pos);
    rows.push_back({record, session.field(core.ff5, pos), session.field(core.ff6, pos),
                    session.field(core.ff7, pos), session.dictionary_value(record)});
  }

  if (format == Format::json) {
    // Ranks are counted from 1, as in the other two forms, while the library's result positions
    // start at 0.
    Json results = Json::array();
    for (std::size_t i = 0; i < rows.size(); ++i)
      results.push_back({{"rank", i + 1},
                         {"record", rows[i].record},
                         {"field_0", rows[i].field0},
                         {"field_4", rows[i].field4},
                         {"field_9", rows[i].field9},
                         {"dictionary", json_text(rows[i].value)}});
    // The milliseconds are a number here, rounded to the same three decimals that format_millis
    // prints: 1.234567 becomes 1234.567, then 1235, then 1.235.
    print_json(std::cout, {{"catalogue", show_path(session.catalogue())},
                           {"records", session.records()},
                           {"pattern", pattern},
                           {"filter", filter},
                           {"count", count},
                           {"shown", shown},
                           {"milliseconds", std::round(millis(elapsed) * 1000) / 1000},
                           {"suggestion", json_text(suggestion)},
                           {"results", results}});
    return 0;
  }
  if (format == Format::tsv) {
    std::vector<std::vector<TsvValue>> cells;
    for (std::size_t i = 0; i < rows.size(); ++i)
      cells.push_back({std::to_string(i + 1), std::to_string(rows[i].record), rows[i].field0,
                       rows[i].field4, rows[i].field9, rows[i].value});
    print_tsv(std::cout, {"rank", "record", "field_0", "field_4", "field_9", "dictionary"}, cells);
    // The hint goes to standard error, so that a program reading the tsv from standard output
    // finds nothing but the header and rows.
    if (suggestion)
      std::cerr << "core-host: no results; the match is exact, byte for byte: try "
                << in_quotes(*suggestion) << "\n";
    return 0;
  }

  // Both closing messages, with and without results, use this description. An empty filter is the
  // same as no --filter, so it is not mentioned.
  std::string what = "\"" + pattern + "\"";
  if (!filter.empty()) what += " with field 10 \"" + filter + "\"";
  // Without results no table is printed, not even its header. The status is still 0: a search that
  // finds nothing has worked.
  if (count == 0) {
    std::cout << "no results for " << what << " in " << session.records()
              << " records; the search took " << format_millis(elapsed) << "\n";
    // The remark on lower-case search fields is made only when no --catalogue was given, because
    // it is true of the bundled sample and a user's own catalogue may hold any case.
    if (suggestion)
      std::cout << "the match is exact, byte for byte"
                << (args.option("catalogue") ? "" : ", and the sample's search fields are lower-case")
                << ": try " << in_quotes(*suggestion) << "\n";
    return 0;
  }

  using Align = TextTable::Align;
  TextTable table({{"rank", Align::right},
                   {"record", Align::right},
                   {"field 0", Align::left},
                   {"field 4", Align::left},
                   {"field 9", Align::left},
                   {"dictionary", Align::left}});
  // This form shortens and cleans the texts for a terminal through printable. A missing dictionary
  // value shows as "-".
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    table.add_row({std::to_string(i + 1), std::to_string(row.record),
                   printable(row.field0, kCellWidth), printable(row.field4, kCellWidth),
                   printable(row.field9, kCellWidth),
                   row.value ? printable(*row.value, kCellWidth) : "-"});
  }
  table.print(std::cout);
  std::cout << count << " result" << (count == 1 ? "" : "s") << " for " << what << " in "
            << session.records() << " records";
  // Said only when rows were left out: 57 results under the default limit print "57 results" and
  // then "first 20 shown". With --limit 0, shown equals count and this part is absent.
  if (shown < count) std::cout << " (first " << shown << " shown; --limit 0 shows all)";
  std::cout << "; the search took " << format_millis(elapsed) << "\n";
  return 0;
}

// One value that show prints: its name, where it came from and the value
// (nothing where the source has none).
struct Shown {
  // The two helpers in print_record leave this empty, and the name is filled in once the row is in
  // the list.
  std::string name;  // "field 0", "media", "dictionary"
  std::string from;  // "ff2", "export list", ...
  std::optional<std::string> value;
};

// Prints one record for both show and find. The record number must already be known to be in
// range, as it is used in accessor calls without a test here. field8 is the text that find
// matched; show passes null, and the row is then left out.
void print_record(Session& session, std::int32_t record, const std::string* field8,
                  Format format) {
  const CoreApi& core = session.core();
  // Fields 0, 2, 4, 6 and 9 come from the accessors; the others, and the
  // media-kind flag, from the export list line of this record number, as a
  // host reads them.
  const ExportLine* line = session.export_line(record);
  // The index is a column of the export list, not a field number, and the two differ: field 1 is
  // in column 3, field 3 in 2, field 5 in 7, field 7 in 6 and field 10 in 11. Without a line for
  // this record the row stays, with no value.
  auto column = [&](std::size_t i) -> Shown {
    return {"", "export list", line ? std::optional<std::string>(line->columns[i]) : std::nullopt};
  };
  // A value from an accessor is always present, if perhaps empty. Only column rows and the
  // dictionary row can therefore lack a value, which the table form below relies on.
  auto accessor = [&](const char* from, std::string value) -> Shown {
    return {"", from, std::move(value)};
  };
  // The order is part of the meaning: the entry at index i must be field i, because the next loop
  // names the rows by their index. That is why accessors stand at 0, 2, 4 and 6 and export list
  // columns at 1, 3, 5 and 7.
  std::vector<Shown> rows = {
      accessor("ff2", session.field(core.ff2, record)),  column(3),
      accessor("ff33", session.field(core.ff33, record)), column(2),
      accessor("ff3", session.field(core.ff3, record)),  column(7),
      accessor("ff34", session.field(core.ff34, record)), column(6),
  };
  // Must run before more rows are added. Field 8 is optional, so from there on an index no longer
  // tells the field: in show's output, field 9 is the row at index 8.
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].name = "field " + std::to_string(i);
  if (field8 != nullptr) rows.push_back({"field 8", "ff37", *field8});
  rows.push_back({"field 9", "ff4", session.field(core.ff4, record)});
  // column returns a row without a name, so back() is named right after the push. A row added
  // between the two lines would take the name instead.
  rows.push_back(column(11));
  rows.back().name = "field 10";
  rows.push_back(column(10));
  rows.back().name = "media";
  rows.push_back({"dictionary", "ff36", session.dictionary_value(record)});

  // The json and tsv forms use names without spaces: "field 10" becomes "field_10".
  auto key = [](const std::string& name) {
    std::string k = name;
    std::replace(k.begin(), k.end(), ' ', '_');
    return k;
  };
  if (format == Format::json) {
    // The two objects carry the same keys, one with the values and the other with the sources, so
    // a reader can look up where a value came from by its name.
    Json fields = Json::object(), from = Json::object();
    for (const Shown& row : rows) {
      // The media-kind flag is a number (0 or 1); the fields are texts, digits or not.
      if (row.name == "media" && row.value && (*row.value == "0" || *row.value == "1"))
        fields[key(row.name)] = *row.value == "1" ? 1 : 0;
      else
        fields[key(row.name)] = json_text(row.value);
      from[key(row.name)] = row.from;
    }
    print_json(std::cout, {{"catalogue", show_path(session.catalogue())},
                           {"records", session.records()},
                           {"record", record},
                           {"fields", fields},
                           {"from", from}});
    return;
  }
  if (format == Format::tsv) {
    std::vector<std::vector<TsvValue>> cells;
    for (const Shown& row : rows) cells.push_back({key(row.name), row.from, row.value});
    print_tsv(std::cout, {"field", "from", "value"}, cells);
    return;
  }

  std::cout << "record " << record << " (of records 0 to " << session.records() - 1
            << ", in merged order)\n";
  TextTable table({{"field", TextTable::Align::left},
                   {"from", TextTable::Align::left},
                   {"value", TextTable::Align::left}});
  // A row without a value is either the dictionary row or one from the export list, so two texts
  // are enough to say what is missing. The table also explains a media flag of 1, which the other
  // forms give bare.
  for (const Shown& row : rows) {
    std::string text;
    if (!row.value)
      text = row.name == "dictionary" ? "- (no entry for field 2)" : "- (no export list line)";
    else if (row.name == "media" && *row.value == "1")
      text = "1 (field 8 ends in .mid or .mp3)";
    else
      text = printable(*row.value, 200);
    table.add_row({row.name, row.from, text});
  }
  table.print(std::cout);
}

// The number is parsed before the Session is made, so text that is not a number fails early. The
// range can be tested only afterwards, when the catalogue has been loaded and its record count is
// known.
int run_show(const Arguments& args) {
  const Format format = output_format(args);
  const std::int64_t record = parse_whole(args.positional.at(0), "RECORD");
  Session session(args);
  // Tested while the number is still 64 bits wide. Cast first, 4294967296 would become record 0
  // and pass.
  if (record < 0 || record >= session.records()) {
    fail("record " + std::to_string(record) + " is out of range: " +
         show_path(session.catalogue()) + " has records 0 to " +
         std::to_string(session.records() - 1));
  }
  print_record(session, static_cast<std::int32_t>(record), nullptr, format);
  return 0;
}

// Looks a record up by the whole of its field 8 and hands it to print_record, which also prints
// the text searched for, since a match means that field 8 equals it.
int run_find(const Arguments& args) {
  const Format format = output_format(args);
  const std::string& text = args.positional.at(0);
  // ff37 takes the length as a 32-bit number; this keeps the cast below from changing it. The test
  // comes before the Session so that nothing is loaded for a text that cannot be passed.
  if (text.size() > static_cast<std::size_t>(kMaxBuffer)) fail("the text is too long", kExitUsage);
  Session session(args);
  const std::int32_t record = session.core().ff37(
      reinterpret_cast<const unsigned char*>(text.data()), static_cast<std::int32_t>(text.size()));
  // A negative number from ff37 means that no record matched. This ends with status 1, unlike a
  // search without results, which returns 0.
  if (record < 0)
    fail("no record of " + show_path(session.catalogue()) + " has field 8 equal to " + in_quotes(text));
  print_record(session, record, &text, format);
  return 0;
}

// ---- check, sections ----------------------------------------------------------

std::string join_lengths(const std::vector<std::int64_t>& lengths) {
  // Writes {3, 5} as "3,5", the form that --sections reads back. Each number adds at least one
  // character, so an empty string marks the first number, which takes no comma. An empty list
  // gives an empty string.
  std::string out;
  for (std::int64_t n : lengths) out += (out.empty() ? "" : ",") + std::to_string(n);
  return out;
}

// Only 1 takes the first form: 0 gives "0 lines". A caller can put the verb into the words too, as
// "record finds" and "records find" below, so that it agrees with the number.
std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Checks the catalogue first, then the dictionary, then the key file, and prints nothing until all
// are done. The findings are gathered once, for all three output forms, and the total of problems
// decides the exit status whatever the form.
int run_check(const Arguments& args) {
  const Format format = output_format(args);
  const fs::path catalogue = args.positional.at(0);
  const std::optional<std::string> given = args.option("sections");
  // Left empty when --sections is absent, which is not the same as a list: without lengths the
  // report shows the sorted runs instead. The list is parsed before the file is read, so a wrong
  // one fails early.
  std::optional<std::vector<std::int64_t>> sections;
  if (given) sections = parse_sections(*given);
  const bool from_stdin = is_standard_stream(catalogue);

  // Every finding, in the order found, with its file.
  struct Reported {
    fs::path file;
    Finding finding;
  };
  std::vector<Reported> reported;
  // The sum of the findings' counts and not the number of findings, as one finding may stand for
  // several lines: counts of 1 and 4 make 5 problems.
  std::size_t problems = 0;
  std::ostringstream text;  // the table form's report
  // Each finding goes to two places, as a line of the table form's text and as a record for json
  // and tsv, so that no form can list more than another.
  auto report = [&](const fs::path& file, const std::vector<Finding>& findings) {
    for (const Finding& f : findings) {
      text << location(file, f.line) << ": " << f.message << "\n";
      reported.push_back({file, f});
      problems += f.count;
    }
  };

  CatalogueScan scan;
  {
    // The size is wanted for the progress line alone. When it cannot be told, the total is 0 and
    // the command goes on; a file that cannot be read is left to read_or_fail.
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(catalogue, ec);
    Progress progress("check", ec ? 0 : size, args.flag("quiet"));
    progress.step("reading");
    const std::string bytes = read_or_fail(catalogue);
    progress.step("scanning");
    scan = scan_catalogue(bytes, &progress);
  }
  // The pointer is null when no --sections was given. The findings are written before the summary
  // line for the same file, and the dictionary and key file below keep that order.
  report(catalogue, check_catalogue(scan, sections ? &*sections : nullptr));
  const std::vector<std::int64_t> runs = scan.sorted_runs();
  text << show_path(catalogue) << ": " << plural(scan.lines.size(), "line", "lines") << ", ";
  if (sections)
    text << "sections " << join_lengths(*sections);
  else if (runs.empty())
    text << "no sorted runs";
  else
    text << "sorted runs " << join_lengths(runs)
         << " (give the host's lengths with --sections to check them)";
  text << ", longest line " << plural(scan.longest_line, "byte", "bytes") << "\n";

  // Both stay null when there is nothing of the kind to check, so the json output has the same
  // keys on every run.
  Json dictionary_json = nullptr, key_json = nullptr;
  const std::optional<std::string> dict_option = args.option("dictionary");
  fs::path dictionary;
  // A dictionary named by the user is read without looking for it first, so a wrong name is
  // reported and not passed over. The default one is taken only if it is a regular file, and never
  // for standard input, which has no folder to look beside.
  if (dict_option) {
    dictionary = *dict_option;
  } else if (std::error_code ec;
             !from_stdin && fs::is_regular_file(beside(catalogue, "dictionary.txt"), ec)) {
    dictionary = beside(catalogue, "dictionary.txt");
  }
  if (!dictionary.empty()) {
    const std::string bytes = read_or_fail(dictionary);
    report(dictionary, check_dictionary(bytes));
    std::vector<std::string> keys = dictionary_keys(bytes);
    // The binary search below needs sorted keys, and the file may be out of order, which is one of
    // the faults looked for. Sorting this copy keeps the number of records with a value right even
    // then.
    std::sort(keys.begin(), keys.end());  // std::string orders bytes unsigned, like the library
    // Counts records and not keys: two records with the same key count twice, and a dictionary
    // entry that no record uses does not count.
    std::size_t found = 0;
    for (const CatalogueLine& line : scan.lines)
      found += std::binary_search(keys.begin(), keys.end(), std::string(line.key)) ? 1 : 0;
    text << show_path(dictionary) << ": " << plural(keys.size(), "entry", "entries") << "; "
         << found << " of " << plural(scan.lines.size(), "record finds", "records find")
         << " a value\n";
    dictionary_json = {{"file", show_path(dictionary)},
                       {"entries", keys.size()},
                       {"records_with_value", found}};
  }

  const fs::path key_file = beside(catalogue, kKeyFileName);
  if (from_stdin) {
    text << "standard input: no " << kKeyFileName << " or dictionary.txt beside it to check\n";
  } else if (std::error_code ec; fs::exists(key_file, ec)) {
    const std::string bytes = read_or_fail(key_file);
    // Kept in a variable because it is used twice: the line with the key's length is written only
    // when there are no findings. The json form gives the length in both cases.
    const std::vector<Finding> findings = check_key_file(bytes);
    report(key_file, findings);
    if (findings.empty())
      text << show_path(key_file) << ": a content key of " << key_line(bytes).size() << " bytes\n";
    key_json = {{"file", show_path(key_file)}, {"bytes", key_line(bytes).size()}};
  } else {
    // A catalogue without a key file is not a fault. This adds a remark to the table form, nothing
    // to the problems, and leaves the json value null.
    text << show_path(key_file)
         << ": none; the library's content key stays empty and unscrambling does nothing\n";
  }

  if (format == Format::json) {
    Json findings = Json::array();
    for (const Reported& r : reported)
      findings.push_back({{"file", show_path(r.file)},
                          {"line", r.finding.line == 0 ? Json(nullptr) : Json(r.finding.line)},
                          {"problems", r.finding.count},
                          {"message", r.finding.message}});
    print_json(std::cout,
               {{"catalogue",
                 {{"file", show_path(catalogue)},
                  {"lines", scan.lines.size()},
                  {"longest_line", scan.longest_line},
                  {"sections", sections ? Json(*sections) : Json(nullptr)},
                  {"sorted_runs", runs}}},
                {"dictionary", dictionary_json},
                {"content_key", key_json},
                {"findings", findings},
                {"problems", problems}});
  } else if (format == Format::tsv) {
    std::vector<std::vector<TsvValue>> cells;
    for (const Reported& r : reported)
      cells.push_back({show_path(r.file),
                       r.finding.line == 0 ? TsvValue() : std::to_string(r.finding.line),
                       std::to_string(r.finding.count), r.finding.message});
    print_tsv(std::cout, {"file", "line", "problems", "message"}, cells);
  } else {
    // The text gathered above is printed in one piece, followed by the total. The other two forms
    // do not use it.
    std::cout << text.str();
    if (problems == 0)
      std::cout << "no problems found\n";
    else
      std::cout << plural(problems, "problem", "problems") << " found\n";
  }
  // The status follows the problem count in every form, so a script can rely on it without reading
  // the output. A finding with a count of 0 would be listed without making the status 1.
  return problems == 0 ? 0 : kExitProblems;
}

// Finds the lengths to pass as --sections when they are not known. It uses the same scan and the
// same sorted_runs as check, so the two commands agree on a file.
int run_sections(const Arguments& args) {
  const Format format = output_format(args);
  const fs::path catalogue = args.positional.at(0);
  const CatalogueScan scan = scan_catalogue(read_or_fail(catalogue));
  // An empty file has no runs, and its list would print as a blank line that is of no use to
  // --sections, so it is an error here.
  if (scan.lines.empty()) fail(show_path(catalogue) + ": the file is empty");
  const std::vector<std::int64_t> runs = scan.sorted_runs();
  if (format == Format::json) {
    print_json(std::cout, {{"catalogue", show_path(catalogue)},
                           {"lines", scan.lines.size()},
                           {"sections", runs}});
  } else if (format == Format::tsv) {
    std::vector<std::vector<TsvValue>> cells;
    std::int64_t first = 1;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      cells.push_back({std::to_string(i + 1), std::to_string(first), std::to_string(runs[i])});
      first += runs[i];
    }
    print_tsv(std::cout, {"section", "first_line", "lines"}, cells);
  } else {
    // The bare list with nothing around it, so that a shell can put the output straight after
    // --sections.
    std::cout << join_lengths(runs) << "\n";
  }
  return 0;
}

// ---- scramble, unscramble -----------------------------------------------------

std::string key_or_fail(const fs::path& key_file) {
  // The key passes the same check_key_file that check uses, so a key that check reports is refused
  // here too, before the library is loaded. Only the first finding is told.
  const std::string bytes = read_or_fail(key_file);
  const std::vector<Finding> findings = check_key_file(bytes);
  if (!findings.empty()) fail(location(key_file, findings.front().line) + ": " + findings.front().message);
  // Returned as a string of its own, because the bytes of the file end with this function.
  return std::string(key_line(bytes));
}

// Reads a file into a buffer that the library may change in place. The size is tested here once,
// so the casts to 32-bit lengths in the callers keep their value; a file of exactly kMaxBuffer
// bytes still passes.
std::vector<unsigned char> buffer_or_fail(const fs::path& file) {
  const std::string bytes = read_or_fail(file);
  if (bytes.size() > static_cast<std::size_t>(kMaxBuffer))
    fail(show_path(file) + ": larger than the library's 2 GiB buffer limit");
  return {bytes.begin(), bytes.end()};
}

// A buffer's bytes for the library; never null, so that an empty buffer is
// an empty blob and not a missing one.
unsigned char* bytes_of(std::vector<unsigned char>& data) {
  // Static, so that the address is still good after the function returns. The callers pass a
  // length of 0 with it, so this byte is never part of the data.
  static unsigned char spare = 0;
  return data.empty() ? &spare : data.data();
}

// Whether the data goes to standard output: "-", or a name of the file that
// standard output already writes (/dev/stdout, say, or the file it was sent
// to), which is written as that stream is and never renamed over.
bool to_standard_output(const fs::path& output) {
  return is_standard_stream(output) || standard_output_is(output);
}

// A named output is written as fix writes its copies: under a temporary name
// beside it, renamed into place when whole, so that a failure leaves no half
// file. Standard output by any name, and a device or a FIFO named as the
// output (no file can be renamed over one, nor anything under /dev), are
// written to as streams.
void write_buffer(const fs::path& file, const std::vector<unsigned char>& bytes) {
  // A view of the caller's bytes and not a copy; it is used up before this function returns. An
  // empty buffer gives an empty view.
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (to_standard_output(file)) {
    write_or_fail("-", view);
    return;
  }
  // status follows symbolic links, so a link to a device counts as a device. The error code keeps
  // it from throwing: a name that does not exist yet has none of the types below and goes on to be
  // made as a new file.
  std::error_code ec;
  const fs::file_type type = fs::status(file, ec).type();
  if (type == fs::file_type::character || type == fs::file_type::block ||
      type == fs::file_type::fifo) {
    write_or_fail(file, view);
    return;
  }
  // The order matters: the bytes are written and the file closed before commit puts it in place. A
  // failure in write or close leaves by an exception, so commit is not reached and a file already
  // there stays as it was.
  ReplacementFile output(file);
  output.write(view);
  output.close();
  output.commit();
}

// Where a command's closing remark goes: standard error when its data goes to
// standard output.
std::ostream& remarks(const fs::path& output) {
  return to_standard_output(output) ? std::cerr : std::cout;
}

// Only a stream named as such is put in words. Another name for standard output, such as
// /dev/stdout, is shown as the path it is.
std::string output_name(const fs::path& output) {
  return is_standard_stream(output) ? "standard output" : show_path(output);
}

fs::path required_key_file(const Arguments& args) {
  const std::optional<std::string> key = args.option("key-file");
  // A missing key file is a fault of the command line, hence the usage status. The command's name
  // comes from the table, so scramble and unscramble share the message; args.command is not null
  // here, as both are run through it.
  if (!key) fail(std::string(args.command->name) + " needs --key-file K", kExitUsage);
  return *key;
}

int run_scramble(const Arguments& args) {
  const fs::path key_file = required_key_file(args);
  const std::string key = key_or_fail(key_file);
  // The whole input is in memory before the output is opened, so an input that cannot be read
  // leaves the output alone.
  std::vector<unsigned char> data = buffer_or_fail(args.positional.at(0));
  Library library(args);
  // ff15 is called before the other exports, as in the other commands here that call them through
  // a Library.
  library.api().ff15();
  // Scrambles in place: the buffer read from the input is the one written out, with its length
  // unchanged. The key goes in as bytes with a length, which needs no terminating zero.
  library.api().ff30(bytes_of(data), static_cast<std::int32_t>(data.size()),
                     reinterpret_cast<const unsigned char*>(key.data()),
                     static_cast<std::int32_t>(key.size()));
  write_buffer(args.positional.at(1), data);
  remarks(args.positional.at(1)) << "scrambled " << data.size() << " bytes into "
                                 << output_name(args.positional.at(1)) << "\n";
  return 0;
}

// ff31 takes no key, unlike ff30, so most of this function serves to get the key into the library.
// The order is fixed: write the key file, load a catalogue beside it with ff1, confirm the key
// with ff32, and only then unscramble.
int run_unscramble(const Arguments& args) {
  const fs::path key_file = required_key_file(args);
  const std::string key = key_or_fail(key_file);
  std::vector<unsigned char> data = buffer_or_fail(args.positional.at(0));
  Library library(args);
  const CoreApi& core = library.api();

  // The library takes its content key only at initialisation, from the key
  // file beside the catalogue: give it a one-record catalogue in a private
  // directory, with the key file beside it.
  TempDirectory temp({kKeyFileName, "catalogue.txt", "export-list.txt", "dictionary.txt"});
  if (temp.path().empty()) fail("no private temporary folder for the key: " + temp.error());
  // Only the key's own bytes are written, without the rest of the user's file and without a line
  // end. This lets the length from ff32 be compared directly with key.size().
  write_or_fail(temp.path() / kKeyFileName, key);
  // TABs alone make a record whose fields are all present and all empty, and the line feed ends
  // it. The contents do not matter, since this catalogue is loaded for the key beside it.
  write_or_fail(temp.path() / "catalogue.txt", std::string(kFieldsPerRecord, '\t') + "\n");
  // Kept as named variables so that the pointers passed to ff1 stay valid during the call.
  const PathBytes cat(temp.path() / "catalogue.txt"), exp(temp.path() / "export-list.txt"),
      dict(temp.path() / "dictionary.txt");
  // The length of the only section, matching the one line written above. ff1 takes the lengths by
  // address, so it needs a variable.
  std::int32_t one = 1;
  core.ff15();
  core.ff1(1, &one, 1, cat.data(), cat.size(), exp.data(), exp.size(), dict.data(), dict.size());
  const std::int32_t taken = core.ff32();
  core.ff11();
  // A wrong length shows that the key was not taken as given. Stopping here matters because ff31
  // returns nothing that is looked at: without the test, bytes unscrambled with no key or a wrong
  // one would be written as if they were right.
  if (taken != static_cast<std::int32_t>(key.size()))
    fail(show_path(key_file) + ": the library took no content key from it");
  core.ff31(bytes_of(data), static_cast<std::int32_t>(data.size()));
  write_buffer(args.positional.at(1), data);
  remarks(args.positional.at(1)) << "unscrambled " << data.size() << " bytes into "
                                 << output_name(args.positional.at(1)) << "\n";
  return 0;
}

// ---- blob ---------------------------------------------------------------------

// The current directory changed for the time of one library call, and
// changed back (the library opens the blob files by bare names).
class InDirectory {
 public:
  // The old directory is noted before the change, so there is always a way back from a change that
  // was made. If either step fails the directory is still the old one, and the destructor, which
  // does not run for an object that was never completed, is not needed.
  explicit InDirectory(const fs::path& dir) {
    std::error_code ec;
    back_ = fs::current_path(ec);
    if (ec) fail("the current directory cannot be told: " + ec.message());
    fs::current_path(dir, ec);
    if (ec) fail(show_path(dir) + ": cannot be made the current directory: " + ec.message());
  }
  // Destructors are noexcept by default, and a Failure thrown from one would end the program at
  // once. noexcept(false) lets it reach main like the others.
  ~InDirectory() noexcept(false) {
    std::error_code ec;
    fs::current_path(back_, ec);
    // Thrown only when no other exception is on its way. A second one leaving a destructor during
    // unwinding would call std::terminate, and the first message would be lost.
    if (ec && std::uncaught_exceptions() == 0)
      fail(show_path(back_) + ": cannot return to this directory: " + ec.message());
  }
  // A copy would change the directory back a second time, perhaps long after the first.
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  // current_path gives an absolute path, so it still names the old directory while another one is
  // current.
  fs::path back_;
};

// The blob that the blob file at `blob` holds, through the library's reader
// (ff57 or ff59). A reader writes as many bytes as its file holds, and has no
// capacity argument: it reads core-host's own copy, in a private temporary
// directory, of the bytes that the buffer is sized by, so that a file changed
// meanwhile cannot make it write past the buffer. `error` says why when the
// file cannot be read or the library reads another number of bytes.
bool read_blob(const CoreApi& core, bool a, const fs::path& blob, std::vector<unsigned char>& out,
               std::string& error) {
  std::string stored;
  // Trouble with the blob file itself returns false with a reason, so that put and get can each
  // word their own message. Trouble with the temporary folder is thrown as a Failure, since it
  // says nothing about the blob.
  if (!read_whole_file(blob, stored, error)) return false;
  if (stored.size() > static_cast<std::size_t>(kMaxBuffer)) {
    error = "too large";
    return false;
  }
  // The copy must carry the library's own name for the file: the readers take no path and open
  // that name in the current directory.
  const char* name = a ? kBlobAName : kBlobBName;
  TempDirectory temp({name});
  if (temp.path().empty()) fail("no private temporary folder for the blob file: " + temp.error());
  write_or_fail(temp.path() / name, stored);
  // One byte more than the file holds, so that an empty blob still gives the reader a real
  // address. The resize below takes it off again.
  std::vector<unsigned char> data(stored.size() + 1);
  // Stays -1 if the reader sets no length, which the test below then treats as a failure. A start
  // value of 0 would look like success for an empty blob.
  std::int32_t len = -1;
  {
    // Lives for the inner block alone, so the old directory is back as soon as the reader returns
    // and before the temporary one is given up.
    const InDirectory in(temp.path());
    if (a)
      core.ff57(data.data(), &len);
    else
      core.ff59(data.data(), &len);
  }
  // The sign is tested first, since a negative length cast to size_t would become a huge number. A
  // length below the file's size fails too: a blob read in part is not accepted.
  if (len < 0 || static_cast<std::size_t>(len) != stored.size()) {
    error = "the library read " + std::to_string(len) + " of its " +
            std::to_string(stored.size()) + " bytes";
    return false;
  }
  // Takes off the spare byte. The caller's buffer is replaced only here, after all tests, so a
  // return of false leaves it as it was.
  data.resize(stored.size());
  out = std::move(data);
  return true;
}

// Why the blob file at `blob` does not hold what the library's writer was
// given: the writers report nothing, so core-host looks.
std::string not_stored(const fs::path& blob) {
  std::error_code ec;
  // Looks at the name itself without following a link. A link that leads nowhere is therefore not
  // reported as a file that was never made; it falls to the next test, which does follow it.
  const fs::file_status status = fs::symlink_status(blob, ec);
  if (status.type() == fs::file_type::not_found)
    return "no file was made (is the directory writable?)";
  if (!fs::is_regular_file(fs::status(blob, ec))) return "it is not a regular file";
#ifndef _WIN32
  // Opened without cutting and closed at once: the file stays as it is.
  const int fd = ::open(blob.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::string("it cannot be written: ") + std::strerror(errno);
  ::close(fd);
#endif
  // The last reason left: the file exists, is a regular one and, where the test above is compiled
  // in, can be opened for writing.
  return "it holds other bytes than the blob written (is the disk full?)";
}

// put checks the blob file, reads FILE, has the library write and then reads the result back; get
// checks, reads and writes FILE. Both words are tested first, so a mistyped command touches no
// file and loads no library.
int run_blob(const Arguments& args) {
  const std::string& action = args.positional.at(0);
  const std::string& which = args.positional.at(1);
  const fs::path file = args.positional.at(2);
  if (action != "put" && action != "get") fail("blob takes put or get, not '" + action + "'", kExitUsage);
  if (which != "a" && which != "b") fail("blob files are a and b, not '" + which + "'", kExitUsage);
  const bool a = which == "a";
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  // The place where the library will look, as it opens the bare name in the current directory. The
  // full path is used for the tests and shown in the messages.
  const fs::path blob = here / (a ? kBlobAName : kBlobBName);

  if (action == "put") {
    // Looked at before the library is called: its writers report nothing,
    // and only a regular file (or a new one) is a blob file.
    const fs::file_type type = fs::status(blob, ec).type();
    if (type != fs::file_type::not_found && type != fs::file_type::regular)
      fail(show_path(blob) + ": " +
           (type == fs::file_type::fifo        ? "is a FIFO"
            : type == fs::file_type::directory ? "is a directory"
            : type == fs::file_type::character || type == fs::file_type::block
                ? "is a device"
                : "is not a regular file") +
           ", so not blob file " + which + "; nothing stored");
    // Read after the test of the blob file, so that a refused put does not first read a large
    // input or wait on standard input.
    std::vector<unsigned char> data = buffer_or_fail(file);
    // After the call, data holds scrambled bytes, while read_blob gives back plain ones. Comparing
    // the two would report every real store as failed, so the input is kept aside.
    const std::vector<unsigned char> given = data;  // the writer scrambles its buffer in place
    Library library(args);
    library.api().ff15();
    if (a)
      library.api().ff56(bytes_of(data), static_cast<std::int32_t>(data.size()));
    else
      library.api().ff58(bytes_of(data), static_cast<std::int32_t>(data.size()));
    // The writers report nothing: what landed is read back and compared.
    std::vector<unsigned char> landed;
    std::string error;
    // A blob that cannot be read back and one that reads back different are the same failure here,
    // and not_stored looks for the cause of both. landed is compared only after a successful read.
    if (!read_blob(library.api(), a, blob, landed, error) || landed != given)
      fail(show_path(blob) + ": blob file " + which + " not stored: " + not_stored(blob));
    std::cout << "stored " << data.size() << " bytes of " << show_path(file) << " as blob file "
              << which << " (" << show_path(blob) << ")\n";
    return 0;
  }

  // Tested before the library is loaded. A missing file and one of the wrong kind get separate
  // messages, because the first often means that the command was run in the wrong directory.
  if (!fs::exists(blob, ec)) fail(show_path(blob) + ": no blob file " + which + " in this directory");
  if (!fs::is_regular_file(blob, ec))
    fail(show_path(blob) + ": not a regular file, so not blob file " + which);
  // The plain blob written over the blob file (or appended to it, through a
  // standard output that is that file) would lose it.
  if (is_standard_stream(file) ? standard_output_is(blob)
                               : fs::exists(file, ec) && fs::equivalent(file, blob, ec))
    fail("blob get never writes over blob file " + which + ": " + output_name(file) +
             " is that file; name another output",
         kExitUsage);
  Library library(args);
  library.api().ff15();
  std::vector<unsigned char> data;
  std::string error;
  // The blob is complete in memory before FILE is opened, so a blob that cannot be read leaves an
  // existing FILE unchanged.
  if (!read_blob(library.api(), a, blob, data, error)) fail(show_path(blob) + ": " + error);
  write_buffer(file, data);
  remarks(file) << "wrote blob file " << which << " (" << data.size() << " bytes) to "
                << output_name(file) << "\n";
  return 0;
}

// ---- info ---------------------------------------------------------------------

int run_info(const Arguments& args) {
  // Loads the library before printing anything, so a library that fails to load gives an error and
  // no half report. Nothing here needs a catalogue.
  const Format format = output_format(args);
  Library library(args);
  library.api().ff15();
  const std::int32_t ident = library.api().ff50();
  // find_sample fills this with the places it tried, which the table form prints when there is no
  // sample. A missing sample is information and not a failure: the status stays 0.
  std::string looked;
  const std::optional<Located> sample = find_sample(args.executable, looked);
  // A reference into library, which lives to the end of the function.
  const Located& loaded = library.loaded();

  if (format == Format::json) {
    print_json(std::cout,
               {{"version", kProjectVersion},
                {"library", {{"file", show_path(loaded.path)}, {"via", loaded.how}}},
                {"exports", export_count()},
                {"ident", ident},
                {"sample", sample ? Json{{"file", show_path(sample->path)}, {"via", sample->how}}
                                  : Json(nullptr)}});
    return 0;
  }
  if (format == Format::tsv) {
    print_tsv(std::cout, {"item", "value", "via"},
              {{"version", kProjectVersion, "core-host"},
               {"library", show_path(loaded.path), loaded.how},
               {"exports", std::to_string(export_count()), "all resolved"},
               {"ident", std::to_string(ident), "ff50"},
               {"sample", sample ? TsvValue(show_path(sample->path)) : TsvValue(),
                sample ? TsvValue(sample->how) : TsvValue()}});
    return 0;
  }
  std::cout << "version    " << kProjectVersion << " (core-host)\n"
            << "library    " << show_path(loaded.path) << "\n"
            << "  via      " << loaded.how << "\n"
            << "exports    all " << export_count() << " resolved\n"
            << "ident      " << ident << " (ff50)\n";
  if (sample) {
    std::cout << "sample     " << show_path(sample->path) << "\n"
              << "  via      " << sample->how << "\n";
  } else {
    std::cout << "sample     none found:" << looked << "\n";
  }
  return 0;
}

// --version: core-host's version, then the library it loads (as info finds
// it, or --lib); in the table form the version stands even when the library
// then fails to load.
int run_version(const Arguments& args) {
  const Format format = output_format(args);
  // Flushed so that the line is out before the library is loaded, which may fail. json and tsv
  // wait until the library is there, as each must come out whole.
  if (format == Format::table) std::cout << "core-host " << kProjectVersion << "\n" << std::flush;
  Library library(args);
  const Located& loaded = library.loaded();
  if (format == Format::json) {
    print_json(std::cout, {{"version", kProjectVersion},
                           {"library", {{"file", show_path(loaded.path)}, {"via", loaded.how}}}});
  } else if (format == Format::tsv) {
    print_tsv(std::cout, {"item", "value", "via"},
              {{"version", kProjectVersion, "core-host"},
               {"library", show_path(loaded.path), loaded.how}});
  } else {
    std::cout << "library   " << show_path(loaded.path) << "\n"
              << "  via     " << loaded.how << "\n";
  }
  return 0;
}

// ---- The command table --------------------------------------------------------

const char* const kLibOption =
    "  --lib PATH         the library to load (default: the one installed or built\n"
    "                     with core-host, found from its own place; see info); a\n"
    "                     bare name goes to the system's loader, ./NAME is the file\n";

// The options shared by search, show and find. The first piece has to be a std::string, because +
// cannot join two plain character pointers.
const std::string kCatalogueOptions =
    std::string("  --catalogue FILE   the catalogue (default: the bundled sample; - reads it\n"
                "                     from standard input)\n"
                "  --dictionary FILE  its dictionary (default: dictionary.txt beside it, if any)\n"
                "  --sections a,b,... the section lengths (default: the file's sorted runs)\n") +
    kLibOption + kFormatHelp +
    "The catalogue's content key is content.key beside it. The library reads\n"
    "core-host's copies of the catalogue, the dictionary and the key, made in a\n"
    "private temporary directory from the bytes core-host sized its buffers by,\n"
    "and writes the export list there.\n";

// Describes what write_buffer does for scramble, unscramble and blob; a change there has to be
// told here.
const char* const kOutputNote =
    "A named output file is written under a temporary name beside it and renamed\n"
    "into place when whole: a failure leaves no half file.\n";

// Used in the help of check and fix, the two commands whose table rows list the flag quiet.
const char* const kQuietOption =
    "  -q, --quiet        no progress line (shown on standard error, when it is a\n"
    "                     terminal, for files over 100 MB)\n";

// Names the source of the rows that print_record prints, so the accessors and columns chosen there
// and this text must change together.
const char* const kRecordHelp =
    "Fields 0, 2, 4, 6 and 9 and the dictionary value come from the library's\n"
    "accessors (ff2, ff33, ff3, ff34, ff4; ff36), fields 1, 3, 5, 7 and 10 and the\n"
    "media-kind flag from the line of the export list (written by ff1) whose first\n"
    "column is the record number, as a host reads them; the column 'from' names\n"
    "the source. Record numbers count in the merged order of the sections, which\n"
    "is not the file's order: check's line numbers count lines of the file.\n";

}  // namespace

// The table holds c_str() pointers into the help texts, so these must be static, must stand before
// the table and must not change afterwards. All are built on the first call, and later calls
// return the same table.
const std::vector<Command>& commands() {
  static const std::string search_help =
      std::string(
          "Loads the catalogue and searches it (ff10) for PATTERN: ranked records whose\n"
          "field 2 equals PATTERN, then field 3 equals it, field 3 starts with it,\n"
          "field 2 starts with it, and last those with it anywhere in field 7, 6, 3 or\n"
          "2 (a one-byte PATTERN: the records whose field 2 starts with it). Only these\n"
          "fields are matched, exactly, byte for byte: upper and lower case differ, and\n"
          "the sample's search fields are lower-case forms of the titles shown. When a\n"
          "PATTERN with upper-case letters finds nothing, the lower-case one is\n"
          "suggested; PATTERN is never changed. Prints rank, record number, fields 0,\n"
          "4 and 9 and the dictionary value, the number of results and the time the\n"
          "search took. An empty PATTERN lists every record.\n"
          "  --filter F         keep only records whose field 10 equals F\n"
          "  --limit N          show the first N results (default 20; 0 shows all)\n") +
      kCatalogueOptions;
  static const std::string show_help =
      std::string("Prints the fields of record RECORD (0 to the record count - 1), its\n"
                  "media-kind flag and its dictionary value.\n") +
      kRecordHelp + kCatalogueOptions;
  static const std::string find_help =
      std::string("Finds the first record whose field 8 (a file name) equals TEXT exactly\n"
                  "(ff37) and prints it as show does, with field 8.\n") +
      kRecordHelp + kCatalogueOptions;
  static const std::string check_help =
      std::string(
          "Checks what the library relies on and never checks itself, and reports each\n"
          "fault with its file and line (lines counted in the file's order):\n"
          "  - lines with fewer than eleven TAB-terminated fields, zero bytes, a last\n"
          "    line without a line end;\n"
          "  - with --sections: lengths that do not add up to the line count, and a\n"
          "    section not sorted by field 2 in byte-wise order;\n"
          "  - the dictionary (--dictionary FILE, default dictionary.txt beside the\n"
          "    catalogue): lines out of byte-wise order, duplicated keys, lines\n"
          "    without ';', zero bytes (they end a key or a value early);\n"
          "  - content.key beside the catalogue: a key outside " + key_length_range() + " bytes.\n"
          "CATALOGUE - reads standard input (with no dictionary or key beside it).\n"
          "tsv lists the findings, one a line with the problems it stands for; json\n"
          "gives them with the counts of the table's closing lines.\n"
          "Exits with 1 when anything is wrong; 'core-host fix' repairs the catalogue\n"
          "and the dictionary. Loads no library.\n") +
      kQuietOption + kFormatHelp;
  static const std::string fix_help =
      std::string(
          "Writes a repaired copy of CATALOGUE to FILE that check accepts, and reports\n"
          "each change with the lines it touched:\n"
          "  - zero bytes and CR bytes removed (CR LF line ends become LF);\n"
          "  - every line given the TABs of the eleven fields it needs, at its end, its\n"
          "    bytes kept (a line with more fields keeps them: the library never reads\n"
          "    past field 10); where a TAB was missing between two fields, the fields\n"
          "    after it have moved one place, so the report names these lines to look\n"
          "    at; a line left empty holds no record and is dropped;\n"
          "  - the last line ended with LF;\n"
          "  - with --sections a,b,... (lengths as for check), each section sorted by\n"
          "    field 2 in byte-wise order, stably: lines with equal keys keep their\n"
          "    order. Lengths that add up to fewer lines get one more section for the\n"
          "    rest; more, are cut to the lines there are. Without it, the sections are\n"
          "    the file's sorted runs, as check and search take them, and no line\n"
          "    moves. The new lengths are printed: pass them to the library.\n"
          "With --dictionary D, also writes a repaired copy of D: zero bytes removed,\n"
          "lines without ';' (empty ones too) dropped, the entries sorted by key in\n"
          "byte-wise order, and of entries with one key only the one a lookup in D\n"
          "finds (the first in the file when the lookup finds none of them) kept.\n"
          "Nothing but what the report lists is dropped, and no input is written over:\n"
          "fix refuses an output that is one of its inputs (by another path, a hard\n"
          "link, a symbolic link or standard input too). It replaces only the files\n"
          "the command line names: when D's default copy, dictionary.txt beside FILE,\n"
          "exists, fix stops before writing anything; --dictionary-output names it.\n"
          "Each copy is written under a temporary name beside its place and renamed\n"
          "when whole, so a failure or a stopping signal (Ctrl-C, a kill, a file size\n"
          "limit) leaves no half file. A copy keeps the mode of the file it replaces.\n"
          "An output already there must be a regular file or a symbolic link to one: a\n"
          "device, a FIFO, a folder or a link to no file is refused before anything is\n"
          "read. Both copies are looked at before either is renamed into place.\n"
          "Renaming puts a new file in place: another hard link to the old file keeps\n"
          "the old content, and a symbolic link named as the output is itself replaced\n"
          "by the new file (the file it pointed to keeps its old content).\n"
          "content.key is not copied: put it beside FILE where the host needs its key.\n"
          "CATALOGUE or D - reads standard input; FILE and PATH are files, never - nor\n"
          "standard output by another name (/dev/stdout),\n"
          "since each copy is renamed into place. Loads no library.\n"
          "  -o, --output FILE  the repaired catalogue (required)\n"
          "  --dictionary-output PATH\n"
          "                     the repaired dictionary (default: dictionary.txt beside\n"
          "                     FILE, where check and search look for it, while no\n"
          "                     file is there)\n") +
      kQuietOption;
  static const std::string sections_help =
      std::string(
          "Prints the lengths of the file's maximal runs of lines sorted by field 2,\n"
          "comma-separated, ready for --sections (tsv: a line per section with its\n"
          "first line and length). CATALOGUE - reads standard input. Loads no library.\n") +
      kFormatHelp;
  // The range of key lengths comes from key_length_range(), here and in check's help, so the two
  // texts cannot give different limits.
  static const std::string scramble_help =
      std::string("Scrambles the bytes of IN with the key in K (its first line, ") + key_length_range() +
      " bytes)\n"
      "through ff30 and writes them to OUT. IN or OUT - is standard input or\n"
      "output.\n" +
      kOutputNote + kLibOption;
  static const std::string unscramble_help =
      std::string(
          "Unscrambles IN with the key in K (ff31) and writes OUT (- for standard input\n"
          "or output). The library takes its content key only when it loads a\n"
          "catalogue, from content.key beside it, so core-host copies K as content.key\n"
          "beside a one-record catalogue in a private temporary directory and loads\n"
          "that first.\n") +
      kOutputNote + kLibOption;
  static const std::string blob_help =
      std::string(
          "put: stores the bytes of FILE as blob file a (ff56) or b (ff58), then reads\n"
          "the file back (ff57, ff59) and fails when it does not hold them (the\n"
          "library's writers report nothing). get: reads blob file a (ff57) or b (ff59)\n"
          "into FILE; the library reads a private copy of the blob file, so that a\n"
          "file changed meanwhile cannot outgrow the buffer. FILE - is standard input\n"
          "or output. The blob files are in the current directory, under the names\n"
          "the library was built with.\n") +
      kOutputNote + kLibOption;
  static const std::string info_help =
      std::string(
          "Loads the library, resolves every export and prints core-host's version,\n"
          "which library file was loaded and why that one, the identification number\n"
          "(ff50), and where the bundled sample is and why. Without --lib, core-host\n"
          "looks from its own executable: first for an installed tree's library, then\n"
          "(while it stands in its build tree) for the build tree's, and last asks the\n"
          "system's loader for the library by name.\n") +
      kLibOption + kFormatHelp;
  // The run functions read their arguments with positional.at(), up to the number each row allows;
  // in each row the least and the most are the same, so none is optional. A shared option works
  // only where it is listed: check, fix and sections leave out lib because they load no library.
  static const std::vector<Command> table = {
      {"search", "search PATTERN [--filter F] [--limit N]", search_help.c_str(), 1, 1,
       {"filter", "limit", "catalogue", "dictionary", "sections", "lib", "format"}, run_search},
      {"show", "show RECORD", show_help.c_str(), 1, 1,
       {"catalogue", "dictionary", "sections", "lib", "format"}, run_show},
      {"find", "find FIELD8-TEXT", find_help.c_str(), 1, 1,
       {"catalogue", "dictionary", "sections", "lib", "format"}, run_find},
      {"check", "check CATALOGUE [--sections a,b,...] [--dictionary FILE] [-q]",
       check_help.c_str(), 1, 1, {"sections", "dictionary", "format"}, run_check, {"quiet"}},
      {"fix", "fix CATALOGUE -o FILE [--sections a,b,...] [--dictionary D] [-q]",
       fix_help.c_str(), 1, 1, {"output", "sections", "dictionary", "dictionary-output"}, run_fix,
       {"quiet"}},
      {"sections", "sections CATALOGUE", sections_help.c_str(), 1, 1, {"format"}, run_sections},
      {"scramble", "scramble --key-file K IN OUT", scramble_help.c_str(), 2, 2,
       {"key-file", "lib"}, run_scramble},
      {"unscramble", "unscramble --key-file K IN OUT", unscramble_help.c_str(), 2, 2,
       {"key-file", "lib"}, run_unscramble},
      {"blob", "blob put|get a|b FILE", blob_help.c_str(), 3, 3, {"lib"}, run_blob},
      {"info", "info", info_help.c_str(), 0, 0, {"lib", "format"}, run_info},
  };
  return table;
}

}  // namespace host

namespace {

// Standard output as written: a failed write (a full disk, a closed pipe) is
// a failure of the command, never a silent exit 0.
bool output_written() {
  // Cleared first, so that an error number left by some earlier call is not given as the reason
  // for a failed write.
  errno = 0;
  std::cout.flush();
  // std::cout remembers a write that failed earlier, so its state tells about the whole output and
  // not just the last flush. The C stream is flushed after it, since bytes may still wait there.
  return static_cast<bool>(std::cout) && std::fflush(stdout) == 0;
}

int output_failed() {
  // Saved before anything is printed, because writing the message may change errno. It is 0 when
  // the write failed before output_written cleared it, and the message then says just "write
  // error".
  const int why = errno;
  std::cerr << "core-host: cannot write the output: "
            << (why != 0 ? std::strerror(why) : "write error") << "\n";
  return host::kExitProblems;
}

}  // namespace

// Runs one command and turns its result into the exit status. A Failure or any standard exception
// ends here, so commands can stop from any depth, with their destructors run on the way out.
int main(int argc, char** argv) {
  // Comes first because it must be in force before anything is printed, the help that parse prints
  // included.
  host::use_lf_line_ends();
  int status = host::kExitProblems;
  try {
    const host::Arguments args = host::parse(argc, argv);
    // No command means --version, which has no row in the table and so no run function to call.
    status = args.command == nullptr ? host::run_version(args) : args.command->run(args);
  } catch (const host::Failure& failure) {
    // What was already printed is flushed before the message, so the two appear in order. A failed
    // flush takes over: a usage error that would give 2 gives 1 when standard output cannot be
    // written.
    if (!output_written()) return output_failed();
    // After --help the message is empty: nothing is printed, and the exit code carried by the
    // Failure still counts.
    if (!failure.message.empty()) std::cerr << "core-host: " << failure.message << "\n";
    return failure.exit_code;
  } catch (const std::exception& e) {
    // Exceptions that are not a Failure, such as std::bad_alloc for a very large file. They get
    // the same check of the output and the general status 1.
    if (!output_written()) return output_failed();
    std::cerr << "core-host: " << e.what() << "\n";
    return host::kExitProblems;
  }
  // A command that finished may still have output waiting in a buffer. If it cannot be written,
  // the status is 1 even though the command returned 0.
  if (!output_written()) return output_failed();
  return status;
}
