// The CR LF rule every text file is read by.
#include <gtest/gtest.h>

#include <string>

#include "base/crlf.h"

namespace {

// Runs each input through the collapse, which works in place and returns the new length, and
// compares what is left.
TEST(CollapseCrlf, EveryPairBecomesOneLfAndNothingElseChanges) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // The last case gives its lengths explicitly, since a plain literal would stop at the first zero
  // byte.
  const Case cases[] = {
      {"empty", "", ""},
      {"no CR", "a\nb\n", "a\nb\n"},
      {"pairs", "a\r\nb\r\n", "a\nb\n"},
      {"lone CR stays", "a\rb", "a\rb"},
      {"CR at the end stays", "ab\r", "ab\r"},
      {"CR CR LF keeps one CR", "a\r\r\nb", "a\r\nb"},
      {"only pairs", "\r\n\r\n\r\n", "\n\n\n"},
      {"LF CR is no pair", "a\n\rb", "a\n\rb"},
      {"zero bytes are kept", std::string("a\0\r\nb\0", 6), std::string("a\0\nb\0", 5)},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    // Cuts off the leftover tail: "a\r\nb\r\n" shrinks from 6 bytes to 4.
    text.resize(base::collapse_crlf(reinterpret_cast<unsigned char*>(text.data()), text.size()));
    EXPECT_EQ(text, c.out) << c.name;
  }
}

}  // namespace
