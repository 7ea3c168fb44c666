#include "catalogue/field8_index.h"

#include <bit>
#include <cstring>

#include "base/alloc.h"
#include "base/bits.h"
#include "catalogue/fields.h"

namespace catalogue {
namespace {

constexpr uint32_t kFreeSlot = 0;

// The slot where a text's probe starts: the hash scaled to the capacity,
// which needs no power of two (capacity < 2^32, as the record count is below
// 2^31). The product's high half depends on the hash's high bits: at 1M
// records the top 21 pick the slot, and a tag of the low bits is
// independent of it.
std::size_t home(uint32_t hash, std::size_t capacity) noexcept {
  return static_cast<std::size_t>(uint64_t{hash} * static_cast<uint64_t>(capacity) >> 32);
}

std::size_t next(std::size_t slot, std::size_t capacity) noexcept {
  return slot + 1 == capacity ? 0 : slot + 1;
}

// The parts of a slot, and of a hash as a slot keeps it.
struct SlotFormat {
  int record_bits;

  uint32_t slot(int32_t record, uint32_t tag) const noexcept {
    return tag | (static_cast<uint32_t>(record) + 1);
  }
  int32_t record(uint32_t slot) const noexcept {
    return static_cast<int32_t>((slot & ((uint32_t{1} << record_bits) - 1)) - 1);
  }
  uint32_t tag(uint32_t slot) const noexcept { return slot >> record_bits << record_bits; }
  // The hash's bits that a slot holds, in their place: its lowest
  // 32 - record_bits bits (the high ones picked the slot).
  uint32_t tag_of(uint32_t hash) const noexcept { return hash << record_bits; }
};

// Adds `record`, whose field 8 has hash `hash` and is the text at `line`
// (a line's start; walked only when a slot's tag matches); of the records
// with equal texts the table keeps the lowest.
void insert(const Catalogue& c, Field8Index& index, int32_t record, const unsigned char* line,
            uint32_t hash) noexcept {
  const SlotFormat format{index.record_bits};
  const uint32_t tag = format.tag_of(hash);
  for (std::size_t i = home(hash, index.capacity);; i = next(i, index.capacity)) {
    uint32_t& slot = index.slots[i];
    if (slot == kFreeSlot) {
      slot = format.slot(record, tag);
      return;
    }
    if (format.tag(slot) == tag && field(c, format.record(slot), 8) == field_of_line(line, 8)) {
      if (record < format.record(slot)) slot = format.slot(record, tag);
      return;
    }
  }
}

}  // namespace

bool build_field8_index(Catalogue& c) noexcept {
  Field8Index& index = c.field8;
  const auto n = static_cast<std::size_t>(c.record_count);
  // One and a half slots per record (and one, so that a probe always meets
  // a free slot): 6 bytes a record, and linear probes stay short.
  index.capacity = n + n / 2 + 1;
  index.record_bits = std::bit_width(static_cast<uint32_t>(c.record_count));
  index.slots = base::allocate_filled_array<uint32_t>(index.capacity);
  if (index.slots == nullptr) {
    index = {};
    return false;
  }
  std::memset(index.slots, 0, index.capacity * sizeof(uint32_t));  // every slot free
  // The lines in file order, their hashes taken by the split: a batch's
  // slots are asked for, then the batch is inserted. The table is larger
  // than the caches from a few hundred thousand records on, and the slots of
  // one batch are then fetched at once rather than one after the other.
  const uint32_t* const hashes = c.line_hashes;
  constexpr int32_t kBatch = 64;
  for (int32_t line = 0; line < c.line_count; line += kBatch) {
    const int32_t m = c.line_count - line < kBatch ? c.line_count - line : kBatch;
    for (int32_t i = 0; i < m; ++i)
      base::prefetch_for_write(index.slots + home(hashes[line + i], index.capacity));
    for (int32_t i = 0; i < m; ++i)
      insert(c, index, c.record_of_line[line + i], c.text + c.line_starts[line + i], hashes[line + i]);
  }
  // The records that the file lacks have every field empty: the lowest of
  // them stands for all.
  if (c.line_count < c.record_count) {
    for (int32_t r = 0; r < c.record_count; ++r) {
      if (c.record_starts[r] == c.text_length) {
        insert(c, index, r, c.text + c.text_length, field8_hash({}));
        break;
      }
    }
  }
  return true;
}

void release_field8_index(Field8Index& index) noexcept {
  base::release(index.slots);
  index = {};
}

int32_t find_field8(const Catalogue& c, std::string_view text) noexcept {
  const Field8Index& index = c.field8;
  if (c.record_count <= 0 || index.slots == nullptr) return -1;
  if (!text.empty() && (std::memchr(text.data(), '\n', text.size()) != nullptr ||
                        std::memchr(text.data(), 0, text.size()) != nullptr))
    return -1;
  const SlotFormat format{index.record_bits};
  const uint32_t hash = field8_hash(text);
  const uint32_t tag = format.tag_of(hash);
  for (std::size_t i = home(hash, index.capacity);; i = next(i, index.capacity)) {
    const uint32_t slot = index.slots[i];
    if (slot == kFreeSlot) return -1;
    if (format.tag(slot) == tag && field(c, format.record(slot), 8) == text) return format.record(slot);
  }
}

}  // namespace catalogue
