#include "session.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <system_error>

#include "host_config.h"

namespace fs = std::filesystem;

namespace host {
namespace {

fs::path default_library(const fs::path& executable) {
  const fs::path dir = executable.parent_path();
  const fs::path candidates[] = {
      dir / kInstalledLibraryDir / kLibraryFileName,  // an installed tree
      dir / kLibraryFileName,                         // beside the executable
      fs::path(kBuildLibraryPath),                    // the build that made core-host
  };
  std::error_code ec;
  for (const fs::path& c : candidates)
    if (fs::is_regular_file(c, ec)) return c;
  std::string tried;
  for (const fs::path& c : candidates) tried += "\n  " + show_path(c);
  fail("no Core library found; tried:" + tried + "\ngive one with --lib PATH");
}

}  // namespace

std::string show_path(const fs::path& p) { return p.string(); }

fs::path sample_catalogue(const fs::path& executable) {
  const fs::path candidates[] = {
      executable.parent_path() / kInstalledExamplesDir / "catalogue.txt",
      fs::path(kSourceExamplesDir) / "catalogue.txt",
  };
  std::error_code ec;
  for (const fs::path& c : candidates)
    if (fs::is_regular_file(c, ec)) return c;
  fail("the bundled sample catalogue is missing (looked for " + show_path(candidates[0]) +
       " and " + show_path(candidates[1]) + "); give one with --catalogue FILE");
}

Library::Library(const Arguments& args) {
  const std::optional<std::string> lib = args.option("lib");
  path_ = lib ? fs::path(*lib) : default_library(args.executable);
  std::error_code ec;
  if (!fs::exists(path_, ec)) fail(show_path(path_) + ": no such library file");
  file_ = std::make_unique<SharedLibrary>(path_);
  if (!file_->is_open()) fail(show_path(path_) + ": cannot be loaded: " + file_->error());
  const std::vector<std::string> missing = resolve_exports(*file_, api_);
  if (!missing.empty()) {
    std::string names;
    for (const std::string& n : missing) names += (names.empty() ? "" : ", ") + n;
    fail(show_path(path_) + ": missing export" + (missing.size() > 1 ? "s " : " ") + names +
         " (" + std::to_string(missing.size()) + " of " + std::to_string(export_count()) +
         " not found); not a Core library of this version");
  }
}

std::string read_or_fail(const fs::path& path) {
  std::string bytes, error;
  if (!read_whole_file(path, bytes, error)) fail(show_path(path) + ": " + error);
  return bytes;
}

void write_or_fail(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) fail(show_path(path) + ": cannot be written");
}

std::string location(const fs::path& file, std::size_t line) {
  return line == 0 ? show_path(file) : show_path(file) + ":" + std::to_string(line);
}

fs::path beside(const fs::path& file, const char* name) {
  return file.has_parent_path() ? file.parent_path() / name : fs::path(name);
}

Session::Session(const Arguments& args) : library_(args) {
  const std::optional<std::string> catalogue = args.option("catalogue");
  catalogue_ = catalogue ? fs::path(*catalogue) : sample_catalogue(args.executable);
  scan_ = scan_catalogue(read_or_fail(catalogue_));
  const std::size_t lines = scan_.lines.size();
  if (lines == 0) fail(show_path(catalogue_) + ": the file is empty");
  if (lines > static_cast<std::size_t>(kMaxBuffer)) fail(show_path(catalogue_) + ": too many lines");

  const std::optional<std::string> given = args.option("sections");
  std::vector<std::int64_t> sections = given ? parse_sections(*given) : scan_.sorted_runs();
  warn_about(check_catalogue(scan_, &sections));

  const std::optional<std::string> dictionary = args.option("dictionary");
  if (dictionary) {
    dictionary_ = *dictionary;
    read_or_fail(dictionary_);  // a dictionary named but missing is an error
  } else if (std::error_code ec; fs::is_regular_file(beside(catalogue_, "dictionary.txt"), ec)) {
    dictionary_ = beside(catalogue_, "dictionary.txt");
  }
  if (!dictionary_.empty()) {
    const std::string text = collapse_crlf(read_or_fail(dictionary_));
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
      longest_value_ = std::max(longest_value_, end - begin);
    longest_value_ = std::max(longest_value_, text.size() - begin);
  }

  if (temp_.path().empty()) fail("cannot make a temporary directory for the export list");
  export_list_ = temp_.path() / "export-list.txt";

  // The library rewrites the section lengths into running sums: hand it a copy.
  std::vector<std::int32_t> lengths(sections.begin(), sections.end());
  const PathBytes cat(catalogue_), exp(export_list_), dict(dictionary_);
  const CoreApi& core = library_.api();
  core.ff15();
  core.ff1(static_cast<std::int32_t>(lines), lengths.data(),
           static_cast<std::int32_t>(lengths.size()), cat.data(), cat.size(), exp.data(),
           exp.size(), dict.data(), dict.size());
  records_ = core.ff9();
  if (records_ != static_cast<std::int32_t>(lines)) {
    fail("the library loaded " + std::to_string(records_) + " of the " +
         std::to_string(lines) + " records of " + show_path(catalogue_));
  }
  // No field is longer than the longest line: room for any field.
  field_.resize(scan_.longest_line + 1);
  value_.resize(longest_value_ + 1);
}

Session::~Session() {
  if (records_ > 0) library_.api().ff11();
}

std::optional<std::string> Session::dictionary_value(std::int32_t record) {
  std::int32_t len = 0;
  const std::int32_t n = core().ff36(record, value_.data(), &len);
  if (n < 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(value_.data()), static_cast<std::size_t>(n));
}

const ExportLine* Session::export_line(std::int32_t record) {
  if (!export_read_) read_export_list();
  if (record < 0 || static_cast<std::size_t>(record) >= export_lines_.size()) return nullptr;
  return &export_lines_[static_cast<std::size_t>(record)];
}

void Session::warn_about(const std::vector<Finding>& findings) {
  if (findings.empty()) return;
  constexpr std::size_t kShown = 3;
  for (std::size_t i = 0; i < findings.size() && i < kShown; ++i)
    std::cerr << "core-host: warning: " << location(catalogue_, findings[i].line) << ": "
              << findings[i].message << "\n";
  std::size_t count = 0;
  for (const Finding& f : findings) count += f.count;
  std::cerr << "core-host: warning: 'core-host check " << show_path(catalogue_) << "' lists "
            << (count > kShown ? "all " : "") << count << " problem" << (count == 1 ? "" : "s")
            << "\n";
}

void Session::read_export_list() {
  export_read_ = true;
  std::string text, error;
  if (!read_whole_file(export_list_, text, error)) return;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // Windows line ends
    if (!line.empty() && line.back() == '\0') line.remove_suffix(1);  // the last line
    ExportLine parsed;
    std::size_t col = 0;
    for (std::size_t tab; (tab = line.find('\t', col)) != std::string_view::npos; col = tab + 1)
      parsed.columns.emplace_back(line.substr(col, tab - col));
    export_lines_.push_back(std::move(parsed));
    begin = end + 1;
  }
}

}  // namespace host
