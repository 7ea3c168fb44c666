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

// The zero padding after the catalogue text. The buffer holds text_length
// bytes of text, whose last is zero, then 1 + kTextPadding zero bytes: the
// first, at offset text_length, is the empty string at which the records that
// the file lacks point, and the rest let every reader run past the text's end
// without a bounds check. The readers that rely on it: the field walk passes
// at most ten more zero bytes (field 10) and reads blocks of up to 64 bytes
// from a line's start (fields.h); the substring search reads up to
// kFindOverread bytes past its range (scan.h); the key comparisons read up to
// kKeyReadPast - 1 bytes past a key's end (byte_order.h); the export list
// copies 16 bytes at a time, up to 15 past a field, and its fast form reads
// kFastReach bytes from a line's start only where they end inside the buffer,
// padding included (export_list.cpp). 80 covers all of them. The dictionary text has padding of its own, below.
inline constexpr std::size_t kTextPadding = 80;

// The loaded dictionary, written by load_dictionary(), the last step of
// initialise(); all null and 0 before it, and after read_and_split() alone.
struct Dictionary {
  // The file's bytes (CR LF read as LF), every ';' and LF a zero byte, then
  // kKeyReadPast zero bytes (byte_order.h): the first ends the last key, the
  // rest keep the key comparisons' word reads inside. Null without a file.
  unsigned char* text;
  // 1 + the LF bytes read (a final LF gives a last, empty entry; an empty
  // file gives one entry, the empty key). 0 without a file: it is missing,
  // not a regular file or cannot be opened, or it is 2^31 - 1 bytes or more
  // (or its size cannot be told).
  int32_t entry_count;
  // entry_count entries each, null without a file. Entry e is line e.
  int32_t* key_positions;    // offset of the key's first byte in `text`
  // The first eight bytes of each key as a big-endian number, the bytes
  // after its end as zero: the binary search compares these first and reads
  // the text only when they are equal.
  uint64_t* key_prefixes;
  int32_t* value_positions;  // offset after the line's last ';', or kNoValue
  // One per record, indexed by record number: kNotLookedUp, kNoValue or a
  // value position. Set to kNotLookedUp by load_dictionary() even without a
  // dictionary file (in initialise(), in the block that held line_hashes;
  // else allocated); lookup() fills it in.
  int32_t* cache;
};

// The result of the last search: records[0..count) are record numbers. Both
// are written by each search().
struct ResultList {
  // Room for record_count entries, allocated by read_and_split(); its
  // contents are undefined until the first search.
  int32_t* records;
  int32_t count;  // 0 until the first search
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
// bits. A search with a pattern clears and fills the bitmaps and their
// counts; a search with the empty pattern lists every record (those whose
// field 10 is the filter, when there is one) without them and leaves both as
// the last search with a pattern left them.
struct Buckets {
  // Each bitmap_words(record_count) words, allocated by read_and_split();
  // undefined until the first search with a pattern.
  uint64_t* bits[kBucketCount];
  int32_t counts[kBucketCount];  // the set bits of each bitmap; 0 at load
};

// Words of a bitmap with one bit per record.
inline std::size_t bitmap_words(int32_t records) noexcept {
  return (static_cast<std::size_t>(records) + 63) / 64;
}

// The index of field 8 that answers ff37, written by build_field8_index()
// right after the merge (all null and 0 before it): an open-addressing table
// with linear probing, one slot per distinct field 8 text. A slot is 32 bits:
// the lowest record number with that text, plus 1, in its low record_bits
// bits (the fewest that hold the record count; 0 is a free slot), and in the
// bits above them the lowest 32 - record_bits bits of the text's 32-bit hash
// (whose high bits picked the slot). Room for
// n + n/2 + 1 slots for n records (6 bytes a record), so that at most two
// thirds are taken.
// The records that the file lacks have an empty field 8 and share one slot,
// the empty text's.
struct Field8Index {
  uint32_t* slots;
  std::size_t capacity;  // slots
  int record_bits;
};

// The catalogue, step by step through catalogue::initialise():
//  1. read_and_split() reads the file into `text` (setting text_length, the
//     last byte to zero, and record_count), allocating line_starts,
//     line_keys, line_hashes, results.records and buckets.bits once the
//     file's size is judged; the split works on each piece of the text as
//     it is read (split() does the same on a whole text), writing the
//     text's TABs, line_starts, line_keys, line_hashes, line_count and
//     records_end; then byte_counts is counted;
//  2. merge_sections() allocates and writes record_starts, record_keys and
//     record_of_line, reading line_starts and line_keys;
//  3. build_field8_index() writes field8, reading line_hashes;
//  4. write_export_list() writes the export list file and nothing here;
//  5. load_dictionary() writes dictionary, taking line_hashes' block as its
//     cache (initialise() hands it over and sets line_hashes to null).
// No step changes what an earlier one wrote (but for line_hashes' block,
// which the dictionary takes over once the index is built). After that only the queries
// write: search() the results and buckets, lookup() the dictionary's cache.
// A failure in any step releases everything: the catalogue is then all null
// and 0, as at load.
//
// A line is a run of bytes ending at an LF, or at the text's last byte (set to
// zero: the file's final LF ends no line of its own). Line i is the i-th such
// run from the start; an empty one is a line like any other. Record numbers
// are the merged order, not the file's: the arrays below are indexed either
// by line (the split's order) or by record number (the merged order).
//
// The records that the file lacks, when it has fewer lines than
// record_count, take the positions from line_count to record_count - 1 of the
// split's order as if they were lines: their start and their key are both
// text_length (the empty string after the text), so every field of theirs is
// empty; the merge gives them record numbers like any other position. A
// record r is one of them exactly when record_starts[r] == text_length: every
// line starts before the text's last byte.
struct Catalogue {
  int32_t record_count;  // from the load's request, > 0 once loaded
  // The catalogue file's bytes (CR LF read as LF), every TAB a zero byte, the
  // last byte read set to zero; the padding after it is kTextPadding's.
  unsigned char* text;
  int32_t text_length;  // bytes read, after CR LF became LF; at least 1
  // Indexed by line, record_count entries each (the split's order; from
  // line_count on, the records that the file lacks): allocated by
  // read_and_split(), written by split() and never changed after. A line
  // with fewer than two TABs has its key at text_length, the empty string.
  int32_t* line_starts;     // offset of each line's first byte
  int32_t* line_keys;       // offset of each line's field 2
  // The hash of each line's field 8 (field8_hash() of what
  // field_of_line(line, 8) gives), for the lines 0 to line_count - 1: taken
  // by the split while the line is in the cache, so that the index of field
  // 8, built after the merge, walks no line again. Only for the load:
  // allocated by read_and_split() with the line arrays; once the index is
  // built, initialise() gives the block to load_dictionary() as the cache
  // (one entry per record as well, so the load takes no fresh block for
  // it), and line_hashes is null after the load.
  uint32_t* line_hashes;
  // Lines that are records: min(record_count, 1 + the LFs before the text's
  // last byte).
  int32_t line_count;
  // The offset at which the first line that is not a record starts, just
  // past the LF of line record_count - 1; text_length when every line is a
  // record. The substring searches read the text up to here.
  int32_t records_end;
  // Indexed by record number, record_count entries each (the merged order):
  // written by merge_sections(), null before it (and after read_and_split()
  // alone), never changed after. Each entry is a copy of the same line's
  // entry in line_starts and line_keys.
  int32_t* record_starts;   // offset of each record's first byte
  int32_t* record_keys;     // offset of each record's field 2
  // Indexed by line like line_starts: the record number that the merge gave
  // each line, so that record_starts[record_of_line[i]] == line_starts[i].
  int32_t* record_of_line;
  // How often each byte occurs in an even sample of text[0..text_length):
  // all of it up to 256 KiB, else 256 slices of 1 KiB. Counted after the
  // split, so TABs count as zero bytes, as does the last byte. The substring
  // searches test a needle's rarest bytes first.
  uint32_t byte_counts[256];
  ResultList results;
  Buckets buckets;
  Field8Index field8;
  Dictionary dictionary;
};

}  // namespace catalogue
