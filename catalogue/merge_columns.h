// The arrays that a pass of the merge reads and writes, one shape for each
// end of a pass, and the prefetching that keeps their next entries coming.
//
// An entry is what moves: one record's line start, its key (field 2) and its
// line. The first pass reads the split's order, where position p is line p;
// a merge of many runs writes its first pass to a scratch of its own; the
// last pass writes the merged order, where position r is record r and each
// line learns its record number.
#pragma once

#include <array>
#include <cstdint>

namespace catalogue {

struct MergeEntry {
  int32_t start;  // offset of the line's first byte
  int32_t key;    // offset of its field 2
  int32_t line;   // its position in the split's order
};

// The split's order: Catalogue::line_starts and line_keys, read only.
struct SplitColumns {
  const int32_t* starts;
  const int32_t* keys;

  int32_t key(int32_t p) const noexcept { return keys[p]; }
  MergeEntry entry(int32_t p) const noexcept { return {starts[p], keys[p], p}; }
  std::array<const int32_t*, 2> columns() const noexcept { return {keys, starts}; }
};

// The result of a first pass, in positions of its own: the scratch that a
// merge of many runs owns from its first pass to its last. Each entry keeps
// only its line, which gives its start and key in the split's order, and the
// offset-value code that it left the first pass's tree with: its key against
// the key of the entry before it in the same group. The last pass takes
// those codes as its runs' heads' codes and reads the text only on ties.
struct PassColumns {
  int32_t* lines;
  uint64_t* codes;
  const int32_t* line_starts;  // the split's order, read only
  const int32_t* line_keys;

  int32_t key(int32_t p) const noexcept { return line_keys[lines[p]]; }
  MergeEntry entry(int32_t p) const noexcept {
    const int32_t line = lines[p];
    return {line_starts[line], line_keys[line], line};
  }
  void put(int32_t p, MergeEntry e, uint64_t code) const noexcept {
    lines[p] = e.line;
    codes[p] = code;
  }
};

// The merged order: Catalogue::record_starts, record_keys and record_of_line,
// written only. Record r is the entry put at position r; record_of_line is
// indexed by the entry's line.
struct MergedColumns {
  int32_t* record_starts;
  int32_t* record_keys;
  int32_t* record_of_line;

  void put(int32_t r, MergeEntry e, uint64_t = 0) const noexcept {
    record_starts[r] = e.start;
    record_keys[r] = e.key;
    record_of_line[e.line] = r;
  }
};

// How far ahead the merge asks for a run's data. With many runs the heads
// move through as many places of the text and of the arrays at once, more
// than the hardware follows on its own: the merge asks for a run's key a few
// heads ahead, for the entries of its input's columns a cache line ahead,
// and, on a last pass, for the split's entries of the lines there half a
// cache line ahead.
inline constexpr int32_t kKeysAhead = 4;
inline constexpr int32_t kEntriesAhead = 16;
inline constexpr int32_t kLinesAhead = 8;

}  // namespace catalogue
