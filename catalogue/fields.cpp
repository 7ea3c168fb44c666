#include "catalogue/fields.h"

#include <bit>

#include "base/simd.h"
#include "catalogue/scan.h"

namespace catalogue {

const unsigned char* find_field_end(const unsigned char* p) noexcept {
  using namespace base::simd;
  // Fields are short; one 16-byte step usually finds the end. The padding
  // after the text makes every load safe.
  const Bytes16 zero = splat(0);
  const Bytes16 lf = splat('\n');
  for (;; p += 16) {
    const Bytes16 v = load(p);
    if (const uint32_t ends = movemask(equal(v, zero) | equal(v, lf)); ends != 0)
      return p + std::countr_zero(ends);
  }
}

// The walks below take the field ends of 64 bytes at a time as a bitmap and
// step from one set bit to the next; a new block is read only when a field
// runs past the current one.
void locate_fields(const unsigned char* line, int count, std::string_view* fields) noexcept {
  const unsigned char* base = line;
  uint64_t ends = scan::field_end_mask(base);
  const unsigned char* p = line;
  int n = 0;
  while (n < count) {
    while (ends == 0) ends = scan::field_end_mask(base += 64);
    const unsigned char* end = base + std::countr_zero(ends);
    ends &= ends - 1;
    fields[n++] = {reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p)};
    // Past an LF the fields belong to the next line: they are absent here.
    if (*end == '\n') break;
    p = end + 1;
  }
  for (; n < count; ++n) fields[n] = {};
}

std::string_view field_of_line(const unsigned char* line, int n) noexcept {
  const unsigned char* base = line;
  uint64_t ends = scan::field_end_mask(base);
  const unsigned char* p = line;
  for (int i = 0;; ++i) {
    while (ends == 0) ends = scan::field_end_mask(base += 64);
    const unsigned char* end = base + std::countr_zero(ends);
    ends &= ends - 1;
    if (i == n) return {reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p)};
    if (*end == '\n') return {};
    p = end + 1;
  }
}

}  // namespace catalogue
