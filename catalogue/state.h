// Everything the song catalogue holds between ff1 and ff11. Plain data, zero
// at load: the library has no static initialisation of its own, and nothing is
// freed at unload. Every array comes from base::allocate and is released by
// catalogue::release().
#pragma once

#include <cstddef>
#include <cstdint>

namespace catalogue {

// No value: the value position of an entry whose line holds no ';', and the
// cache entry of a record looked up without finding a value.
inline constexpr int32_t kNoValue = -2;
// The cache entry of a record not looked up yet.
inline constexpr int32_t kNotLookedUp = -1;

// The loaded dictionary: its text (';' and LF turned into zero bytes, zero
// bytes after the last byte read: one ends the last key, the rest are for the
// word reads of byte_order.h), one key and one value position per entry, and
// the per-record lookup cache.
struct Dictionary {
  unsigned char* text;
  int32_t entry_count;       // 1 + the LF bytes read; 0 without a file
  int32_t* key_positions;    // entry_count entries
  // The first eight bytes of each key as a big-endian number, the bytes
  // after its end as zero: the binary search compares these first and reads
  // the text only when they are equal.
  uint64_t* key_prefixes;    // entry_count entries
  int32_t* value_positions;  // entry_count entries, or kNoValue
  int32_t* cache;            // one per record: kNotLookedUp, kNoValue or a value position
};

// The result of the last search.
struct ResultList {
  int32_t* records;  // room for the record count
  int32_t count;
};

// The ranks of a search, in the order in which they are concatenated.
enum Bucket : int {
  Field2Exact,
  Field3Exact,
  Field3Prefix,
  Field2Prefix,
  Contains,
  kBucketCount
};

// The search's working storage. A record lands in at most one bucket and
// each bucket lists its records in ascending order, so each bucket is kept as
// a bitmap over record numbers: room for every record, an eighth of the
// memory of an array, and emitting it in record order is a scan of the set
// bits.
struct Buckets {
  uint64_t* bits[kBucketCount];  // each bitmap_words(record_count) words
  int32_t counts[kBucketCount];
};

// Words of a bitmap with one bit per record.
inline std::size_t bitmap_words(int32_t records) noexcept {
  return (static_cast<std::size_t>(records) + 63) / 64;
}

// The index of field 8 that answers ff37: an open-addressing table with
// linear probing, one slot per distinct field 8 text. A slot is 32 bits: the
// lowest record number with that text, plus 1, in its low record_bits bits
// (the fewest that hold the record count; 0 is a free slot), and in the bits
// above them as many bits of the text's hash as are left. Room for one and a
// half slots per record, 6 bytes, so that at most two thirds are taken.
struct Field8Index {
  uint32_t* slots;
  std::size_t capacity;  // slots
  int record_bits;
};

struct Catalogue {
  int32_t record_count;
  // The catalogue file's bytes (CR LF read as LF), every TAB a zero byte, the
  // last byte read set to zero. One more zero byte follows at text_length: the
  // empty string at which the records and keys that the file lacks point.
  unsigned char* text;
  int32_t text_length;
  // The split's order, written by split() and never changed: position p
  // is line p of the file for p < line_count; the positions from line_count
  // to record_count - 1 are the records that the file lacks, each at the
  // empty string after the text. record_count entries each. The search and
  // the field 8 index walk the text front to back through these.
  int32_t* line_starts;   // offset of each line's first byte
  int32_t* line_keys;     // offset of each line's field 2
  int32_t line_count;     // lines that are records: min(record count, lines)
  int32_t records_end;    // offset just past the last line that is a record
  // The merged order, written by merge_sections() (null until then): record
  // number r is position r. record_count entries each.
  int32_t* record_index;  // offset of each record's first byte
  int32_t* key_index;     // offset of each record's field 2
  int32_t* file_order;    // the record number of each position of the split's order
  // How often each byte occurs in a sample of the text: the substring
  // searches test a needle's rarest bytes first.
  uint32_t byte_counts[256];
  ResultList results;
  Buckets buckets;
  Field8Index field8;
  Dictionary dictionary;
};

}  // namespace catalogue
