// The ranked search (ff10). It allocates nothing.
#pragma once

#include <cstdint>
#include <string_view>

#include "catalogue/state.h"

namespace catalogue {

// Fills c.results with the records matching `pattern`, ranked: Field2Exact
// (for a one-byte pattern: field 2 starts with it), Field3Exact, Field3Prefix,
// Field2Prefix, Contains (in field 7, 6, 3 or 2); each rank in record order.
// An empty pattern lists every record. A non-empty filter keeps only records
// whose field 10 equals it. Does nothing when no catalogue is loaded.
void search(Catalogue& c, std::string_view pattern, std::string_view filter) noexcept;

}  // namespace catalogue
