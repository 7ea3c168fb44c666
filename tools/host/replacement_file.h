// A file that fix writes: made under a temporary name beside its final place
// and renamed over that place only when it is whole, so that a failure on the
// way (a full disk, a file-size limit, an interrupted run) leaves no half file
// where the output belongs and never touches a file already there.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace host {

// A Failure unless the folder that `target` goes in exists; the message names
// the folder that is missing (or that is not a folder).
void require_folder(const std::filesystem::path& target);

// require_folder, and a Failure when a file is at `target` (a symbolic link
// followed) that is not a regular file: a device, a FIFO, a socket or a
// folder is never replaced by an output.
void require_output_place(const std::filesystem::path& target);

// The temporary file is made new (never an existing file taken over), with
// the mode of the file it will replace, and goes with the object unless
// commit() renamed it; a stopping signal (SIGINT, SIGTERM, SIGHUP, SIGXFSZ,
// ...) removes it too before the process ends as that signal ends it.
class ReplacementFile {
 public:
  // `may_replace`: false for a file the command line did not name, which
  // commit() then never puts in place of an existing file.
  explicit ReplacementFile(std::filesystem::path target, bool may_replace = true);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  void write(std::string_view bytes);
  // Writes out what is buffered and closes the temporary file; a Failure
  // when any write failed.
  void close();
  // A Failure when commit() would fail for a reason that can be seen before
  // the rename: a file made at a place not to be replaced, something other
  // than a regular file there now, or (POSIX) another user's file in a
  // folder with the sticky bit. fix asks this of both its copies before it
  // renames either.
  void check_placeable() const;
  // Renames the temporary file into place.
  void commit();

 private:
  void flush();
  void forget_temporary();

  std::filesystem::path target_;
  std::filesystem::path temp_;
  bool may_replace_;
  int fd_ = -1;
  int slot_ = -1;  // where the signal handler finds temp_
  int error_ = 0;  // the first write error
  std::string buffer_;
};

}  // namespace host
