// Benchmark catalogues: N invented songs, deterministic from a seed, written
// as a catalogue file of S sections (each sorted by field 2, byte-wise), a
// dictionary for about 60% of the distinct sort keys, and a content key file.
//
// A line holds eleven TAB-terminated fields and an LF:
//   0 title as shown (UTF-8)      6 composer as shown (UTF-8)
//   1 catalogue code              7 album, folded, and a mood word
//   2 sort key: the title folded  8 file name: id, slug, extension
//   3 artist as shown (UTF-8)     9 duration
//   4 album as shown              10 category (a handful of values)
//   5 year
// "Folded" lowers ASCII letters and keeps every other byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// The songs of one size, before they are cut into sections.
struct Corpus {
  int32_t records = 0;
  std::vector<std::string> lines;  // each ends with TAB LF
  std::string dictionary_path;     // shared by every layout of this size
  std::vector<std::string> dictionary_keys;  // sorted byte-wise, unique
};

// One catalogue file of a corpus cut into `sections` sections.
struct Layout {
  const Corpus* corpus = nullptr;
  int32_t sections = 0;
  std::string dir;
  std::string catalogue_path;
  std::string export_path;
  std::vector<int32_t> section_lengths;
  std::vector<int32_t> merged;  // corpus line of each record number
  std::uint64_t file_bytes = 0;
};

// Field n of a line (as generated, TAB separated).
std::string_view field_of(std::string_view line, int n);

// The corpus of `records` songs; its dictionary is written under `dir`.
const Corpus& corpus(int32_t records, const std::string& dir);

// The layout of `records` songs in `sections` sections, its files written under
// `dir` on first use; its export list goes to `write_dir` when given. The
// merged order is computed here, independently of the library: a stable sort
// of the file's lines by field 2.
const Layout& layout(int32_t records, int32_t sections, const std::string& dir,
                     const std::string& write_dir = "");

// Text of the content key written beside every catalogue.
inline constexpr std::string_view kContentKey = "Bench-key-16byte";

}  // namespace bench
