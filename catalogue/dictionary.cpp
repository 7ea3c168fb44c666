#include "catalogue/dictionary.h"

#include <bit>
#include <cstring>

#include "base/alloc.h"
#include "base/bits.h"
#include "base/files.h"
#include "base/simd.h"
#include "catalogue/byte_order.h"
#include "catalogue/fields.h"

namespace catalogue {
namespace {

// Files of this size (2^31 - 1 bytes) or more are refused: the entry count
// is 1 + the LF bytes and must fit 32 bits signed.
constexpr std::uint64_t kMaxDictionaryFile = base::kMaxAddressableFile - 1;

// The first eight bytes of a key in place, big-endian, zero after its end:
// the numbers order as the keys' first eight bytes do, an ended key first.
uint64_t prefix_of(const unsigned char* key) noexcept { return key_window<uint64_t>(key, 0); }

// The bitmaps of the ';' and LF bytes of the 64 bytes at p, which become zero
// bytes in place.
struct Ends {
  uint64_t semicolons = 0;
  uint64_t lfs = 0;
};

Ends cut_block(unsigned char* p) noexcept {
  using namespace base::simd;
  const Bytes16 semicolon = splat(';');
  const Bytes16 lf = splat('\n');
  Ends e;
  for (int i = 0; i < 4; ++i) {
    const Bytes16 v = load(p + 16 * i);
    const Bytes16 is_semicolon = equal(v, semicolon);
    const Bytes16 is_lf = equal(v, lf);
    store(p + 16 * i, and_not(v, is_semicolon | is_lf));
    e.semicolons |= uint64_t{movemask(is_semicolon)} << (16 * i);
    e.lfs |= uint64_t{movemask(is_lf)} << (16 * i);
  }
  return e;
}

// The LF bytes of text[0..size).
std::size_t count_lfs(const unsigned char* text, std::size_t size) noexcept {
  using namespace base::simd;
  const Bytes16 lf = splat('\n');
  std::size_t lfs = 0;
  std::size_t p = 0;
  for (; size - p >= 64; p += 64) {
    uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) mask |= uint64_t{movemask(equal(load(text + p + 16 * i), lf))} << (16 * i);
    lfs += static_cast<std::size_t>(base::count_bits(mask));
  }
  for (; p < size; ++p) lfs += text[p] == '\n';
  return lfs;
}

// Entry `entry` learns of the ';' or LF at offset p.
inline void on_semicolon(Dictionary& d, int32_t entry, std::size_t p) noexcept {
  d.value_positions[entry] = static_cast<int32_t>(p + 1);
}
inline void on_lf(Dictionary& d, int32_t& entry, std::size_t p) noexcept {
  ++entry;
  d.key_positions[entry] = static_cast<int32_t>(p + 1);
  d.value_positions[entry] = kNoValue;
}

// Every ';' and LF becomes a zero byte; each line's key starts after an LF
// and its value after its last ';'. 64 bytes at a time, visiting only the
// set bits of the two bitmaps, in the text's order; the rest a byte at a time.
void fill_entries(Dictionary& d, unsigned char* text, std::size_t size) noexcept {
  int32_t entry = 0;
  d.key_positions[0] = 0;
  d.value_positions[0] = kNoValue;
  std::size_t p = 0;
  for (; size - p >= 64; p += 64) {
    const Ends e = cut_block(text + p);
    for (uint64_t both = e.semicolons | e.lfs; both != 0; both &= both - 1) {
      const int bit = std::countr_zero(both);
      if (e.lfs >> bit & 1) {
        on_lf(d, entry, p + static_cast<std::size_t>(bit));
      } else {
        on_semicolon(d, entry, p + static_cast<std::size_t>(bit));
      }
    }
  }
  for (; p < size; ++p) {
    if (text[p] == ';') {
      text[p] = 0;
      on_semicolon(d, entry, p);
    } else if (text[p] == '\n') {
      text[p] = 0;
      on_lf(d, entry, p);
    }
  }
}

}  // namespace

bool load_dictionary(Dictionary& d, const char* path, int32_t record_count, int32_t* cache) noexcept {
  d = Dictionary{};
  d.cache = cache != nullptr ? cache : base::allocate_filled_array<int32_t>(static_cast<std::size_t>(record_count));
  if (d.cache == nullptr) return false;
  std::memset(d.cache, 0xff, static_cast<std::size_t>(record_count) * sizeof(int32_t));
  static_assert(kNotLookedUp == -1, "the cache is filled with all-ones bytes");

  base::FileBytes file;
  // The padding that state.h describes for the dictionary text.
  switch (base::read_text_file(path, kMaxDictionaryFile, kKeyReadPast, file)) {
    case base::ReadStatus::ok:
      break;
    case base::ReadStatus::no_memory:
      release_dictionary(d);
      return false;
    default:
      return true;  // no dictionary: every lookup is absent
  }
  const std::size_t lines = count_lfs(file.data, file.size);
  const std::size_t entries = lines + 1;
  d.text = file.data;
  d.key_positions = base::allocate_filled_array<int32_t>(entries);
  d.value_positions = base::allocate_filled_array<int32_t>(entries);
  d.key_prefixes = base::allocate_filled_array<uint64_t>(entries);
  if (d.key_positions == nullptr || d.value_positions == nullptr || d.key_prefixes == nullptr) {
    release_dictionary(d);
    return false;
  }
  d.entry_count = static_cast<int32_t>(entries);
  fill_entries(d, file.data, file.size);
  for (std::size_t e = 0; e < entries; ++e) d.key_prefixes[e] = prefix_of(d.text + d.key_positions[e]);
  return true;
}

void release_dictionary(Dictionary& d) noexcept {
  base::release(d.text);
  base::release(d.key_positions);
  base::release(d.value_positions);
  base::release(d.key_prefixes);
  base::release(d.cache);
  d = Dictionary{};
}

int32_t find_entry(const Dictionary& d, const unsigned char* key) noexcept {
  if (d.entry_count == 0) return -1;
  const uint64_t prefix = prefix_of(key);
  int32_t lo = 0;
  int32_t hi = d.entry_count - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    // Equal prefixes that hold the query's end mean equal keys; otherwise
    // the bytes from the ninth on decide.
    const uint64_t other = d.key_prefixes[mid];
    const unsigned char* entry_key = d.text + d.key_positions[mid];
    const int order = prefix != other      ? (prefix < other ? -1 : 1)
                      : (prefix & 0xff) == 0 ? 0
                                             : order_at(key, entry_key, first_difference(key, entry_key, 8));
    if (order > 0) {
      lo = mid + 1;
    } else if (order < 0) {
      hi = mid - 1;
    } else {
      return mid;
    }
  }
  return -1;
}

int32_t lookup(Catalogue& c, int32_t record) noexcept {
  int32_t& cached = c.dictionary.cache[record];
  if (cached == kNoValue) return -1;
  if (cached >= 0) return cached;
  // Field 2 of the record as the field walk finds it, in place: it ends at a
  // field end (an empty one is the empty string after the text).
  const std::string_view key = field(c, record, 2);
  const int32_t entry = find_entry(c.dictionary, key.empty() ? c.text + c.text_length
                                                             : reinterpret_cast<const unsigned char*>(key.data()));
  // No entry, or an entry without ';': no value either way.
  cached = entry < 0 ? kNoValue : c.dictionary.value_positions[entry];
  return cached == kNoValue ? -1 : cached;
}

}  // namespace catalogue
