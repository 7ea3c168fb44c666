// Progress of long work, for a person watching a terminal: one line on
// standard error, rewritten in place ("\rcheck: 45% of 1.2 GB"). It shows
// only where somebody can see it and wait: standard error is a terminal, the
// file is over 100 MB, and --quiet was not given. Otherwise every call is a
// no-op, so that scripts and logs never see it.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// Whether standard error is a terminal (a console window on Windows).
bool stderr_is_terminal();

class Progress {
 public:
  static constexpr std::uint64_t kSmallestFile = 100'000'000;  // bytes: 100 MB

  // `command` names the line ("check", "fix"); `file_size` decides whether
  // it shows at all.
  Progress(std::string command, std::uint64_t file_size, bool quiet);
  ~Progress();  // clears the line
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  bool shown() const { return shown_; }

  // Clears the line, before the command prints its results.
  void finish() { clear(); }

  // Starts a step of the work: "reading", "sorting 12000000 lines", ... The
  // step's percentage follows from advance(); a step without one (a sort
  // that reports nothing on its way) shows its name alone.
  void step(const std::string& what);

  // `done` of `total` units of the current step are done. Cheap enough for
  // every line of a file: it prints only when the whole percentage moves.
  void advance(std::uint64_t done, std::uint64_t total) {
    if (shown_ && done >= next_) show(done, total);
  }

 private:
  void show(std::uint64_t done, std::uint64_t total);
  void print(const std::string& line);
  void clear();

  std::string command_;
  std::string step_;
  std::string size_;  // the file's size as shown: "1.2 GB"
  bool shown_ = false;
  std::uint64_t next_ = 0;  // the `done` at which the next percentage is reached
  std::size_t width_ = 0;   // of the line on the terminal, for clearing it
};

}  // namespace host
