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
  base::release(c.record_index);
  base::release(c.key_index);
  base::release(c.file_order);
  c.record_index = nullptr;
  c.key_index = nullptr;
  c.file_order = nullptr;
}

}  // namespace bench
