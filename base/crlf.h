// The one CR LF rule of the library's text files: every CR LF pair is read as
// one LF; a lone CR stays, and no byte ends the text early. Header-only and
// free of the rest of base/, so that core-host and the fuzz targets' models
// check files by the very rule the library reads them with.
#pragma once

#include <cstddef>
#include <cstring>

namespace base {

// Turns every CR LF pair of bytes[0..size) into LF, in place; returns the new size.
inline std::size_t collapse_crlf(unsigned char* bytes, std::size_t size) noexcept {
  if (size == 0) return 0;
  // Find the first CR quickly; most files have none, or one per line.
  auto* cr = static_cast<unsigned char*>(std::memchr(bytes, '\r', size));
  if (cr == nullptr) return size;
  unsigned char* write = cr;
  const unsigned char* read = cr;
  const unsigned char* const end = bytes + size;
  while (read < end) {
    // Copy the run up to the next CR, then decide about that CR.
    const auto* next = static_cast<const unsigned char*>(
        std::memchr(read + 1, '\r', static_cast<std::size_t>(end - read - 1)));
    const unsigned char* run_end = next != nullptr ? next : end;
    if (read + 1 < end && read[1] == '\n') ++read;  // drop the CR of a CR LF pair
    const auto run = static_cast<std::size_t>(run_end - read);
    std::memmove(write, read, run);
    write += run;
    read = run_end;
  }
  return static_cast<std::size_t>(write - bytes);
}

}  // namespace base
