// The file layer on Windows: reading through the C runtime's streams and its
// 64-bit stat, seek and tell; writing, identities and removal through the
// system's file handles (deleting exactly the file a handle opened).
#include <cstdio>
#include <io.h>
#include <span>

#include <sys/stat.h>
#include <windows.h>

#include "base/files.h"
#include "base/files_platform.h"

namespace base {
namespace {

// The identity of an open file; `regular` also asks that it be a file on a
// disk, not a directory.
FileId id_of(HANDLE file, bool regular) noexcept {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return {};
  if (regular && (GetFileType(file) != FILE_TYPE_DISK ||
                  (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0))
    return {};
  return {true, info.dwVolumeSerialNumber,
          (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

}  // namespace

namespace platform {
namespace {

std::FILE* stream(std::intptr_t handle) noexcept { return reinterpret_cast<std::FILE*>(handle); }

}  // namespace

// Windows has no FIFO that a path names; a device or a directory is refused
// by its kind.
InputFile::InputFile(const char* path) noexcept {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return;
  struct _stat64 st;
  if (_fstat64(_fileno(file), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
    std::fclose(file);
    return;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  id_ = id_of(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))), false);
}

InputFile::~InputFile() {
  if (handle_ != kNone) std::fclose(stream(handle_));
}

// The C runtime's long is 32 bits, also in 64-bit programs: its 64-bit seek
// and tell see huge files as huge.
std::int64_t InputFile::size() noexcept {
  std::FILE* file = stream(handle_);
  if (_fseeki64(file, 0, SEEK_END) != 0) return -1;
  const std::int64_t size = _ftelli64(file);
  if (_fseeki64(file, 0, SEEK_SET) != 0) return -1;
  return size;
}

std::size_t InputFile::read(unsigned char* into, std::size_t n) noexcept {
  return n == 0 ? 0 : std::fread(into, 1, n, stream(handle_));
}

}  // namespace platform

FileHold::~FileHold() {
  if (handle_ != -1) std::fclose(reinterpret_cast<std::FILE*>(handle_));
}

namespace {

HANDLE handle_of(std::intptr_t h) noexcept { return reinterpret_cast<HANDLE>(h); }

// The identity of what `path` reaches, following links, opened for no access
// at all (which neither waits nor changes anything).
FileId id_at(const char* path) noexcept {
  const HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  const FileId id = id_of(file, false);
  CloseHandle(file);
  return id;
}

bool is_one_of(const FileId& id, std::span<const FileId> files) noexcept {
  for (const FileId& f : files)
    if (id.same_file(f)) return true;
  return false;
}

}  // namespace

FileId file_id(const char* path) noexcept { return id_at(path); }

// OPEN_ALWAYS creates the file or opens the one there without cutting it; a
// pipe, a device (NUL, CON) or a directory is refused by its kind, and a pipe
// whose instances are all busy fails the open rather than waiting. The
// sharing is the C runtime's for fopen: others may read and write meanwhile.
OutputFile::OutputFile(const char* path, std::span<const FileId> keep) noexcept {
  const HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const FileId id = id_of(file, true);
  if (!id.known || is_one_of(id, keep) || !SetEndOfFile(file)) {  // at offset 0: cut to 0
    CloseHandle(file);
    return;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  written_ = id;
}

OutputFile::~OutputFile() {
  if (handle_ != kNone) CloseHandle(handle_of(handle_));
}

// One WriteFile takes at most 1 GiB: its count is a 32-bit DWORD.
void OutputFile::write(std::span<const unsigned char> bytes) noexcept {
  if (handle_ == kNone || failed_) return;
  constexpr std::size_t kMostPerWrite = std::size_t{1} << 30;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t ask =
        bytes.size() - done < kMostPerWrite ? bytes.size() - done : kMostPerWrite;
    DWORD wrote = 0;
    if (!WriteFile(handle_of(handle_), bytes.data() + done, static_cast<DWORD>(ask), &wrote,
                   nullptr) ||
        wrote == 0) {
      failed_ = true;
      return;
    }
    done += wrote;
  }
}

namespace {

// Removes `file` where `path` reaches it, following links: the handle opened
// for deleting is checked to be `file` and deletes exactly what it opened, a
// symbolic link's target rather than the link. A file that may not be
// deleted stays where it is.
void remove_at(const char* path, const FileId& file) noexcept {
  const HANDLE h = CreateFileA(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  if (id_of(h, true).same_file(file)) {
    FILE_DISPOSITION_INFO dispose{};
    dispose.DeleteFile = TRUE;
    SetFileInformationByHandle(h, FileDispositionInfo, &dispose, sizeof dispose);
  }
  CloseHandle(h);
}

// Cuts an open file to length 0.
void cut(HANDLE h) noexcept {
  LARGE_INTEGER start{};
  if (SetFilePointerEx(h, start, nullptr, FILE_BEGIN)) SetEndOfFile(h);
}

}  // namespace

bool OutputFile::commit(const char* path, std::span<const FileId> keep) noexcept {
  if (handle_ == kNone) return false;
  const HANDLE file = handle_of(handle_);
  handle_ = kNone;
  // A failed write is undone while the handle still reaches the file,
  // whatever its path reaches now; it is closed before the removal, which
  // its sharing would refuse.
  if (failed_ && !is_one_of(written_, keep)) cut(file);
  const bool closed = CloseHandle(file) != 0;
  if (!failed_ && closed) return true;
  discard_written(path, written_, keep);
  return false;
}

void discard_written(const char* path, const FileId& file, std::span<const FileId> keep) noexcept {
  if (!file.known || is_one_of(file, keep)) return;
  const HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    if (id_of(h, true).same_file(file)) cut(h);
    CloseHandle(h);
  }
  remove_at(path, file);
}

}  // namespace base
