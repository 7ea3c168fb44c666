// The field walk: field n of a record starts after the n-th field end counted
// from the record's first byte. A field never reaches past its own line: it
// ends at the next zero byte or LF, and a field the line lacks reads as empty.
// Every walk stays inside the catalogue's buffer without a bounds check: the
// text's last byte is zero, and the padding after it (kTextPadding, state.h)
// covers the walk's reads past it; the fields found there are empty.
#pragma once

#include <cstdint>
#include <string_view>

#include "catalogue/state.h"

namespace catalogue {

inline constexpr int kFieldsUsed = 11;  // fields 0 to 10

// First byte at or after p that ends a field (a zero byte or an LF). The text
// guarantees one before its end.
const unsigned char* find_field_end(const unsigned char* p) noexcept;

// Fields 0 to count-1 of the line that starts at `line`, in one walk.
void locate_fields(const unsigned char* line, int count, std::string_view* fields) noexcept;

// Field n of the line that starts at `line`.
std::string_view field_of_line(const unsigned char* line, int n) noexcept;

// Field n of record `record` (0 <= record < record count).
inline std::string_view field(const Catalogue& c, int32_t record, int n) noexcept {
  return field_of_line(c.text + c.record_starts[record], n);
}

// The field that starts at offset `at` of the catalogue text.
inline std::string_view field_at(const Catalogue& c, int32_t at) noexcept {
  const unsigned char* start = c.text + at;
  return {reinterpret_cast<const char*>(start), static_cast<std::size_t>(find_field_end(start) - start)};
}

// Field 2 of a record, the sort key, reached through the record keys.
inline std::string_view sort_key(const Catalogue& c, int32_t record) noexcept {
  return field_at(c, c.record_keys[record]);
}

// Field 2 of a line (line < c.line_count), reached through the line keys.
inline std::string_view line_key(const Catalogue& c, int32_t line) noexcept {
  return field_at(c, c.line_keys[line]);
}

inline bool valid_record(const Catalogue& c, int32_t record) noexcept {
  return record >= 0 && record < c.record_count;
}

}  // namespace catalogue
