#include "platform.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <system_error>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#else
#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>
#endif

#include "stop_signals.h"

namespace host {

#ifdef _WIN32

namespace {
std::string last_error_text() {
  const DWORD code = GetLastError();
  char* text = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string out = n > 0 ? std::string(text, n) : "error " + std::to_string(code);
  if (text != nullptr) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
    out.pop_back();
  return out;
}

// The file of a loaded module (the executable for nullptr); empty when the
// system cannot tell.
std::filesystem::path module_path(HMODULE module) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

void* load_module(const wchar_t* name, std::string& error) {
  HMODULE module = LoadLibraryW(name);
  if (module == nullptr) error = last_error_text();
  return reinterpret_cast<void*>(module);
}

}  // namespace

SharedLibrary::SharedLibrary(const std::filesystem::path& path) {
  // LoadLibrary searches for a relative path as it does for a plain name:
  // hand it the whole path of the file meant.
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::absolute(path, ec);
  handle_ = load_module((ec ? path : file).c_str(), error_);
}

SharedLibrary::SharedLibrary(SystemSearch, const char* name) {
  handle_ = load_module(std::filesystem::path(name).c_str(), error_);
}

void* SharedLibrary::symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::filesystem::path SharedLibrary::file() const {
  if (handle_ == nullptr) return {};
  return module_path(static_cast<HMODULE>(handle_));
}

void use_lf_line_ends() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

std::filesystem::path executable_path(const char* argv0) {
  std::filesystem::path self = module_path(nullptr);
  if (!self.empty()) return self;
  std::error_code ec;
  return std::filesystem::absolute(argv0, ec);
}

#else

namespace {
void* load_object(const char* name, std::string& error) {
  void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    error = why != nullptr ? why : "cannot be loaded";
  }
  return handle;
}
}  // namespace

SharedLibrary::SharedLibrary(const std::filesystem::path& path) {
  // dlopen looks a bare name up in the system's library path; "./" makes it
  // the file in the current directory.
  const std::string name = path.has_parent_path() ? path.string() : "./" + path.string();
  handle_ = load_object(name.c_str(), error_);
}

SharedLibrary::SharedLibrary(SystemSearch, const char* name) {
  handle_ = load_object(name, error_);
}

void* SharedLibrary::symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return dlsym(handle_, name);
}

std::filesystem::path SharedLibrary::file() const {
  const link_map* map = nullptr;
  if (handle_ == nullptr || dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr ||
      map->l_name == nullptr)
    return {};
  return map->l_name;
}

void use_lf_line_ends() {}

std::filesystem::path executable_path(const char* argv0) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) return self;
  return std::filesystem::absolute(argv0, ec);
}

#endif

TempDirectory::TempDirectory(std::initializer_list<const char*> names) {
  std::error_code ec;
#ifdef _WIN32
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
#else
  // TMPDIR, or /tmp when it is unset or empty, as mktemp takes it.
  const char* named = std::getenv("TMPDIR");
  // Made absolute, so that the folder's record holds wherever the process
  // stands when a stopping signal comes (blob get works inside the folder).
  const std::filesystem::path base =
      std::filesystem::absolute(named != nullptr && *named != '\0' ? named : "/tmp", ec);
  if (const auto status = std::filesystem::status(base, ec); !ec && !is_directory(status))
    ec = std::make_error_code(std::errc::not_a_directory);
#endif
  if (ec) {
#ifdef _WIN32
    error_ = "the temporary folder (TMP, TEMP) cannot be used: " + ec.message();
#else
    error_ = named != nullptr && *named != '\0'
                 ? std::string(named) + " (TMPDIR): cannot be used as the temporary folder: " +
                       ec.message()
                 : "the temporary folder cannot be used: " + ec.message();
#endif
    return;
  }
  // The folder and its record are made with the stopping signals held back,
  // so that no signal in between leaves the folder.
  const StopSignalsHeld held;
#ifdef _WIN32
  // The temporary directory is the user's own on Windows.
  std::random_device device;
  std::mt19937_64 random(device() ^
                         static_cast<std::uint64_t>(
                             std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int attempt = 0; attempt < 16 && path_.empty(); ++attempt) {
    const std::filesystem::path candidate = base / ("core-host-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate, ec) && !ec) path_ = candidate;
  }
  if (path_.empty()) {
    error_ = base.string() + ": no temporary folder can be made in it: " + ec.message();
    return;
  }
#else
  // mkdtemp makes the directory readable by this user only: the content key
  // may pass through it.
  std::string pattern = (base / "core-host-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    error_ = base.string() + ": no temporary folder can be made in it: " + std::strerror(errno);
    return;
  }
  path_ = pattern;
#endif
  files_.reserve(names.size());
  for (const char* name : names) files_.push_back(path_ / name);
  for (const std::filesystem::path& file : files_) slots_.push_back(remove_on_stop(file.c_str()));
  slots_.push_back(remove_on_stop(path_.c_str(), true));
}

TempDirectory::~TempDirectory() {
  if (path_.empty()) return;
  const StopSignalsHeld held;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  for (const int slot : slots_) forget_on_stop(slot);
}

}  // namespace host
