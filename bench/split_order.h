// The split's order of a catalogue - its record index, key index and file
// order as read_and_split() leaves them - kept so that every round of a merge
// benchmark starts from the same input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/alloc.h"
#include "catalogue/state.h"

namespace bench {

class SplitOrder {
 public:
  explicit SplitOrder(const catalogue::Catalogue& c)
      : records_(c.record_index, c.record_index + count(c)),
        keys_(c.key_index, c.key_index + count(c)),
        lines_(c.file_order, c.file_order + count(c)) {}

  // Puts `c` back in the split's state. The merge reorders the arrays and
  // leaves the line starts in an array of their own, which the split's state
  // has in the record index.
  void restore(catalogue::Catalogue& c) const {
    if (c.line_starts != c.record_index) base::release(c.line_starts);
    std::copy(records_.begin(), records_.end(), c.record_index);
    std::copy(keys_.begin(), keys_.end(), c.key_index);
    std::copy(lines_.begin(), lines_.end(), c.file_order);
    c.line_starts = c.record_index;
  }

 private:
  static std::size_t count(const catalogue::Catalogue& c) { return static_cast<std::size_t>(c.record_count); }

  std::vector<int32_t> records_, keys_, lines_;
};

}  // namespace bench
