#include "catalogue/dictionary.h"

#include <cstring>

#include "base/alloc.h"
#include "base/files.h"
#include "catalogue/fields.h"

namespace catalogue {
namespace {

// The entry count is 1 + the LF bytes and must fit 32 bits signed.
constexpr std::uint64_t kMaxDictionaryFile = base::kMaxAddressableFile - 1;

// Compares `q` with the zero-terminated key at `key` in byte-wise order.
int compare_key(std::string_view q, const unsigned char* key) noexcept {
  for (std::size_t i = 0;; ++i) {
    if (i == q.size()) return key[i] == 0 ? 0 : -1;
    const auto a = static_cast<unsigned char>(q[i]);
    if (key[i] == 0) return 1;
    if (a != key[i]) return a < key[i] ? -1 : 1;
  }
}

// The first eight bytes of a zero-terminated key, big-endian, zero after its
// end. Key bytes are never zero, so the numbers order as the keys' first
// eight bytes do, an ended key first.
uint64_t prefix_of(const unsigned char* key) noexcept {
  uint64_t out = 0;
  int i = 0;
  for (; i < 8 && key[i] != 0; ++i) out = out << 8 | key[i];
  return i == 0 ? 0 : out << (8 * (8 - i));
}

// The same for a query; its bytes are never zero either (it is a field).
uint64_t prefix_of(std::string_view q) noexcept {
  uint64_t out = 0;
  std::size_t i = 0;
  for (; i < 8 && i < q.size(); ++i) out = out << 8 | static_cast<unsigned char>(q[i]);
  return i == 0 ? 0 : out << (8 * (8 - i));
}

void fill_entries(Dictionary& d, unsigned char* text, std::size_t size) noexcept {
  int32_t entry = 0;
  d.key_positions[0] = 0;
  d.value_positions[0] = kNoValue;
  for (std::size_t p = 0; p < size; ++p) {
    if (text[p] == ';') {
      text[p] = 0;
      d.value_positions[entry] = static_cast<int32_t>(p + 1);
    } else if (text[p] == '\n') {
      text[p] = 0;
      ++entry;
      d.key_positions[entry] = static_cast<int32_t>(p + 1);
      d.value_positions[entry] = kNoValue;
    }
  }
}

}  // namespace

bool load_dictionary(Dictionary& d, const char* path, int32_t record_count) noexcept {
  d = Dictionary{};
  d.cache = base::allocate_array<int32_t>(static_cast<std::size_t>(record_count));
  if (d.cache == nullptr) return false;
  std::memset(d.cache, 0xff, static_cast<std::size_t>(record_count) * sizeof(int32_t));
  static_assert(kNotLookedUp == -1, "the cache is filled with all-ones bytes");

  base::FileBytes file;
  switch (base::read_text_file(path, kMaxDictionaryFile, 1, file)) {
    case base::ReadStatus::ok:
      break;
    case base::ReadStatus::no_memory:
      release_dictionary(d);
      return false;
    default:
      return true;  // no dictionary: every lookup is absent
  }
  std::size_t lines = 0;
  for (const unsigned char* p = file.data; (p = static_cast<const unsigned char*>(
           std::memchr(p, '\n', file.size - static_cast<std::size_t>(p - file.data))));
       ++p)
    ++lines;
  const std::size_t entries = lines + 1;
  d.text = file.data;
  d.key_positions = base::allocate_array<int32_t>(entries);
  d.value_positions = base::allocate_array<int32_t>(entries);
  d.key_prefixes = base::allocate_array<uint64_t>(entries);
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

int32_t find_entry(const Dictionary& d, std::string_view key) noexcept {
  if (d.entry_count == 0) return -1;
  const uint64_t prefix = prefix_of(key);
  int32_t lo = 0;
  int32_t hi = d.entry_count - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    // Equal prefixes of a query shorter than eight bytes mean equal keys;
    // otherwise the bytes from the ninth on decide.
    const uint64_t other = d.key_prefixes[mid];
    const int order = prefix != other ? (prefix < other ? -1 : 1)
                      : key.size() < 8 ? 0
                                       : compare_key(key.substr(8), d.text + d.key_positions[mid] + 8);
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
  if (cached == kAbsent) return -1;
  if (cached >= 0) return cached;
  const int32_t entry = find_entry(c.dictionary, field(c, record, 2));
  // An entry without ';' has no value: it counts as absent.
  const int32_t value = entry < 0 ? kNoValue : c.dictionary.value_positions[entry];
  cached = value == kNoValue ? kAbsent : value;
  return value == kNoValue ? -1 : value;
}

}  // namespace catalogue
