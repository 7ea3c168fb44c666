#include "session.h"

#include <algorithm>
#include <charconv>
#include <iostream>
#include <system_error>

#include "host_config.h"
#include "host_files.h"

namespace fs = std::filesystem;

namespace host {
namespace {

// A path for a message: absolute where it can be, without "." and "..".
fs::path tidy(const fs::path& p) {
  std::error_code ec;
  const fs::path whole = fs::absolute(p, ec);
  return (ec ? p : whole).lexically_normal();
}

// A place core-host looks for one of its files, relative to its executable.
struct Place {
  fs::path relative;
  const char* layout;  // "install layout", "build tree", ...
  bool in_build_tree;  // a place of the build tree, looked at only from inside it

  // How info tells it: "the build tree (../libcore.so.1.0.0 from the executable)".
  std::string how() const {
    const fs::path shown = relative.lexically_normal();
    if (!shown.has_parent_path()) return std::string("beside the executable (") + layout + ")";
    return std::string("the ") + layout + " (" + shown.generic_string() + " from the executable)";
  }
};

// Where the library is looked for before the system's loader is asked.
std::vector<Place> library_places() {
  return {{fs::path(kInstalledLibraryDir) / kLibraryFileName, "install layout", false},
          {kBuildLibraryPath, "build tree", true}};
}

std::vector<Place> sample_places() {
  return {{fs::path(kInstalledExamplesDir) / "catalogue.txt", "install layout", false},
          {fs::path(kBuildExamplesDir) / "catalogue.txt", "source tree of the build", true}};
}

// The file of the first place that holds one, or nothing; `looked` gets a
// line for each place passed over, with the reason. The build tree's places
// count only while core-host still stands in its build tree, where that
// tree's CMakeCache.txt is: a copy elsewhere that happens to have files at
// the same relative places is not in a build tree.
std::optional<Located> first_file(const fs::path& executable, const std::vector<Place>& places,
                                  std::string& looked) {
  const fs::path dir = executable.parent_path();
  const fs::path cache = tidy(dir / kBuildTreeRoot / "CMakeCache.txt");
  std::error_code ec;
  const bool in_build_tree = fs::is_regular_file(cache, ec);
  for (const Place& place : places) {
    const fs::path file = tidy(dir / place.relative);
    looked += "\n  " + show_path(file) + " (" + place.layout + "): ";
    if (place.in_build_tree && !in_build_tree) {
      looked += "not looked at; core-host is not in its build tree (no " + show_path(cache) + ")";
    } else if (fs::is_regular_file(file, ec)) {
      return Located{file, place.how()};
    } else {
      looked += "no such file";
    }
  }
  return std::nullopt;
}

}  // namespace

std::string show_path(const fs::path& p) {
  return is_standard_stream(p) ? "standard input" : p.string();
}

std::optional<Located> find_sample(const fs::path& executable, std::string& looked) {
  looked.clear();
  return first_file(executable, sample_places(), looked);
}

fs::path sample_catalogue(const fs::path& executable) {
  std::string looked;
  const std::optional<Located> sample = find_sample(executable, looked);
  if (!sample)
    fail("the bundled sample catalogue is missing:" + looked + "\ngive one with --catalogue FILE");
  return sample->path;
}

Library::Library(const Arguments& args) {
  if (const std::optional<std::string> lib = args.option("lib")) {
    const fs::path given = *lib;
    std::error_code ec;
    if (!given.has_parent_path()) {
      // A bare name goes to the system's loader, as a host's would; ./NAME
      // is the file in the current directory.
      open_by_name(given.string(), "the system's loader (--lib " + given.string() + ")");
    } else {
      if (!fs::exists(given, ec)) fail(*lib + ": no such library file");
      open_file(given, "--lib");
    }
  } else {
    open_default(args.executable);
  }
  const std::vector<std::string> missing = resolve_exports(*file_, api_);
  if (!missing.empty()) {
    std::string names;
    for (const std::string& n : missing) names += (names.empty() ? "" : ", ") + n;
    fail(show_path(loaded_.path) + ": missing export" + (missing.size() > 1 ? "s " : " ") + names +
         " (" + std::to_string(missing.size()) + " of " + std::to_string(export_count()) +
         " not found); not a Core library of this version");
  }
}

void Library::open_file(const fs::path& path, std::string how) {
  file_ = std::make_unique<SharedLibrary>(path);
  if (!file_->is_open()) fail(show_path(path) + ": cannot be loaded: " + file_->error());
  const fs::path loaded = file_->file();
  loaded_ = {tidy(loaded.empty() ? path : loaded), std::move(how)};
}

void Library::open_default(const fs::path& executable) {
  // A file that is there but does not load is reported, never passed over
  // for the next place: a host must not run on another library unawares.
  std::string tried;
  if (const std::optional<Located> found = first_file(executable, library_places(), tried)) {
    open_file(found->path, found->how);
    return;
  }
  file_ = std::make_unique<SharedLibrary>(SharedLibrary::SystemSearch{}, kLibraryFileName);
  if (!file_->is_open())
    fail("no Core library found:" + tried + "\n  " + kLibraryFileName +
         " (the system's loader): " + file_->error() + "\ngive one with --lib PATH");
  set_loaded_by_name(kLibraryFileName, std::string("the system's loader (") + kLibraryFileName + ")");
}

void Library::open_by_name(const std::string& name, std::string how) {
  file_ = std::make_unique<SharedLibrary>(SharedLibrary::SystemSearch{}, name.c_str());
  if (!file_->is_open()) fail(name + ": cannot be loaded: " + file_->error());
  set_loaded_by_name(name, std::move(how));
}

void Library::set_loaded_by_name(const std::string& name, std::string how) {
  const fs::path loaded = file_->file();
  loaded_ = {loaded.empty() ? fs::path(name) : tidy(loaded), std::move(how)};
}

std::string read_or_fail(const fs::path& path) {
  if (path.empty()) fail("an input needs a file name, not ''", kExitUsage);
  std::string bytes, error;
  if (!read_whole_file(path, bytes, error)) fail(show_path(path) + ": " + error);
  return bytes;
}

void write_or_fail(const fs::path& path, std::string_view bytes) {
  std::string error;
  if (!write_whole_file(path, bytes, error))
    fail((is_standard_stream(path) ? "standard output" : show_path(path)) + ": " + error);
}

std::string location(const fs::path& file, std::size_t line) {
  return line == 0 ? show_path(file) : show_path(file) + ":" + std::to_string(line);
}

fs::path beside(const fs::path& file, const char* name) {
  return file.has_parent_path() ? file.parent_path() / name : fs::path(name);
}

// A shell word for a hint the user may copy: quoted when it holds anything
// but plain characters.
std::string shell_word(const std::string& text) {
  const bool plain = !text.empty() && text.find_first_not_of(
                                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789_-+=.,/:@%") == std::string::npos;
  if (plain) return text;
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

Session::Session(const Arguments& args)
    : library_(args), temp_({"catalogue.txt", kKeyFileName, "dictionary.txt", "export-list.txt"}) {
  if (temp_.path().empty())
    fail("no private temporary folder for the library's copies and export list: " + temp_.error());
  const std::optional<std::string> catalogue = args.option("catalogue");
  catalogue_ = catalogue ? fs::path(*catalogue) : sample_catalogue(args.executable);
  const std::string bytes = read_or_fail(catalogue_);
  scan_ = scan_catalogue(bytes);
  const std::size_t lines = scan_.lines.size();
  if (lines == 0) fail(show_path(catalogue_) + ": the file is empty");
  if (lines > static_cast<std::size_t>(kMaxBuffer)) fail(show_path(catalogue_) + ": too many lines");
  // The library reads its files by path, and the buffers below are sized by
  // what core-host read: the library gets core-host's own copies of those
  // very bytes, in the private temporary directory (standard input, too,
  // reaches it that way). A file replaced in between, by a sync tool or an
  // editor saving, then cannot hand the library a field or a value longer
  // than the buffer it is copied out into.
  const fs::path library_catalogue = temp_.path() / "catalogue.txt";
  write_or_fail(library_catalogue, bytes);
  // The content key goes along: the library takes it from beside the catalogue.
  if (std::error_code ec; !is_standard_stream(catalogue_) &&
                          fs::is_regular_file(beside(catalogue_, kKeyFileName), ec)) {
    std::string key, error;
    if (read_whole_file(beside(catalogue_, kKeyFileName), key, error))
      write_or_fail(temp_.path() / kKeyFileName, key);
  }

  const std::optional<std::string> given = args.option("sections");
  std::vector<std::int64_t> sections = given ? parse_sections(*given) : scan_.sorted_runs();
  // The check that lists the same problems: the same file and sections.
  std::string check = "core-host check " + shell_word(catalogue_.string());
  if (given) check += " --sections " + shell_word(*given);
  warn_about(check_catalogue(scan_, &sections), check);

  const std::optional<std::string> dictionary = args.option("dictionary");
  std::string dictionary_text;
  if (dictionary) {
    dictionary_ = *dictionary;
    dictionary_text = read_or_fail(dictionary_);  // a dictionary named but missing is an error
  } else if (std::error_code ec; !is_standard_stream(catalogue_) &&
                                 fs::is_regular_file(beside(catalogue_, "dictionary.txt"), ec)) {
    dictionary_ = beside(catalogue_, "dictionary.txt");
    dictionary_text = read_or_fail(dictionary_);
  }
  if (!dictionary_.empty()) {
    // The library's copy, as for the catalogue.
    dictionary_ = temp_.path() / "dictionary.txt";
    write_or_fail(dictionary_, dictionary_text);
    const std::string text = collapse_crlf(dictionary_text);
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
      longest_value_ = std::max(longest_value_, end - begin);
    longest_value_ = std::max(longest_value_, text.size() - begin);
  }

  export_list_ = temp_.path() / "export-list.txt";

  // The library rewrites the section lengths into running sums: hand it a copy.
  std::vector<std::int32_t> lengths(sections.begin(), sections.end());
  const PathBytes cat(library_catalogue), exp(export_list_), dict(dictionary_);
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
  const ExportLine& line = export_lines_[static_cast<std::size_t>(record)];
  return line.columns.empty() ? nullptr : &line;
}

void Session::warn_about(const std::vector<Finding>& findings, const std::string& check) {
  if (findings.empty()) return;
  constexpr std::size_t kShown = 3;
  for (std::size_t i = 0; i < findings.size() && i < kShown; ++i)
    std::cerr << "core-host: warning: " << location(catalogue_, findings[i].line) << ": "
              << findings[i].message << "\n";
  std::size_t count = 0;
  for (const Finding& f : findings) count += f.count;
  std::cerr << "core-host: warning: '" << check << "' lists " << (count > kShown ? "all " : "")
            << count << " problem" << (count == 1 ? "" : "s") << "\n";
}

void Session::read_export_list() {
  export_read_ = true;
  std::string text, error;
  // The library reports no failed write: a list that is not there, or that
  // lacks the zero byte that ends its last line, was not written whole (a
  // full disk, say), and its fields are not to be shown as missing.
  if (!read_whole_file(export_list_, text, error)) {
    std::error_code ec;
    if (!fs::exists(export_list_, ec))
      fail("the library's export list was not written (is the temporary folder " +
           show_path(export_list_.parent_path().parent_path()) + " full?); fields 1, 3, 5, 7 and 10 are not known");
    fail("the library's export list " + show_path(export_list_) + " cannot be read back: " + error);
  }
  if (text.empty() || text.back() != '\0')
    fail("the library's export list was not written whole (is the temporary folder " +
         show_path(export_list_.parent_path().parent_path()) + " full?); fields 1, 3, 5, 7 and 10 are not known");
  // Each line is "NUMBER<TAB>" and eleven more TAB-terminated columns, then a
  // line end (CR LF on Windows), the last one a zero byte instead. A line is
  // taken for the record its first column names.
  export_lines_.resize(static_cast<std::size_t>(records_));
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + begin, end - begin);
    begin = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // Windows line ends
    if (!line.empty() && line.back() == '\0') line.remove_suffix(1);  // the last line
    ExportLine parsed;
    std::size_t col = 0;
    for (std::size_t tab; (tab = line.find('\t', col)) != std::string_view::npos; col = tab + 1)
      parsed.columns.emplace_back(line.substr(col, tab - col));
    if (parsed.columns.size() != kExportColumns || col != line.size()) continue;
    const std::string& number = parsed.columns.front();
    std::int32_t record = -1;
    const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), record);
    if (ec != std::errc() || ptr != number.data() + number.size() || record < 0 ||
        record >= records_)
      continue;
    export_lines_[static_cast<std::size_t>(record)] = std::move(parsed);
  }
}

}  // namespace host
