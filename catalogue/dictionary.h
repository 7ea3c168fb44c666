// The dictionary file: sorted lines of key ';' value, read whole (CR LF read
// as LF). A key runs from the line's start to its first ';' (or the whole
// line), a value from after its last ';' to the line end. Lookups are binary
// searches in byte-wise order; each record's outcome is cached.
#pragma once

#include <cstdint>
#include <string_view>

#include "catalogue/state.h"

namespace catalogue {

// Creates the cache for `record_count` records (all "not looked up") and loads
// the file at `path`. No file - one missing, not a regular file, that cannot
// be opened, or of 2^31 - 1 bytes (2 GiB less one) or more - gives the empty
// dictionary (entry_count 0), with the cache all the same. Returns false when an allocation fails; `d` is then
// empty and holds nothing. A non-null `cache` is a block from base::allocate_filled
// of record_count entries, whatever they hold, that becomes the cache (the
// dictionary owns it from here, released with it, also when this fails);
// null allocates one.
bool load_dictionary(Dictionary& d, const char* path, int32_t record_count,
                     int32_t* cache = nullptr) noexcept;

void release_dictionary(Dictionary& d) noexcept;

// The entry whose key equals `key`, or -1; the binary search of the loaded
// dictionary, meeting duplicates in its own order. `key` is a field in place
// in the catalogue text (byte_order.h).
int32_t find_entry(const Dictionary& d, const unsigned char* key) noexcept;

// The value position of record r's entry, or -1 when it has none (no entry,
// or an entry without ';'). Caches the outcome.
int32_t lookup(Catalogue& c, int32_t record) noexcept;

// The zero-terminated value at a value position.
inline std::string_view value_at(const Dictionary& d, int32_t position) noexcept {
  return reinterpret_cast<const char*>(d.text + position);
}

}  // namespace catalogue
