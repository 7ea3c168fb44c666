/*
 * Keeps one progress line on standard error, redrawn in place. step names the stage, show adds the
 * percentage, and clear wipes the line, at the latest on destruction. show prints whenever called,
 * so shown_ and next_ have to be tested before it.
 */
#include "progress.h"

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace host {
namespace {

// Decimal units, as the 100 MB threshold is written: "1.2 GB", "340 MB".
std::string decimal_size(std::uint64_t bytes) {
  char text[32];
  if (bytes >= 1'000'000'000)
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
  else
    std::snprintf(text, sizeof text, "%.0f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

}  // namespace

bool stderr_is_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

Progress::Progress(std::string command, std::uint64_t file_size, bool quiet)
    : command_(std::move(command)),
      size_(decimal_size(file_size)),
      shown_(!quiet && file_size > kSmallestFile && stderr_is_terminal()) {}

Progress::~Progress() { clear(); }

void Progress::step(const std::string& what) {
  step_ = what;
  // Makes the new step's first report due at once.
  next_ = 0;
  if (shown_) print(command_ + ": " + step_ + " " + size_);
}

void Progress::show(std::uint64_t done, std::uint64_t total) {
  // A total of 0 counts as finished, which also avoids dividing by zero. With done 7 of 250 this
  // gives 2, and next_ becomes (3 * 250 + 99) / 100 = 8, the first value that yields 3%.
  const std::uint64_t percent = total == 0 ? 100 : (done >= total ? 100 : done * 100 / total);
  print(command_ + ": " + step_ + " " + std::to_string(percent) + "% of " + size_);
  // The first `done` of the next whole percentage.
  next_ = percent >= 100 ? UINT64_MAX : ((percent + 1) * total + 99) / 100;
}

void Progress::print(const std::string& line) {
  // Pad over what a longer line before left on the terminal.
  const std::size_t pad = width_ > line.size() ? width_ - line.size() : 0;
  // A 30-byte line after one of 34 gets 4 spaces.
  std::fprintf(stderr, "\r%s%*s", line.c_str(), static_cast<int>(pad), "");
  std::fflush(stderr);
  width_ = line.size();
}

void Progress::clear() {
  // Zero width means nothing is on the terminal, so a repeated call does nothing.
  if (!shown_ || width_ == 0) return;
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
  std::fflush(stderr);
  width_ = 0;
}

}  // namespace host
