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

// Needles of more than 16 bytes, which the search compares by parts, on
// texts of runs and repeats: a needle a little longer than the text's runs,
// needles that recur with a short period and miss by one byte, needles whose
// critical factorisation falls near either end.
TEST(Scan, FindsLongNeedlesInRunsAndRepeatsAsStringViewFindDoes) {
  std::mt19937 rng(7);
  const auto below = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  const auto piece = [&](std::size_t length) {
    // A run of one letter, a repeat of a short word (now and then with one
    // letter flipped), or random letters.
    std::string out;
    const std::string word = std::string(1 + below(below(2) == 0 ? 4 : 24), 'a') + "b";
    const int kind = static_cast<int>(below(4));
    for (std::size_t i = 0; i < length; ++i) {
      out += kind == 0 ? 'a' : kind == 3 ? "ab"[below(2)] : word[i % word.size()];
      if (kind == 2 && below(40) == 0) out.back() = out.back() == 'a' ? 'b' : 'a';
    }
    return out;
  };
  // Near misses that random texts seldom make: the right part of the needle
  // in place and the left part (beyond its first 16 bytes) not, with an
  // occurrence exactly one shift on, or a mismatch exactly at the first byte
  // that the shift does not know.
  const std::string a16(16, 'a');
  const std::string a17 = a16 + "a";
  struct Case {
    std::string text, needle;
  };
  const Case cases[] = {
      {a16 + "bb" + a17 + "b" + a17 + "b", a17 + "b" + a17 + "b"},   // periodic: found one period on
      {a16 + "bb" + a17 + "bb" + a16 + "b", a17 + "b" + a17 + "b"},  // periodic: the next byte differs
      {a16 + "baab" + a17 + "aab", a17 + "aab"},                     // not periodic: found one shift on
  };
  for (const Case& c : cases) {
    const std::string buffer = c.text + std::string(catalogue::scan::kFindOverread, 'a');
    const auto* base = reinterpret_cast<const unsigned char*>(buffer.data());
    const unsigned char* hit = catalogue::scan::find_padded(base, base + c.text.size(), Needle(c.needle));
    EXPECT_EQ(hit == nullptr ? std::string_view::npos : static_cast<std::size_t>(hit - base),
              std::string_view(c.text).find(c.needle))
        << c.needle << " in " << c.text;
  }
  for (int round = 0; round < 300; ++round) {
    std::string text;
    while (text.size() < 600) text += piece(1 + below(round % 3 == 0 ? 300 : 60));
    std::string buffer = text + std::string(catalogue::scan::kFindOverread + 40, 'a');
    const auto* base = reinterpret_cast<const unsigned char*>(buffer.data());
    for (int q = 0; q < 20; ++q) {
      const std::size_t length = 17 + below(q % 2 == 0 ? 24 : 320);
      std::string needle;
      switch (q % 4) {
        case 0: needle = std::string(length, 'a'); break;
        case 1: needle = piece(length); break;
        default:
          needle = text.substr(below(text.size() - length + 1), length);
          if (q % 4 == 3) {
            const std::size_t at = q % 8 == 3 ? length - 1 - below(4) : below(4);
            needle[at] = needle[at] == 'a' ? 'b' : 'a';
          }
      }
      const std::size_t from = below(text.size() / 2);
      const std::size_t expected = std::string_view(text).find(needle, from);
      const Needle n(needle);
      const unsigned char* hit = catalogue::scan::find_padded(base + from, base + text.size(), n);
      const std::size_t got = hit == nullptr ? std::string_view::npos : static_cast<std::size_t>(hit - base);
      ASSERT_EQ(got, expected) << "round " << round << " needle " << needle << " from " << from;
    }
  }
}

}  // namespace
