// The substring search of the catalogue (catalogue/scan) against
// std::string_view::find: random texts over a small alphabet so that near
// misses abound, needles of every length around the 16- and 32-byte steps,
// needles that differ from a piece of the text only in their last byte, and
// junk after the range that find_padded() may read but must not report.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "catalogue/scan.h"

namespace {

using catalogue::scan::ByteCounts;
using catalogue::scan::Needle;

TEST(Scan, FindsTheFirstOccurrenceAsStringViewFindDoes) {
  std::mt19937 rng(3);
  const auto below = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  for (int round = 0; round < 400; ++round) {
    std::string text(below(300), ' ');
    for (char& c : text) c = "ab\0\xe9"[below(round % 2 == 0 ? 2 : 4)];
    // The junk that follows the range: the needle's own bytes, so that a
    // search reading past the end would find false matches there.
    std::string buffer = text + std::string(catalogue::scan::kFindOverread + 40, 'a');
    ByteCounts counts;
    catalogue::scan::count_bytes(reinterpret_cast<const unsigned char*>(text.data()), text.size(), counts);
    for (int q = 0; q < 20; ++q) {
      const std::size_t length = 1 + below(q % 4 == 0 ? 40 : 18);
      std::string needle;
      if (text.size() >= length && q % 3 != 2) {
        needle = text.substr(below(text.size() - length + 1), length);
        if (q % 5 == 1) needle.back() = needle.back() == 'a' ? 'b' : 'a';
      } else {
        for (std::size_t i = 0; i < length; ++i) needle += "ab"[below(2)];
      }
      const std::size_t from = below(text.size() + 1);
      const std::size_t expected = std::string_view(text).find(needle, from);
      const auto* base = reinterpret_cast<const unsigned char*>(buffer.data());
      const ByteCounts* const choices[] = {nullptr, &counts};
      for (const ByteCounts* weights : choices) {
        const Needle n(needle, weights);
        const unsigned char* hit = catalogue::scan::find_padded(base + from, base + text.size(), n);
        const std::size_t got = hit == nullptr ? std::string_view::npos : static_cast<std::size_t>(hit - base);
        ASSERT_EQ(got, expected) << "round " << round << " needle length " << needle.size();
      }
    }
  }
}

}  // namespace
