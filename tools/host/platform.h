// The few things core-host needs from the operating system, behind one small
// interface: loading a shared library and looking up a symbol by name, the
// running executable's own path, and a private temporary directory.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace host {

// A shared library loaded into this process. Never unloaded: the library's
// state must not outlive a call sequence half done, and the process ends soon.
class SharedLibrary {
 public:
  // Loads the file at `path`: a path names that one file, never a search.
  // On failure is_open() is false and error() says why, in the operating
  // system's words.
  explicit SharedLibrary(const std::filesystem::path& path);
  // Asks the system's loader for the library `name` (a plain file name),
  // found wherever the system looks for libraries.
  struct SystemSearch {};
  SharedLibrary(SystemSearch, const char* name);
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  bool is_open() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }
  // The address of the exported symbol `name`, or nullptr.
  void* symbol(const char* name) const;
  // The file the system loaded, as the system names it; empty when it
  // cannot tell.
  std::filesystem::path file() const;

 private:
  void* handle_ = nullptr;
  std::string error_;
};

// Standard output and error end lines with LF on every platform (not CR LF
// on Windows), so that scripts read core-host's output the same way anywhere.
void use_lf_line_ends();

// The path of the running executable; `argv0` is the fallback where the
// system cannot tell.
std::filesystem::path executable_path(const char* argv0);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes, and when a stopping signal ends the
// process (stop_signals.h): then the files `names` it may come to hold go,
// and the directory after them.
class TempDirectory {
 public:
  explicit TempDirectory(std::initializer_list<const char*> names);
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  // Empty when no directory could be made; error() then says where and why.
  const std::filesystem::path& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path path_;
  std::string error_;
  std::vector<std::filesystem::path> files_;
  std::vector<int> slots_;
};

}  // namespace host
