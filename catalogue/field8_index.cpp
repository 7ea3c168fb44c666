#include "catalogue/field8_index.h"

#include <bit>
#include <cstring>

#include "base/alloc.h"
#include "base/bits.h"
#include "catalogue/fields.h"

namespace catalogue {
namespace {

constexpr uint32_t kFreeSlot = 0;

constexpr uint64_t kOdd1 = 0x9e3779b97f4a7c15ull;
constexpr uint64_t kOdd2 = 0xc2b2ae3d27d4eb4full;

uint64_t mix(uint64_t h, uint64_t word) noexcept { return std::rotl(h ^ word * kOdd2, 31) * kOdd1; }

// A 64-bit hash of a text, read eight bytes at a time and never past its
// end (a lookup's text is the caller's): the last word overlaps the one
// before, and a short text is read as two overlapping halves. The finish
// spreads every input bit over the whole result, whose high half picks the
// slot and whose low half gives the bits that the slot keeps.
uint64_t hash_text(std::string_view text) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  uint64_t h = static_cast<uint64_t>(n) * kOdd1;
  if (n >= 8) {
    for (std::size_t i = 0; n - i > 8; i += 8) h = mix(h, base::load_little64(p + i));
    h = mix(h, base::load_little64(p + n - 8));
  } else if (n >= 4) {
    h = mix(h, uint64_t{base::load_little32(p)} << 32 | base::load_little32(p + n - 4));
  } else if (n > 0) {
    h = mix(h, uint64_t{p[0]} << 16 | uint64_t{p[n / 2]} << 8 | p[n - 1]);
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  return h ^ (h >> 33);
}

// The slot where a text's probe starts: the hash's high half scaled to the
// capacity, which needs no power of two (capacity < 2^32, as the record
// count is below 2^31).
std::size_t home(uint64_t hash, std::size_t capacity) noexcept {
  return static_cast<std::size_t>((hash >> 32) * static_cast<uint64_t>(capacity) >> 32);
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
  // The hash's bits that a slot holds, in their place (the low half of the
  // hash; the high half picked the slot).
  uint32_t tag_of(uint64_t hash) const noexcept { return static_cast<uint32_t>(hash) >> record_bits << record_bits; }
};

// Adds `record`, whose field 8 is `text` with hash `hash`; of the records
// with equal texts the table keeps the lowest.
void insert(const Catalogue& c, Field8Index& index, int32_t record, std::string_view text,
            uint64_t hash) noexcept {
  const SlotFormat format{index.record_bits};
  const uint32_t tag = format.tag_of(hash);
  for (std::size_t i = home(hash, index.capacity);; i = next(i, index.capacity)) {
    uint32_t& slot = index.slots[i];
    if (slot == kFreeSlot) {
      slot = format.slot(record, tag);
      return;
    }
    if (format.tag(slot) == tag && field(c, format.record(slot), 8) == text) {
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
  index.slots = base::allocate_array<uint32_t>(index.capacity);
  if (index.slots == nullptr) {
    index = {};
    return false;
  }
  std::memset(index.slots, 0, index.capacity * sizeof(uint32_t));  // every slot free
  // The lines in file order, so that the text is read front to back, a
  // batch at a time: the batch's texts are found and hashed and their slots
  // asked for, then inserted. The table is larger than the caches from a
  // few hundred thousand records on, and the slots of one batch are then
  // fetched at once rather than one after the other: for 1M records the
  // build took 125 ms one by one and takes 45 to 50 in batches, of which
  // about 35 are the walk to field 8 and the hashing.
  constexpr int32_t kBatch = 64;
  std::string_view texts[kBatch];
  uint64_t hashes[kBatch];
  for (int32_t line = 0; line < c.line_count; line += kBatch) {
    const int32_t m = c.line_count - line < kBatch ? c.line_count - line : kBatch;
    for (int32_t i = 0; i < m; ++i) {
      texts[i] = field_of_line(c.text + c.line_starts[line + i], 8);
      hashes[i] = hash_text(texts[i]);
      base::prefetch_for_write(index.slots + home(hashes[i], index.capacity));
    }
    for (int32_t i = 0; i < m; ++i) insert(c, index, c.record_of_line[line + i], texts[i], hashes[i]);
  }
  // The records that the file lacks have every field empty: the lowest of
  // them stands for all.
  if (c.line_count < c.record_count) {
    for (int32_t r = 0; r < c.record_count; ++r) {
      if (c.record_starts[r] == c.text_length) {
        insert(c, index, r, {}, hash_text({}));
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
  const uint64_t hash = hash_text(text);
  const uint32_t tag = format.tag_of(hash);
  for (std::size_t i = home(hash, index.capacity);; i = next(i, index.capacity)) {
    const uint32_t slot = index.slots[i];
    if (slot == kFreeSlot) return -1;
    if (format.tag(slot) == tag && field(c, format.record(slot), 8) == text) return format.record(slot);
  }
}

}  // namespace catalogue
