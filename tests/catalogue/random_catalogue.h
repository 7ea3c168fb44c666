// Random catalogues for the tests that compare the library with plain
// models: lines of random fields (some long enough to cross the library's
// 64-byte blocks, some with a zero byte inside, some lines short), keys with
// long shared beginnings and repeats, cut into sections that are each sorted
// by key. The models below read a line the way the library's rules say,
// written the obvious way.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace catalogue_test {

// Field n of a line (without its LF) by the walk: fields end at a TAB, at a
// zero byte or at the line's end; a field the line lacks is empty.
inline std::string walk_field(const std::string& line, int n) {
  std::size_t start = 0;
  for (int i = 0; i < n; ++i) {
    const std::size_t end = line.find_first_of(std::string("\t\0", 2), start);
    if (end == std::string::npos) return "";
    start = end + 1;
  }
  const std::size_t end = line.find_first_of(std::string("\t\0", 2), start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The sort key: from after the line's second TAB to the next TAB, zero byte
// or the line's end; empty for a line with fewer than two TABs.
inline std::string key_of(const std::string& line) {
  const std::size_t first = line.find('\t');
  const std::size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
  if (second == std::string::npos) return "";
  const std::size_t end = line.find_first_of(std::string("\t\0", 2), second + 1);
  return line.substr(second + 1, end == std::string::npos ? std::string::npos : end - second - 1);
}

struct RandomCatalogue {
  std::vector<std::string> lines;   // in file order, without LF
  std::vector<int32_t> sections;    // lengths
  std::vector<std::string> merged;  // the line of each record number

  std::string text() const {
    std::string t;
    for (const std::string& l : lines) t += l + "\n";
    return t;
  }
  int32_t count() const { return static_cast<int32_t>(lines.size()); }
};

class RandomCatalogueMaker {
 public:
  explicit RandomCatalogueMaker(unsigned seed) : rng_(seed) {}

  std::mt19937& rng() { return rng_; }
  unsigned below(unsigned n) { return static_cast<unsigned>(rng_() % n); }

  // Bytes from a small alphabet (so that patterns recur), a UTF-8 letter and
  // a byte above 200; mostly short, sometimes longer than one or two blocks.
  std::string text(unsigned max_short = 8) {
    static const std::vector<std::string> kAlphabet = {"a", "b", "c", " ", "\xc3\xa9", "\xd0", "1"};
    unsigned n = below(max_short + 1);
    if (below(12) == 0) n = 20 + below(110);
    std::string out;
    while (out.size() < n) out += kAlphabet[below(static_cast<unsigned>(kAlphabet.size()))];
    return out;
  }

  // A key: often one of a few long shared beginnings, often a repeat.
  std::string key() {
    static const std::vector<std::string> kBeginnings = {
        "", "the golden river of ", "the golden rivers ", "ab", "\xc3\xa9t\xc3\xa9 "};
    if (!keys_.empty() && below(4) == 0) return keys_[below(static_cast<unsigned>(keys_.size()))];
    std::string k = kBeginnings[below(static_cast<unsigned>(kBeginnings.size()))] + text(5);
    keys_.push_back(k);
    return k;
  }

  std::string file_name() {
    static const std::vector<std::string> kEnds = {".mid", ".mp3", ".MID", ".mp4", "mid", ""};
    return text(4) + kEnds[below(static_cast<unsigned>(kEnds.size()))];
  }

  // One line: usually eleven TAB-terminated fields (sometimes more), now and
  // then with a zero byte inside a field, now and then cut short.
  std::string line() {
    std::vector<std::string> f(11 + (below(6) == 0 ? 1 + below(2) : 0));
    for (std::size_t n = 0; n < f.size(); ++n) f[n] = text();
    f[0] = "#" + std::to_string(serial_++) + f[0];  // tells the lines apart
    f[2] = key();
    f[8] = file_name();
    f[10] = std::string(1, "xyz"[below(3)]);
    if (below(15) == 0) {
      std::string& with_zero = f[1 + below(static_cast<unsigned>(f.size()) - 1)];
      with_zero.insert(below(static_cast<unsigned>(with_zero.size()) + 1), 1, '\0');
    }
    std::string out;
    for (const std::string& x : f) out += x + "\t";
    if (below(12) == 0) out.resize(below(static_cast<unsigned>(out.size()) + 1));  // a short line
    return out;
  }

  // `sections` sections of up to `max_lines` lines, each sorted by key; with
  // `unsorted`, one section has two lines swapped (when that breaks its order).
  RandomCatalogue make(int sections, int max_lines, bool unsorted = false) {
    RandomCatalogue c;
    for (int s = 0; s < sections; ++s) {
      std::vector<std::string> part(below(static_cast<unsigned>(max_lines) + 1));
      for (auto& l : part) l = line();
      std::stable_sort(part.begin(), part.end(),
                       [](const std::string& a, const std::string& b) { return key_of(a) < key_of(b); });
      c.lines.insert(c.lines.end(), part.begin(), part.end());
      c.sections.push_back(static_cast<int32_t>(part.size()));
    }
    if (unsorted && c.lines.size() >= 2) {
      const std::size_t i = below(static_cast<unsigned>(c.lines.size() - 1));
      std::swap(c.lines[i], c.lines[i + 1]);
    }
    // For sorted sections the merge is the stable sort of the file by key.
    c.merged = c.lines;
    std::stable_sort(c.merged.begin(), c.merged.end(),
                     [](const std::string& a, const std::string& b) { return key_of(a) < key_of(b); });
    return c;
  }

 private:
  std::mt19937 rng_;
  std::vector<std::string> keys_;
  unsigned serial_ = 0;
};

}  // namespace catalogue_test
