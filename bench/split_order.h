// Every round of a merge benchmark starts from the split's order: the merge
// leaves that as it is and writes the merged order into arrays of its own,
// which a round releases again before the next.
#pragma once

#include "base/alloc.h"
#include "catalogue/state.h"

namespace bench {

// Releases the merged order of `c`, which then holds the split's order alone,
// as read_and_split() left it.
inline void forget_merge(catalogue::Catalogue& c) {
  base::release(c.record_starts);
  base::release(c.record_keys);
  base::release(c.record_of_line);
  c.record_starts = nullptr;
  c.record_keys = nullptr;
  c.record_of_line = nullptr;
}

}  // namespace bench
