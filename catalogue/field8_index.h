// The index of field 8 that answers ff37 in constant time: built once per
// load, after the merge has fixed the record numbers, so that each distinct
// text keeps its lowest record number. A lookup hashes the text, probes the
// table and confirms a candidate by walking its record to field 8.
#pragma once

#include <cstdint>
#include <string_view>

#include "catalogue/state.h"

namespace catalogue {

// Builds c.field8 for the merged catalogue (after merge_sections()). False,
// with c.field8 empty, when its table cannot be allocated.
bool build_field8_index(Catalogue& c) noexcept;

void release_field8_index(Field8Index& index) noexcept;

// The lowest record number whose field 8 equals `text`, or -1; -1 as well
// when the catalogue has no index. A field ends at its first zero byte or LF,
// so a text holding either matches nothing. Allocates nothing.
int32_t find_field8(const Catalogue& c, std::string_view text) noexcept;

}  // namespace catalogue
