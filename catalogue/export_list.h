// The export list file: one line per record in record-number order, written
// right after the merge. Each line holds twelve TAB-terminated columns:
//   record number, fields 0, 3, 1, 2, 4, 7, 5, 6, the digit 0,
//   the media-kind flag (1 when field 8 ends with ".mid" or ".mp3"), field 10
// Every line but the last ends with the platform's line end; the last ends
// with one zero byte instead.
#pragma once

#include <span>
#include <string_view>

#include "base/files.h"
#include "catalogue/state.h"

namespace catalogue {

// 1 when field 8 ends with ".mid" or ".mp3", byte for byte; else 0.
bool media_kind(std::string_view field8) noexcept;

// Writes the export list of `c` to `path`, when the path reaches a regular
// file (an existing one or a new one) that is none of `inputs` (the files
// that the same load reads): anything else there - one of the inputs under
// any name, a FIFO, a device, a directory - is left as it is, and nothing is
// written. A file that cannot be created is skipped silently. When a write or
// the close fails, the file is cut to length 0 and removed again (through a
// symbolic link, its target), so that no list cut short is left. Returns
// false only when the write buffer cannot be allocated (nothing is written
// then). `*written`, when given, describes the file once it is written whole,
// for base::discard_written().
bool write_export_list(const Catalogue& c, const char* path,
                       std::span<const base::FileId> inputs = {},
                       base::FileId* written = nullptr) noexcept;

}  // namespace catalogue
