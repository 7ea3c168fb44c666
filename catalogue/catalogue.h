// Loading and releasing the catalogue: the work of ff1 and ff11.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/files.h"
#include "catalogue/state.h"

namespace catalogue {

struct LoadRequest {
  int32_t record_count;
  int32_t* section_lengths;  // may be null when section_count < 2
  int32_t section_count;
  std::string_view catalogue_path;
  std::string_view export_path;
  std::string_view dictionary_path;
  // The key file that the same call read (the default when there was none),
  // which the export list is never written over; nothing when it could not
  // be told (no memory for its path), and then no export list is written.
  std::optional<base::FileId> key_file = base::FileId{};
};

// What a load came to. The host sees only whether a catalogue is loaded
// (ff9); tests and a debugger see why not.
enum class LoadResult {
  loaded,
  no_catalogue,         // the catalogue file is missing, not a regular file or unreadable
  empty_catalogue,      // the catalogue file holds no byte
  catalogue_too_large,  // 2 GiB or more: the catalogue's offsets are 32-bit
  no_memory,            // an allocation failed, in whichever step
};

// Releases what `c` holds, then loads the catalogue file, merges its sections,
// builds the index of field 8, writes the export list and loads the
// dictionary, in that order (state.h says what each step writes). Anything but `loaded`
// leaves `c` empty and writes no export list. An export path that reaches the
// catalogue, the dictionary or the key file (under any name: another spelling,
// a hard or a symbolic link) gets no export list and that file stays as it
// is; the load goes on as usual. So does a load whose key file could not be
// told. record_count must be > 0.
LoadResult initialise(Catalogue& c, const LoadRequest& request) noexcept;

// The first steps of initialise(): releases what `c` holds, reads the
// catalogue file at `path` whole, allocates the line arrays and the search's
// storage, splits the text into `record_count` records (record_count > 0)
// and counts its bytes. The merged order stays null. Anything but `loaded`
// leaves `c` empty.
LoadResult read_and_split(Catalogue& c, const char* path, int32_t record_count) noexcept;

// Releases everything the catalogue holds; `c` is empty afterwards. Does
// nothing when it is empty already.
void release(Catalogue& c) noexcept;

// Splits c.text in place: TAB becomes a zero byte; fills line_starts and
// line_keys (allocated already) for the first record_count lines, points the
// records that the file lacks at the empty string after the text, and sets
// line_count and records_end.
void split(Catalogue& c) noexcept;

}  // namespace catalogue
