#include "fix_command.h"

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "catalogue_fix.h"
#include "host_files.h"
#include "progress.h"
#include "replacement_file.h"
#include "session.h"

namespace fs = std::filesystem;

namespace host {
namespace {

// Whether `a` and `b` name one file: the same device and file number when
// both exist (so a hard link or another path to the input is caught), the
// same path once resolved when one does not exist yet.
bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
  const fs::path ra = fs::weakly_canonical(a, ec);
  if (ec) return a == b;
  const fs::path rb = fs::weakly_canonical(b, ec);
  return ec ? a == b : ra == rb;
}

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "line 4", "lines 2, 5, 9", "lines 2, 5, ... and 12 more".
std::string line_names(const LineList& list) {
  std::string out = list.count == 1 ? "line " : "lines ";
  for (std::size_t i = 0; i < list.first.size(); ++i)
    out += (i == 0 ? "" : ", ") + std::to_string(list.first[i]);
  if (list.count > list.first.size())
    out += ", ... and " + std::to_string(list.count - list.first.size()) + " more";
  return out;
}

// " (line 4)", " (lines 2, 5, 9)", ...
std::string which_lines(const LineList& list) { return " (" + line_names(list) + ")"; }

std::string join(const std::vector<std::int64_t>& lengths) {
  std::string out;
  for (std::int64_t n : lengths) out += (out.empty() ? "" : ",") + std::to_string(n);
  return out;
}

void report(const fs::path& input, const CatalogueFix& fix, const fs::path& output,
            bool sectioned) {
  std::cout << show_path(input) << ": " << plural(fix.lines_read, "line", "lines") << " read\n";
  std::vector<std::string> done;
  if (fix.padded_lines.count > 0)
    done.push_back(plural(fix.padded_lines.count, "line", "lines") +
                   " given the TABs their eleven fields need, at the end" +
                   which_lines(fix.padded_lines));
  if (fix.zero_bytes > 0)
    done.push_back(plural(fix.zero_bytes, "zero byte", "zero bytes") + " removed" +
                   which_lines(fix.zero_lines));
  if (fix.lone_crs > 0)
    done.push_back(plural(fix.lone_crs, "lone CR byte", "lone CR bytes") +
                   " removed (a CR alone ends no line: lines that ended in one have joined "
                   "the next)");
  if (fix.crlf_pairs > 0)
    done.push_back(plural(fix.crlf_pairs, "CR LF line end", "CR LF line ends") + " written as LF");
  if (fix.dropped_lines.count > 0)
    done.push_back(plural(fix.dropped_lines.count, "empty line", "empty lines") +
                   " dropped: no record" + which_lines(fix.dropped_lines));
  if (fix.last_line_ended) done.push_back("the last line given its line end");
  if (!fix.sections_note.empty()) done.push_back(fix.sections_note);
  if (fix.out_of_order > 0)
    done.push_back(plural(fix.out_of_order, "place", "places") +
                   " out of order: each section sorted by field 2");
  if (done.empty()) done.emplace_back("nothing to repair");
  for (const std::string& line : done) std::cout << "  " << line << "\n";
  if (fix.wide_lines > 0)
    std::cout << "  " << plural(fix.wide_lines, "line has", "lines have")
              << " more than eleven fields, kept (the library never reads past field 10)\n";
  // Where a line lacked a TAB is not known: one missing between two fields
  // moved every field after it one place down, and padding at the end does
  // not move them back.
  if (fix.padded_lines.count > 0)
    std::cout << "  look at " << line_names(fix.padded_lines) << " of " << show_path(input)
              << ": " << (fix.padded_lines.count == 1 ? "its" : "their")
              << " fields may have moved.\n"
                 "  The TABs a line lacked were added at its end; where one was missing between\n"
                 "  two fields, those two ran together and each field after them now stands one\n"
                 "  place lower (field 5 read as field 4)\n";
  std::cout << show_path(output) << ": " << plural(fix.lines_written(), "record", "records")
            << " written, sections " << join(fix.sections)
            << (sectioned ? " (the lengths for the host and --sections)\n"
                          : " (the file's sorted runs: the lengths for the host and --sections)\n");
}

void report(const fs::path& input, const DictionaryFix& fix, const fs::path& output) {
  std::cout << show_path(input) << ": " << plural(fix.lines_read, "entry", "entries") << " read\n";
  std::vector<std::string> done;
  if (fix.zero_bytes > 0)
    done.push_back(plural(fix.zero_bytes, "zero byte", "zero bytes") + " removed" +
                   which_lines(fix.zero_lines));
  if (fix.no_value_lines.count > 0)
    done.push_back(plural(fix.no_value_lines.count, "line", "lines") + " without ';' dropped" +
                   which_lines(fix.no_value_lines));
  if (fix.duplicate_lines.count > 0)
    done.push_back(plural(fix.duplicate_lines.count, "duplicate key", "duplicate keys") +
                   " dropped" + which_lines(fix.duplicate_lines) +
                   "; of each key the entry a lookup found is kept");
  if (fix.crlf_pairs > 0)
    done.push_back(plural(fix.crlf_pairs, "CR LF line end", "CR LF line ends") + " written as LF");
  if (fix.out_of_order > 0)
    done.push_back(plural(fix.out_of_order, "place", "places") + " out of order: sorted by key");
  if (done.empty()) done.emplace_back("nothing to repair");
  for (const std::string& line : done) std::cout << "  " << line << "\n";
  std::cout << show_path(output) << ": " << plural(fix.lines_written, "entry", "entries")
            << " written\n";
}

std::uint64_t size_or_zero(const fs::path& file) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

}  // namespace

int run_fix(const Arguments& args) {
  const fs::path catalogue = args.positional.at(0);
  const std::optional<std::string> output_option = args.option("output");
  if (!output_option)
    fail("fix needs -o FILE: it writes the repaired copy there and never over its input",
         kExitUsage);
  // A copy renamed into place when whole cannot go to a stream (an empty
  // name the command line refused already).
  const std::string o = args.as_typed("output");
  if (*output_option == "-")
    fail("fix writes files only: " + o + " - (standard output) is not one", kExitUsage);
  const fs::path output = *output_option;
  // Nor to standard output by another name (/dev/stdout, or the file it was
  // sent to): that file would be renamed over, and the report mixed into it.
  if (standard_output_is(output))
    fail("fix writes files only: " + o + " " + show_path(output) + " is standard output",
         kExitUsage);
  const std::optional<std::string> dictionary_option = args.option("dictionary");
  const fs::path dictionary = dictionary_option.value_or("");
  const fs::path dictionary_output =
      dictionary.empty() ? fs::path()
                         : fs::path(args.option("dictionary-output")
                                        .value_or(beside(output, "dictionary.txt").string()));
  if (!dictionary_option && args.option("dictionary-output"))
    fail("--dictionary-output goes with --dictionary FILE", kExitUsage);
  if (dictionary_output == "-")
    fail("fix writes files only: --dictionary-output - (standard output) is not one", kExitUsage);
  if (!dictionary_output.empty() && standard_output_is(dictionary_output))
    fail("fix writes files only: --dictionary-output " + show_path(dictionary_output) +
             " is standard output",
         kExitUsage);

  // Never over an input, nor both copies into one file.
  struct Clash {
    const fs::path* written;
    const fs::path* other;
    const char* option;  // the option that names `written`
  };
  std::vector<Clash> clashes = {{&output, &catalogue, o.c_str()}};
  if (!dictionary.empty()) {
    clashes.insert(clashes.end(), {{&output, &dictionary, o.c_str()},
                                   {&dictionary_output, &dictionary, "--dictionary-output"},
                                   {&dictionary_output, &catalogue, "--dictionary-output"}});
  }
  for (const Clash& clash : clashes) {
    // Standard input is compared by the file it reads, as a named input is.
    const bool clashes_with =
        is_standard_stream(*clash.other) ? standard_input_is(*clash.written)
                                         : same_file(*clash.written, *clash.other);
    if (clashes_with)
      fail("fix never writes over " + show_path(*clash.other) + ": " + show_path(*clash.written) +
               " is that file; name another with " + clash.option,
           kExitUsage);
  }
  if (!dictionary.empty() && same_file(dictionary_output, output))
    fail(o + " and --dictionary-output name one file, " + show_path(output) +
             "; the two copies need two files",
         kExitUsage);
  // Only a file that the command line names is ever replaced: the default
  // place of the repaired dictionary is taken only while it is free.
  const bool dictionary_output_named = args.option("dictionary-output").has_value();
  if (!dictionary.empty() && !dictionary_output_named) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(dictionary_output, ec)))
      fail("fix replaces only the files it is told to: " + show_path(dictionary_output) +
               " exists, and the repaired dictionary would go there; replace it with "
               "--dictionary-output " + show_path(dictionary_output) +
               ", or name another file with --dictionary-output",
           kExitUsage);
  }
  // A missing folder, or an output that is not a regular file (a device, a
  // FIFO), is reported before anything is read or written.
  require_output_place(output);
  if (!dictionary.empty()) require_output_place(dictionary_output);

  std::optional<std::vector<std::int64_t>> sections;
  if (const std::optional<std::string> given = args.option("sections"))
    sections = parse_sections(*given);
  const bool quiet = args.flag("quiet");

  // Everything repaired in memory first: a fault in the dictionary writes
  // neither file.
  Progress progress("fix", size_or_zero(catalogue), quiet);
  progress.step("reading");
  std::string bytes = read_or_fail(catalogue);
  if (bytes.size() > static_cast<std::size_t>(kMaxBuffer))
    fail(show_path(catalogue) + ": larger than the 2 GiB the library reads");
  progress.step("repairing");
  const CatalogueFix fix(std::move(bytes), sections ? &*sections : nullptr, &progress);
  if (fix.lines_written() == 0) fail(show_path(catalogue) + ": holds no record; nothing written");
  std::optional<DictionaryFix> dictionary_fix;
  if (!dictionary.empty()) {
    dictionary_fix.emplace(read_or_fail(dictionary));
    if (dictionary_fix->lines_written == 0)
      fail(show_path(dictionary) + ": holds no entry with a value; nothing written");
  }

  progress.step("writing");
  ReplacementFile catalogue_file(output);
  fix.write([&](std::string_view piece) { catalogue_file.write(piece); }, &progress);
  catalogue_file.close();
  std::optional<ReplacementFile> dictionary_file;
  if (dictionary_fix) {
    dictionary_file.emplace(dictionary_output, dictionary_output_named);
    dictionary_file->write(dictionary_fix->text);
    dictionary_file->close();
  }
  // Both copies are looked at before either is renamed: a dictionary that
  // cannot be put in place leaves the catalogue unwritten as well.
  catalogue_file.check_placeable();
  if (dictionary_file) dictionary_file->check_placeable();
  catalogue_file.commit();
  if (dictionary_file) {
    try {
      dictionary_file->commit();
    } catch (Failure& failure) {
      failure.message += "; the repaired catalogue was written to " + show_path(output);
      throw;
    }
  }
  progress.finish();

  report(catalogue, fix, output, sections.has_value());
  if (dictionary_fix) report(dictionary, *dictionary_fix, dictionary_output);
  return 0;
}

}  // namespace host
