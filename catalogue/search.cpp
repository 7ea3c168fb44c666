#include "catalogue/search.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/bits.h"
#include "catalogue/byte_order.h"
#include "catalogue/fields.h"
#include "catalogue/scan.h"

namespace catalogue {
namespace {

bool longer_with_prefix(std::string_view field, std::string_view pattern) noexcept {
  return field.size() > pattern.size() && field.starts_with(pattern);
}

const unsigned char* bytes_of(std::string_view v) noexcept {
  return reinterpret_cast<const unsigned char*>(v.data());
}

// Whether `pattern` occurs in `field`. When `hit` is given, it is the first
// occurrence in the field's line: a field that ends before the hit holds
// none, the field that the hit lies in holds it (a pattern holds no field
// end, so it never runs past one), and only a field after it needs a search.
bool contains(std::string_view field, const scan::Needle& pattern, const unsigned char* hit) noexcept {
  if (field.size() < pattern.size) return false;
  const unsigned char* begin = bytes_of(field);
  const unsigned char* end = begin + field.size();
  if (hit != nullptr) {
    if (end <= hit) return false;
    if (begin <= hit) return true;
  }
  return scan::find_padded(begin, end, pattern) != nullptr;
}

// The rank of a line for a pattern of two bytes or more, or kBucketCount.
Bucket classify(const std::string_view* f, std::string_view pattern, const scan::Needle& needle,
                const unsigned char* hit) noexcept {
  if (f[2] == pattern) return Field2Exact;
  if (f[3] == pattern) return Field3Exact;
  if (longer_with_prefix(f[3], pattern)) return Field3Prefix;
  if (longer_with_prefix(f[2], pattern)) return Field2Prefix;
  if (contains(f[7], needle, hit) || contains(f[6], needle, hit) ||
      contains(f[3], needle, hit) || contains(f[2], needle, hit))
    return Contains;
  return kBucketCount;
}

bool passes(std::string_view field10, std::string_view filter) noexcept {
  return filter.empty() || field10 == filter;
}

// Start of line `line` in the text (line < c.line_count).
inline int32_t line_start(const Catalogue& c, int32_t line) noexcept {
  return c.line_starts[line];
}

// The line holding offset `at`, searching forward from line `from` (whose
// start is at or before `at`): a galloping search, cheap whether the next hit
// is in the same line or far ahead.
int32_t line_of(const Catalogue& c, int32_t at, int32_t from) noexcept {
  int32_t lo = from;  // start <= at
  int32_t step = 1;
  int32_t hi = from + 1;  // start > at, or past the last line
  while (hi < c.line_count && line_start(c, hi) <= at) {
    lo = hi;
    step *= 2;
    hi = step < c.line_count - lo ? lo + step : c.line_count;  // lo + step may pass INT32_MAX
  }
  while (hi - lo > 1) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (line_start(c, mid) <= at) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo;
}

void list_all(Catalogue& c, std::string_view filter) noexcept {
  int32_t count = 0;
  for (int32_t r = 0; r < c.record_count; ++r)
    if (filter.empty() || field(c, r, 10) == filter) c.results.records[count++] = r;
  c.results.count = count;
}

inline void add(Buckets& b, Bucket bucket, int32_t record) noexcept {
  b.bits[bucket][record / 64] |= uint64_t{1} << (record % 64);
  ++b.counts[bucket];
}

// One-byte pattern: the records whose field 2 starts with that byte. The
// lines are taken in file order, as the text lies, each key through the
// line keys; the records go to the Field2Exact bitmap,
// which lists them in record order. (Walking the records in merged order
// instead jumps between as many places of the text as there are sections.)
void rank_lines_by_first_byte(Catalogue& c, unsigned char byte, std::string_view filter) noexcept {
  const int32_t lines = c.line_count;
  for (int32_t line = 0; line < lines; ++line) {
    if (lines - line > 16) base::prefetch(c.text + c.line_keys[line + 16]);
    if (c.text[c.line_keys[line]] != byte) continue;
    if (filter.empty() || field_of_line(c.text + line_start(c, line), 10) == filter)
      add(c.buckets, Field2Exact, c.record_of_line[line]);
  }
}

// Pattern first. Every rank needs the pattern somewhere in the record's line,
// so one pass of a substring search over the whole text finds the only lines
// worth classifying; each is classified once, from one walk over its fields,
// and the search goes on at the next line.
void rank_lines_with_pattern(Catalogue& c, std::string_view pattern, const scan::Needle& needle,
                             std::string_view filter) noexcept {
  const unsigned char* const end = c.text + c.records_end;
  const unsigned char* from = c.text;
  // Fields 0 to 7 for the ranks, and field 10 when there is a filter.
  const int fields = filter.empty() ? 8 : kFieldsUsed;
  int32_t line = 0;
  std::string_view f[kFieldsUsed];
  while (const unsigned char* hit = scan::find_padded(from, end, needle)) {
    line = line_of(c, static_cast<int32_t>(hit - c.text), line);
    // Everything a line needs is read in file order, as the text is; only the
    // bucket's bit goes to the record number.
    locate_fields(c.text + line_start(c, line), fields, f);
    // The filter decides alone when it fails, and it is the cheaper test.
    if (passes(f[10], filter)) {
      f[2] = line_key(c, line);  // field 2 is the line key, not the walk's
      const Bucket bucket = classify(f, pattern, needle, hit);
      if (bucket != kBucketCount) add(c.buckets, bucket, c.record_of_line[line]);
    }
    if (line + 1 >= c.line_count) break;
    from = c.text + line_start(c, line + 1);
  }
}

// Filter first. Only records whose field 10 equals the filter can be listed,
// and such a field stands in the text right after a zero byte and right
// before a field end: a substring search for the filter finds these lines,
// and each is classified with searches of its own fields.
void rank_lines_with_filter(Catalogue& c, std::string_view pattern, const scan::Needle& needle,
                            const scan::Needle& filter) noexcept {
  const unsigned char* const end = c.text + c.records_end;
  const unsigned char* from = c.text;
  int32_t line = 0;
  std::string_view f[kFieldsUsed];
  while (const unsigned char* hit = scan::find_padded(from, end, filter)) {
    if (hit == c.text || hit[-1] != 0 || !ends_field(hit[filter.size])) {
      // Not a whole field. The filter holds no zero byte, so the next field
      // that can equal it starts after the next zero byte; the starts before
      // it are not searched again one by one.
      const void* zero = std::memchr(hit, 0, static_cast<std::size_t>(end - hit));
      if (zero == nullptr) break;
      from = static_cast<const unsigned char*>(zero) + 1;
      continue;
    }
    line = line_of(c, static_cast<int32_t>(hit - c.text), line);
    locate_fields(c.text + line_start(c, line), kFieldsUsed, f);
    // A whole field. Field 10 of its line decides whether the line is
    // classified, so the line is done with either way, however many of its
    // other fields equal the filter.
    if (f[10] != std::string_view(reinterpret_cast<const char*>(filter.bytes), filter.size)) {
      if (line + 1 >= c.line_count) break;
      from = c.text + line_start(c, line + 1);
      continue;
    }
    const std::string_view walked_key = f[2];
    f[2] = line_key(c, line);
    // Every rank needs the pattern in field 2, 3, 6 or 7, and fields 2 to 7
    // stand one after another in the line: one search over them finds its
    // first occurrence there, or tells that the line cannot match. (Field 2
    // is the line key; it starts where the walk's does unless the line holds
    // a zero byte of the file's own before its second TAB, or has no second
    // TAB.)
    const unsigned char* first = nullptr;
    bool may_match = true;
    if (f[2].data() == walked_key.data()) {
      first = scan::find_padded(bytes_of(f[2]), bytes_of(f[7]) + f[7].size(), needle);
      may_match = first != nullptr;
    }
    if (may_match) {
      const Bucket bucket = classify(f, pattern, needle, first);
      if (bucket != kBucketCount) add(c.buckets, bucket, c.record_of_line[line]);
    }
    if (line + 1 >= c.line_count) break;
    from = c.text + line_start(c, line + 1);
  }
}

// Lines holding `needle` in the first part of the text, up to `limit`: how
// common it is, for choosing which of pattern and filter leads the search.
std::size_t lines_holding(const Catalogue& c, const scan::Needle& needle, const unsigned char* to,
                          std::size_t limit) noexcept {
  std::size_t lines = 0;
  for (const unsigned char* p = c.text; lines < limit;) {
    const unsigned char* hit = scan::find_padded(p, to, needle);
    if (hit == nullptr) break;
    ++lines;
    const void* lf = std::memchr(hit, '\n', static_cast<std::size_t>(to - hit));
    if (lf == nullptr) break;
    p = static_cast<const unsigned char*>(lf) + 1;
  }
  return lines;
}

// The filter leads when it is clearly the rarer of the two in a sample of
// the text (a line classified from the filter costs a little more: its
// fields are searched without a hit to start from). Either way gives the
// same records; only the time differs.
bool filter_leads(const Catalogue& c, const scan::Needle& pattern, const scan::Needle& filter) noexcept {
  constexpr std::size_t kMinSample = std::size_t{64} << 10;
  const auto length = static_cast<std::size_t>(c.records_end);
  const std::size_t sample = std::min(length, std::max(kMinSample, length / 64));
  const unsigned char* to = c.text + sample;
  const std::size_t pattern_lines = lines_holding(c, pattern, to, SIZE_MAX);
  return 2 * lines_holding(c, filter, to, pattern_lines / 2 + 1) < pattern_lines;
}

void search_ranked(Catalogue& c, std::string_view pattern, std::string_view filter) noexcept {
  Buckets& b = c.buckets;
  const std::size_t words = bitmap_words(c.record_count);
  for (int k = 0; k < kBucketCount; ++k) {
    std::memset(b.bits[k], 0, words * sizeof(uint64_t));
    b.counts[k] = 0;
  }
  // A pattern holding an LF cannot lie inside a field, nor can a filter.
  // The records that the file lacks have empty fields: they never match.
  if (pattern.find('\n') == std::string_view::npos && filter.find('\n') == std::string_view::npos &&
      c.line_count > 0) {
    if (pattern.size() == 1) {
      rank_lines_by_first_byte(c, static_cast<unsigned char>(pattern[0]), filter);
    } else {
      const scan::Needle needle(pattern, &c.byte_counts);
      const scan::Needle filter_needle(filter, &c.byte_counts);
      if (!filter.empty() && filter_leads(c, needle, filter_needle)) {
        rank_lines_with_filter(c, pattern, needle, filter_needle);
      } else {
        rank_lines_with_pattern(c, pattern, needle, filter);
      }
    }
  }
  int32_t count = 0;
  for (int k = 0; k < kBucketCount; ++k) {
    if (b.counts[k] == 0) continue;
    for (std::size_t w = 0; w < words; ++w) {
      for (uint64_t bits = b.bits[k][w]; bits != 0; bits &= bits - 1)
        c.results.records[count++] = static_cast<int32_t>(w * 64 + std::countr_zero(bits));
    }
  }
  c.results.count = count;
}

}  // namespace

void search(Catalogue& c, std::string_view pattern, std::string_view filter) noexcept {
  if (c.record_count <= 0) return;
  if (pattern.empty()) {
    list_all(c, filter);
  } else {
    search_ranked(c, pattern, filter);
  }
}

}  // namespace catalogue
