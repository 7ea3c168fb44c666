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
// (a line's start; walked only when a slot's tag matches), probing from slot
// `i`, its home; of the records with equal texts the table keeps the lowest.
// The build tries the home slot itself first: most lines find it free.
void insert_from(const Catalogue& c, Field8Index& index, std::size_t i, int32_t record,
                 const unsigned char* line, uint32_t hash) noexcept {
  const SlotFormat format{index.record_bits};
  const uint32_t tag = format.tag_of(hash);
  for (;; i = next(i, index.capacity)) {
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
  // The lines in file order, their hashes taken by the split. The table is
  // larger than the caches from a few hundred thousand records on: the slot
  // of the line kAhead lines on is asked for while this one goes in, so that
  // a miss's wait overlaps those of the lines before it. The rest of a
  // line's data (its hash, its record number) is read in order.
  const uint32_t* const hashes = c.line_hashes;
  const int32_t lines = c.line_count;
  const std::size_t capacity = index.capacity;
  uint32_t* const slots = index.slots;
  const SlotFormat format{index.record_bits};
  constexpr int32_t kAhead = 16;
  for (int32_t line = 0; line < lines && line < kAhead; ++line)
    base::prefetch_for_write(slots + home(hashes[line], capacity));
  for (int32_t line = 0; line < lines; ++line) {
    if (line + kAhead < lines) base::prefetch_for_write(slots + home(hashes[line + kAhead], capacity));
    const uint32_t hash = hashes[line];
    const std::size_t i = home(hash, capacity);
    const int32_t record = c.record_of_line[line];
    if (slots[i] == kFreeSlot) {
      slots[i] = format.slot(record, format.tag_of(hash));
    } else {
      insert_from(c, index, i, record, c.text + c.line_starts[line], hash);
    }
  }
  // The records that the file lacks have every field empty: the lowest of
  // them stands for all.
  if (c.line_count < c.record_count) {
    for (int32_t r = 0; r < c.record_count; ++r) {
      if (c.record_starts[r] == c.text_length) {
        const uint32_t hash = field8_hash({});
        insert_from(c, index, home(hash, index.capacity), r, c.text + c.text_length, hash);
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
