// The platform layer for files. The library reads and writes every file in
// binary and does the text-mode work itself, identically on every platform:
// reading a text file takes each CR LF pair as one LF (a lone CR stays, and no
// byte ends the file early), and text written by the library carries the
// platform's line end (CR LF on Windows, LF elsewhere) because the writer puts
// kLineEnd there itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace base {

#ifdef _WIN32
inline constexpr std::string_view kLineEnd = "\r\n";
#else
inline constexpr std::string_view kLineEnd = "\n";
#endif

// Files from this size on are refused by readers that address their bytes
// with 32-bit signed offsets.
inline constexpr std::uint64_t kMaxAddressableFile = std::uint64_t{1} << 31;

enum class ReadStatus {
  ok,
  missing,    // the file cannot be opened
  too_large,  // the file's size is at least the limit, or cannot be told
  no_memory,  // the buffer cannot be allocated
  short_read, // fewer bytes arrived than the file's size (binary reads only)
};

// A whole file in one buffer from base::allocate. `size` bytes were read; the
// buffer holds `size + reserve` bytes, the extra ones zero. Release with
// base::release(data).
struct FileBytes {
  unsigned char* data = nullptr;
  std::size_t size = 0;
};

// Reads the file at `path` (zero-terminated) whole, in binary. Files of
// `limit` bytes or more are refused before anything is allocated. On anything
// but ok nothing is held. `accept_short` keeps what arrived when the read
// stops early (the text readers take "the bytes actually read").
ReadStatus read_file(const char* path, std::uint64_t limit, std::size_t reserve,
                     bool accept_short, FileBytes& out) noexcept;

// Reads a text file: read_file, then every CR LF pair becomes one LF. The
// buffer keeps `reserve` zero bytes after the converted text.
ReadStatus read_text_file(const char* path, std::uint64_t limit, std::size_t reserve,
                          FileBytes& out) noexcept;

// A file opened for writing (created, or cut to length 0), binary. Writes are
// buffered by the stream; errors are not reported (the library's writers
// ignore them). Closing happens in the destructor.
class OutputFile {
 public:
  explicit OutputFile(const char* path) noexcept;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool is_open() const noexcept { return file_ != nullptr; }
  void write(std::span<const unsigned char> bytes) noexcept;

 private:
  void* file_;  // std::FILE*, kept out of the header
};

}  // namespace base
