// Everything the song catalogue holds between ff1 and ff11. Plain data, zero
// at load: the library has no static initialisation of its own, and nothing is
// freed at unload. Every array comes from core::allocate and is released by
// catalogue::release().
#pragma once

#include <cstdint>

namespace catalogue {

// The loaded dictionary: its text (';' and LF turned into zero bytes), one key
// and one value position per entry, and the per-record lookup cache.
struct Dictionary {
  unsigned char* text;
  int32_t entry_count;      // E: 1 + the LF bytes read; 0 without a file
  int32_t* key_positions;   // E entries
  int32_t* value_positions; // E entries; kNoValue for an entry without ';'
  int32_t* cache;           // one per record: kNotLookedUp, kAbsent or a value position
};

// The result of the last search, and the five buckets it is made of.
struct ResultList {
  int32_t* records;  // room for the record count
  int32_t count;
};

enum Bucket : int {
  Field2Exact,
  Field3Exact,
  Field3Prefix,
  Field2Prefix,
  Contains,
  kBucketCount
};

struct Buckets {
  int32_t* records[kBucketCount];  // each with room for the record count
  int32_t counts[kBucketCount];
};

struct Catalogue {
  int32_t record_count;
  // The catalogue file's bytes (CR LF read as LF), every TAB a zero byte, the
  // last byte read set to zero, followed by one more zero byte at offset
  // text_length: the empty string at which records and keys that the file
  // lacks point.
  unsigned char* text;
  int32_t text_length;
  int32_t* record_index;  // offset of each record's first byte, merged order
  int32_t* key_index;     // offset of each record's field 2, merged order
  int32_t* file_order;    // record number of each line, in file order
  int32_t line_count;     // lines that are records: min(record count, lines)
  uint64_t* candidates;   // one bit per record: scratch of the search
  ResultList results;
  Buckets buckets;
  Dictionary dictionary;
};

}  // namespace catalogue
