// Loading and releasing the catalogue: the work of ff1 and ff11.
#pragma once

#include <cstdint>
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
  // The key file of the same call: its path (zero-terminated; "" for none;
  // null when it could not be made for want of memory, which fails the load
  // like every other allocation) and the file that was read there (its own
  // identity; the default when none was). The export list is never written
  // over either. The caller keeps that file open (base::FileHold) until the
  // load returns, so that no file created meanwhile can take its identity.
  const char* key_file_path = "";
  base::FileId key_file_read = {};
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
// dictionary, in that order (state.h says what each step writes). Anything
// but `loaded` leaves `c` empty and writes no export list (one written before
// a later step failed is cut and removed again). An export path that reaches
// the catalogue, the dictionary or the key file (under any name: another
// spelling, a hard or a symbolic link; the catalogue and the key file also as
// the very files that were read, should their paths have been renamed over
// since) gets no export list and that file stays as it is; the load goes on
// as usual. A dictionary path that reaches the export list just written (no
// dictionary was there) loads no dictionary. record_count must be > 0.
LoadResult initialise(Catalogue& c, const LoadRequest& request) noexcept;

// The first steps of initialise(): releases what `c` holds, reads the
// catalogue file at `path` whole, allocates the line arrays and the search's
// storage, splits the text into `record_count` records (record_count > 0)
// and counts its bytes. The merged order stays null. Anything but `loaded`
// leaves `c` empty. `*read`, when given, receives the identity of the file
// opened, and `*hold` keeps that file open after a load.
LoadResult read_and_split(Catalogue& c, const char* path, int32_t record_count,
                          base::FileId* read = nullptr, base::FileHold* hold = nullptr) noexcept;

// Releases everything the catalogue holds; `c` is empty afterwards. Does
// nothing when it is empty already.
void release(Catalogue& c) noexcept;

// Splits c.text in place, whole, as read_and_split() does piece by piece:
// TAB becomes a zero byte; fills line_starts, line_keys and the field 8
// hashes in line_hashes (allocated already) for the first record_count
// lines, points the records that the file lacks at the empty string after
// the text, and sets line_count and records_end.
void split(Catalogue& c) noexcept;

}  // namespace catalogue
