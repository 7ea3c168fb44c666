// What the library relies on but never checks, checked on the host side:
// the catalogue's line layout and sorted sections, the section lengths, the
// dictionary's order and the key file's length. Works on the files alone; no
// library is loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

class Progress;

inline constexpr int kFieldsPerRecord = 11;  // fields 0 to 10
// The content key lengths that ff31 acts on. The library says them once, in
// api/exports_scramble.cpp, and ff31's contract in core.h gives them in words;
// core-host cannot share that line: it is a program of its own that reaches
// the library only through core.h and the loader, never its sources (nothing
// includes api/, and the layer tests fail a build that tries), so it says them
// again here, once for all its checks and help texts, and its tests hold the
// message to the range.
inline constexpr std::size_t kKeyMin = 8;
inline constexpr std::size_t kKeyMax = 16;

// "8 to 16", for messages.
inline std::string key_length_range() {
  return std::to_string(kKeyMin) + " to " + std::to_string(kKeyMax);
}

// One line of the catalogue file.
struct CatalogueLine {
  std::size_t begin = 0;  // offset of the first byte in the text
  std::size_t end = 0;    // offset of its LF (or of the text's end)
  int fields = 0;         // TAB-terminated fields
  std::string_view key;   // field 2, as far as the line holds it
  std::size_t zero_at = std::string_view::npos;  // first zero byte, if any
};

// A catalogue file as the library will see it.
struct CatalogueScan {
  std::string text;  // CR LF taken as LF
  std::vector<CatalogueLine> lines;
  bool ends_with_line_end = true;
  std::size_t longest_line = 0;  // bytes; bounds every field

  // The lengths of the maximal runs of lines sorted by field 2 (byte-wise,
  // equal keys allowed): the fewest sections the file can be passed as.
  std::vector<std::int64_t> sorted_runs() const;
};

// With `progress`, reports how far the scan has come (for check on a large file).
CatalogueScan scan_catalogue(std::string_view bytes, Progress* progress = nullptr);

// A fault found in a file: its 1-based line, or 0 for the file as a whole.
struct Finding {
  std::size_t line = 0;
  std::string message;
  std::size_t count = 1;  // the faults it stands for: more than 1 for "and N more"
};

// Lines with fewer than eleven TAB-terminated fields, zero bytes, a missing
// final line end; with `sections`, their sum against the line count and the
// order by field 2 within each section.
std::vector<Finding> check_catalogue(const CatalogueScan& scan,
                                     const std::vector<std::int64_t>* sections);

// Entries out of byte-wise order, duplicated keys, lines without ';'. Takes
// the file's bytes as read.
std::vector<Finding> check_dictionary(std::string_view bytes);

// The dictionary's keys (CR LF taken as LF), for counting the records that
// find a value.
std::vector<std::string> dictionary_keys(std::string_view bytes);

// The content key file: its first line must be kKeyMin to kKeyMax bytes with no zero.
std::vector<Finding> check_key_file(std::string_view bytes);

// The key as the library takes it: the first line, a CR before its LF dropped.
std::string_view key_line(std::string_view bytes);

// A text for a message: in double quotes, control bytes as \xHH, at most
// about 48 bytes of it.
std::string in_quotes(std::string_view text);

}  // namespace host
