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

// The bytes that end a path's folder: '/' on POSIX, where a backslash is a
// file name's byte like any other; '/' and the backslash on Windows.
#ifdef _WIN32
inline constexpr std::string_view kFolderSeparators = "/\\";
#else
inline constexpr std::string_view kFolderSeparators = "/";
#endif

// Files from this size on are refused by readers that address their bytes
// with 32-bit signed offsets.
inline constexpr std::uint64_t kMaxAddressableFile = std::uint64_t{1} << 31;

enum class ReadStatus {
  ok,
  missing,    // the file cannot be opened, or is not a regular file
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

// Which file a path reaches: the device and inode number on POSIX, the
// volume serial number and file index on Windows. Two names of one file - a
// second spelling of the path, a hard or a symbolic link - give equal ids.
// The default describes no file and equals none.
struct FileId {
  bool known = false;
  std::uint64_t volume = 0;
  std::uint64_t index = 0;

  bool same_file(const FileId& other) const noexcept {
    return known && other.known && volume == other.volume && index == other.index;
  }
};

namespace platform {
class InputFile;
}

// A file that a read opened, kept open after the read. While it is open the
// file keeps its identity: a file that is removed (or renamed over) and
// closed gives its inode number or file index up to the next file created,
// which a FileId of it would then take for it. A load holds what it read until
// it no longer compares files with their ids. Closed by the destructor.
class FileHold {
 public:
  FileHold() = default;
  ~FileHold();
  FileHold(const FileHold&) = delete;
  FileHold& operator=(const FileHold&) = delete;

 private:
  friend class platform::InputFile;
  std::intptr_t handle_ = -1;  // the platform's descriptor or FILE*, as InputFile's
};

// Every reader opens only a regular file: a directory, FIFO, device or socket
// at the path reads as missing, and a FIFO without a writer is never waited
// for. Sizes are taken and judged in 64 bits on every platform.

// Reads the file at `path` (zero-terminated) whole, in binary. Files of
// `limit` bytes or more are refused before anything is allocated. On anything
// but ok nothing is held. `accept_short` keeps what arrived when the read
// stops early (the text readers take "the bytes actually read"). `*read`,
// when given, receives the identity of the file opened (taken from the open
// file itself, not from its path again), or the default when none was.
ReadStatus read_file(const char* path, std::uint64_t limit, std::size_t reserve,
                     bool accept_short, FileBytes& out, FileId* read = nullptr) noexcept;

// Reads a text file: read_file, then every CR LF pair becomes one LF. The
// buffer keeps `reserve` zero bytes after the converted text.
ReadStatus read_text_file(const char* path, std::uint64_t limit, std::size_t reserve,
                          FileBytes& out, FileId* read = nullptr) noexcept;

// What read_text_file() hands its reader while it reads: the text is read in
// pieces of kTextPiece bytes straight into the one buffer, each piece's CR LF
// pairs become LF at once, and whatever is then final is handed over, so that
// the reader works on the text while it is still in the cache. Final means
// that these bytes stay as they are and where they are: the text before
// them is final already, and a CR at the end of a piece waits for the next
// piece's first byte.
class TextReader {
 public:
  // The file's size is judged and the buffer of `size + reserve` bytes
  // allocated; nothing is read yet. `size` is the size that the file had
  // when opened: fewer bytes may arrive. False gives the read up: nothing is
  // held and the read's status is no_memory.
  virtual bool begin(std::size_t size) noexcept = 0;
  // text[from, to) is final (from is the previous call's `to`, 0 at first).
  // The reader may change these bytes in place, but not their number; the
  // bytes from `to` on are not yet defined. Called only when to > from.
  virtual void take(unsigned char* text, std::size_t from, std::size_t to) noexcept = 0;

 protected:
  ~TextReader() = default;
};

// Bytes asked of the file per piece: a piece and the reader's work on it
// stay in a core's own cache (half the 1 MiB of the machine this was
// measured on; at 1M records pieces of 128 KiB to 2 MiB all split alike).
inline constexpr std::size_t kTextPiece = std::size_t{512} << 10;

// read_text_file(), handing the text to `reader` piece by piece as it becomes
// final (begin() once after the allocation, before any read). On ok, every
// byte of the text has been handed over, and the zero bytes after it are
// set only afterwards.
// `*hold`, when given, keeps the file open after an ok read.
ReadStatus read_text_file(const char* path, std::uint64_t limit, std::size_t reserve,
                          FileBytes& out, FileId* read, TextReader& reader,
                          FileHold* hold = nullptr) noexcept;

// Reads the first head.size() bytes of the file at `path`, or all of it when
// it is shorter, whatever its size; `got` tells how many. short_read when
// fewer arrive. `*read` as for read_file; `*hold`, when given, keeps the
// file open after the read, whatever its status, once it was opened.
ReadStatus read_head(const char* path, std::span<unsigned char> head, std::size_t& got,
                     FileId* read = nullptr, FileHold* hold = nullptr) noexcept;

// The file that `path` reaches, following symbolic links; the default when
// nothing is there or it cannot be told.
FileId file_id(const char* path) noexcept;

// A file opened for writing, binary, when it is a regular file: an existing
// one or a new one. It is opened without cutting it and without waiting (a
// FIFO without a reader is refused at once, not waited for), and is kept only
// when what was opened is a regular file that is none of `keep`; only then is
// it cut to length 0. Anything else at the path - a FIFO, a device, a
// directory, one of `keep` - is left as it is and nothing is written: the
// file is not open. A path through a symbolic link writes the link's target.
// A failed write is remembered and the writes after it are skipped. The
// destructor closes a file that commit() has not, as it stands.
class OutputFile {
 public:
  explicit OutputFile(const char* path, std::span<const FileId> keep = {}) noexcept;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool is_open() const noexcept { return handle_ != kNone; }
  void write(std::span<const unsigned char> bytes) noexcept;
  // Closes the file, complete or absent: true when it was open and every
  // write and the close succeeded; otherwise the file is discarded as by
  // discard_written() (`path` and `keep` as given to the constructor).
  bool commit(const char* path, std::span<const FileId> keep = {}) noexcept;
  // The file that was opened, for discard_written(); the default when none.
  const FileId& written() const noexcept { return written_; }

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;  // the platform's descriptor or handle
  bool failed_ = false;
  FileId written_;
};

// Undoes a written file, for a load that fails after it was written whole:
// when `path` still reaches the file that `file` describes (following
// symbolic links), that file is cut to length 0 and then removed where the
// path reaches it - the path's own file, or the target of a symbolic link at
// the path when that is still `file`. Where it cannot be removed (a folder
// the process may not delete from) it stays, empty. Anything else there - a
// device, a FIFO, a file put in its place since - and any of `keep` is
// neither cut nor removed; nothing is done when `file` describes none.
// commit() does the same after a failed write, but cuts through the file's
// own descriptor or handle, whatever its path reaches by then.
void discard_written(const char* path, const FileId& file, std::span<const FileId> keep = {}) noexcept;

}  // namespace base
