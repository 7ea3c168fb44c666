// The section merge: the catalogue file arrives as consecutive sections, each
// sorted by field 2. The merge reads the split's order (line_starts and
// line_keys, which it leaves as they are) and writes the merged order:
// record_starts and record_keys in one stable order by field 2 in byte-wise
// order, and record_of_line, the record number of each line. Records with
// equal keys keep the order in which they stand in the file. The order is always that of merging the
// sections cumulatively from the front, two runs at a time; for sections that
// are not sorted that differs from a sort, and merge.cpp tells how one k-way
// merge gives it in O(N log S) all the same.
#pragma once

#include <cstdint>

#include "catalogue/state.h"

namespace catalogue {

// Merges the sections of `c` (after split()): allocates and fills
// c.record_starts, c.record_keys and c.record_of_line, which must be null. For
// record count >= 2 and section_count >= 2 it rewrites section_lengths[1..]
// as running sums: entry s becomes the sum of the lengths of sections 0 to s,
// negative lengths counted as 0, saturated at INT32_MAX. Sections reaching
// past the record count are cut at it; records after the last section keep
// their place: record number = line. Returns false when its arrays cannot be allocated; `c` is
// then as before and section_lengths unchanged.
bool merge_sections(Catalogue& c, int32_t* section_lengths, int32_t section_count) noexcept;

}  // namespace catalogue
