// What each platform's half of the file layer (posix/files.cpp,
// win/files.cpp; CMake compiles the one that matches) gives the shared half
// (files.cpp), beside what both define of files.h (FileId, OutputFile,
// discard_written). Only those three files include it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/files.h"

namespace base::platform {

// A regular file open for reading, or nothing: a directory, FIFO, device or
// socket at the path is not opened, and a FIFO without a writer is never
// waited for.
class InputFile {
 public:
  explicit InputFile(const char* path) noexcept;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool is_open() const noexcept { return handle_ != kNone; }
  // The size in 64 bits, or -1 when it cannot be told.
  std::int64_t size() noexcept;
  // The identity of the file opened (not of what its path reaches now).
  const FileId& id() const noexcept { return id_; }
  // Reads n bytes, fewer only at the file's end or on an error.
  std::size_t read(unsigned char* into, std::size_t n) noexcept;
  // Leaves the open file to `hold` (closing what it held before); this
  // object is then closed.
  void hand_to(FileHold& hold) noexcept {
    FileHold released;
    released.handle_ = hold.handle_;  // closed on return
    hold.handle_ = handle_;
    handle_ = kNone;
  }

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;  // the platform's handle: a descriptor or a FILE*
  std::int64_t size_ = -1;
  FileId id_;
};

}  // namespace base::platform
