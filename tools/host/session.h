// The library as a host holds it: the shared library file with every export
// resolved, and a catalogue loaded into it (the library's export list written
// to a temporary file and read back, as a host reads it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue_check.h"
#include "command_line.h"
#include "core_api.h"
#include "platform.h"

namespace host {

std::string show_path(const std::filesystem::path& p);
// "file:line", or "file" for line 0.
std::string location(const std::filesystem::path& file, std::size_t line);
// The file `name` in the directory of `file`.
std::filesystem::path beside(const std::filesystem::path& file, const char* name);
std::string read_or_fail(const std::filesystem::path& path);
void write_or_fail(const std::filesystem::path& path, std::string_view bytes);

// A file core-host found for itself, and how it came to be the one.
struct Located {
  std::filesystem::path path;
  std::string how;  // for info: "--lib", "the build tree (...)", ...
};

// The bundled sample catalogue, found from the executable's own place: in an
// installed tree, or, while core-host stands in its build tree, in the source
// tree it was built from. Nothing when neither holds it; `looked` then has a
// line for each place it looked, with the reason it passed it over.
std::optional<Located> find_sample(const std::filesystem::path& executable, std::string& looked);
// The same, or a Failure that names where it looked.
std::filesystem::path sample_catalogue(const std::filesystem::path& executable);

// The library named by --lib, or else the first found of: an installed
// tree's, beside the executable; the build tree's, while core-host still
// stands in the build tree that made it (both found from the executable's own
// place, never from a path compiled in); and whatever the system's loader
// finds under the library's name. Loaded with every export resolved.
class Library {
 public:
  explicit Library(const Arguments& args);
  const CoreApi& api() const { return api_; }
  // The file loaded, as the system names it, and why it was that one.
  const Located& loaded() const { return loaded_; }

 private:
  void open_file(const std::filesystem::path& path, std::string how);
  void open_default(const std::filesystem::path& executable);
  void open_by_name(const std::string& name, std::string how);
  void set_loaded_by_name(const std::string& name, std::string how);

  Located loaded_;
  std::unique_ptr<SharedLibrary> file_;
  CoreApi api_;
};

// A path as the library takes it: counted bytes.
struct PathBytes {
  explicit PathBytes(const std::filesystem::path& p) : text(p.string()) {}
  const unsigned char* data() const { return reinterpret_cast<const unsigned char*>(text.data()); }
  std::int32_t size() const { return static_cast<std::int32_t>(text.size()); }
  std::string text;
};

// One line of the export list: its twelve TAB-terminated columns (column 1
// the record number, then fields 0, 3, 1, 2, 4, 7, 5, 6, a 0, the media-kind
// flag and field 10).
inline constexpr std::size_t kExportColumns = 12;
struct ExportLine {
  std::vector<std::string> columns;
};

// A catalogue loaded with ff1 (--catalogue, --dictionary, --sections), the
// record count checked; released with ff11 at the end.
class Session {
 public:
  explicit Session(const Arguments& args);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const CoreApi& core() const { return library_.api(); }
  std::int32_t records() const { return records_; }
  const std::filesystem::path& catalogue() const { return catalogue_; }

  // A field handed out by a counted copy-out accessor (ff2 ... ff7), into a
  // buffer as long as the catalogue's longest line.
  template <class Accessor>
  std::string field(Accessor accessor, std::int32_t index) {
    std::int32_t len = 0;
    const std::int32_t n = accessor(index, field_.data(), &len);
    if (n <= 0) return {};
    return std::string(reinterpret_cast<const char*>(field_.data()), static_cast<std::size_t>(n));
  }

  // ff36: the record's dictionary value, or nothing.
  std::optional<std::string> dictionary_value(std::int32_t record);

  // The export list line whose first column is `record`, or nullptr when the
  // list has no such line.
  const ExportLine* export_line(std::int32_t record);

 private:
  // Prints the first findings and the command that lists them all.
  void warn_about(const std::vector<Finding>& findings, const std::string& check);
  void read_export_list();

  Library library_;
  std::filesystem::path catalogue_;
  std::filesystem::path dictionary_;
  CatalogueScan scan_;
  TempDirectory temp_;
  std::filesystem::path export_list_;
  std::int32_t records_ = 0;
  std::size_t longest_value_ = 0;
  std::vector<unsigned char> field_;
  std::vector<unsigned char> value_;
  bool export_read_ = false;
  std::vector<ExportLine> export_lines_;
};

}  // namespace host
