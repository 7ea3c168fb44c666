// Byte-wise order: texts compared byte by byte as unsigned values, a text that
// ends first being the smaller. Every ordering and equality test of texts in
// the library uses it. std::string_view's comparison is exactly this order
// (its character traits compare as unsigned char), so views are compared
// directly; keys inside the catalogue text are compared in place.
#pragma once

namespace catalogue {

// A field inside the catalogue text ends at a zero byte (a former TAB) or at
// the LF that ends its line, whichever comes first.
constexpr bool ends_field(unsigned char c) noexcept { return c == 0 || c == '\n'; }

// Compares two fields in place, each ended as ends_field() says.
inline int compare_keys(const unsigned char* a, const unsigned char* b) noexcept {
  while (*a == *b && !ends_field(*a)) {
    ++a;
    ++b;
  }
  const bool a_ends = ends_field(*a);
  const bool b_ends = ends_field(*b);
  if (a_ends || b_ends) return a_ends == b_ends ? 0 : (a_ends ? -1 : 1);
  return *a < *b ? -1 : 1;
}

}  // namespace catalogue
