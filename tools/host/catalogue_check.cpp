/*
 * Looks for what would make the library misread a catalogue, a dictionary or a key file, and
 * returns it as findings with 1-based line numbers. A catalogue takes two steps: one scan splits
 * the text into lines with their field counts, keys and zero bytes, and the catalogue check and
 * the sorted runs then work from that scan without parsing again. Dictionaries and key files are
 * checked straight from their bytes. Findings that can repeat go through a Kind, which has to be
 * closed after its last add and before the findings are sorted by line.
 */
#include "catalogue_check.h"

#include <algorithm>
#include <cstring>

#include "host_files.h"
#include "progress.h"

namespace host {
namespace {

// Byte-wise order, as the library compares texts: unsigned bytes, the text
// that ends first is the smaller.
int compare_bytes(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  // A key that was never set is a view with a null pointer, which memcmp must not be given even
  // for zero bytes.
  if (n > 0) {
    const int c = std::memcmp(a.data(), b.data(), n);
    if (c != 0) return c;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Findings of one kind, at most kShown of them reported one by one; the rest
// are counted in one closing line.
class Kind {
 public:
  static constexpr std::size_t kShown = 20;
  explicit Kind(std::string rest_label) : rest_label_(std::move(rest_label)) {}

  // Counts past kShown but drops the message, so the closing line knows how many were left out.
  void add(std::vector<Finding>& out, std::size_t line, std::string message) {
    if (++count_ <= kShown) out.push_back({line, std::move(message)});
  }
  void close(std::vector<Finding>& out) const {
    // With 25 adds, 20 stand in full and this line carries a count of 5, so the counts of the
    // findings still add up to 25.
    if (count_ > kShown)
      out.push_back({0, "and " + std::to_string(count_ - kShown) + " more " + rest_label_,
                     count_ - kShown});
  }

 private:
  std::string rest_label_;
  std::size_t count_ = 0;
};

// The sort is stable, so two findings on one line stay in the order in which they were added.
void sort_by_line(std::vector<Finding>& findings) {
  // File-wide findings (line 0) and the closing counts keep their place at
  // the end; line findings read top to bottom.
  std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
    const std::size_t la = a.line == 0 ? SIZE_MAX : a.line;
    const std::size_t lb = b.line == 0 ? SIZE_MAX : b.line;
    return la < lb;
  });
}

}  // namespace

CatalogueScan scan_catalogue(std::string_view bytes, Progress* progress) {
  CatalogueScan scan;
  // The text must be final before the first line is taken: each key is a view into this string,
  // not a copy.
  scan.text = collapse_crlf(bytes);
  const std::string_view text = scan.text;
  std::size_t begin = 0;
  // A final LF leaves begin at the text's size, so no empty line is counted after it: "a\nb\n"
  // gives two lines, and an empty text none.
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) {
      end = text.size();
      scan.ends_with_line_end = false;
    }
    CatalogueLine line;
    line.begin = begin;
    line.end = end;
    std::size_t key_begin = std::string_view::npos;
    // Holds when the line ends before a third TAB: the key then runs to the line's end. With fewer
    // than two TABs the key stays empty. For "a", "b", "c", "d" joined by TABs, the second TAB
    // sets the key's start, the third its end, and the key is "c"; fields is 3, as no TAB follows
    // "d".
    std::size_t key_end = end;
    for (std::size_t p = begin; p < end; ++p) {
      if (text[p] == '\t') {
        ++line.fields;
        if (line.fields == 2) key_begin = p + 1;
        if (line.fields == 3) key_end = p;
      } else if (text[p] == '\0' && line.zero_at == std::string_view::npos) {
        line.zero_at = p - begin;
      }
    }
    if (key_begin != std::string_view::npos) line.key = text.substr(key_begin, key_end - key_begin);
    scan.longest_line = std::max(scan.longest_line, end - begin);
    scan.lines.push_back(line);
    if (progress != nullptr) progress->advance(end + 1, text.size());
    begin = end + 1;
  }
  return scan;
}

std::vector<std::int64_t> CatalogueScan::sorted_runs() const {
  std::vector<std::int64_t> runs;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Only a strictly smaller key opens a new run. Keys a, c, b, b, d give the runs 2 and 3. The
    // runs add up to the number of lines, so passing them as sections to check_catalogue brings no
    // finding about sections.
    if (i == 0 || compare_bytes(lines[i].key, lines[i - 1].key) < 0)
      runs.push_back(1);
    else
      ++runs.back();
  }
  return runs;
}

std::vector<Finding> check_catalogue(const CatalogueScan& scan,
                                     const std::vector<std::int64_t>* sections) {
  std::vector<Finding> out;
  if (scan.text.empty()) {
    out.push_back({0, "the file is empty"});
    return out;
  }

  Kind short_lines("lines with fewer than eleven TAB-terminated fields");
  Kind zero_lines("lines with a zero byte");
  for (std::size_t i = 0; i < scan.lines.size(); ++i) {
    const CatalogueLine& line = scan.lines[i];
    // Only too few fields are a finding; a line with more than eleven passes.
    if (line.fields < kFieldsPerRecord) {
      short_lines.add(out, i + 1,
                      std::to_string(line.fields) + " TAB-terminated field" +
                          (line.fields == 1 ? "" : "s") +
                          "; a record needs 11 (fields 0 to 10, each followed by a TAB)");
    }
    if (line.zero_at != std::string_view::npos) {
      zero_lines.add(out, i + 1,
                     "a zero byte at byte " + std::to_string(line.zero_at + 1) +
                         " ends its field early");
    }
  }
  short_lines.close(out);
  zero_lines.close(out);

  if (!scan.ends_with_line_end) {
    // The text is not empty here, so there is at least one line and the line count is the last
    // line's number.
    out.push_back({scan.lines.size(),
                   "the last line has no line end: the library overwrites the file's last "
                   "byte, which then belongs to a field"});
  }

  if (sections != nullptr) {
    const std::int64_t line_count = static_cast<std::int64_t>(scan.lines.size());
    std::int64_t sum = 0;
    for (std::int64_t length : *sections) sum += length;
    if (sum != line_count) {
      out.push_back({0, "the section lengths add up to " + std::to_string(sum) +
                            " but the file has " + std::to_string(line_count) +
                            " lines" +
                            (sum < line_count ? ": the lines after them are never merged"
                                              : ": the host would pass more records than "
                                                "there are lines")});
    }
    Kind unsorted("places where a section is not sorted by field 2");
    std::int64_t start = 0;
    for (std::size_t s = 0; s < sections->size(); ++s) {
      // Cutting at line_count keeps the indexes below inside scan.lines when the lengths add up to
      // too much. With 10 lines and sections of 6 and 8, the second ends at 10, and any further
      // section is empty.
      const std::int64_t end = std::min(start + (*sections)[s], line_count);
      // Starts at the section's second line: each section is sorted on its own, so its first key
      // may be smaller than the last key of the section before.
      for (std::int64_t i = start + 1; i < end; ++i) {
        const CatalogueLine& here = scan.lines[static_cast<std::size_t>(i)];
        const CatalogueLine& before = scan.lines[static_cast<std::size_t>(i - 1)];
        if (compare_bytes(here.key, before.key) < 0) {
          // i counts from 0, so i + 1 is the number of this line and i that of the line before it.
          unsorted.add(out, static_cast<std::size_t>(i + 1),
                       "section " + std::to_string(s + 1) + " (lines " +
                           std::to_string(start + 1) + " to " + std::to_string(end) +
                           ") is not sorted by field 2: " + in_quotes(here.key) +
                           " sorts before " + in_quotes(before.key) + " of line " +
                           std::to_string(i) + " in byte-wise order");
        }
      }
      start = end;
    }
    unsorted.close(out);
  }
  sort_by_line(out);
  return out;
}

namespace {

// The entries of a dictionary file: one per line, the empty one after a
// final LF left out (it stands last and hides nothing).
std::vector<std::string_view> dictionary_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) {
      // An empty text still gives one empty entry, whereas "a;1\n" gives just the one before the
      // LF.
      if (begin < text.size() || lines.empty()) lines.push_back(text.substr(begin));
      return lines;
    }
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
}

// Without ';' find returns npos and the whole line is the key.
std::string_view key_of(std::string_view line) { return line.substr(0, line.find(';')); }

}  // namespace

std::vector<std::string> dictionary_keys(std::string_view bytes) {
  const std::string text = collapse_crlf(bytes);
  std::vector<std::string> keys;
  // The keys are copied because the lines are views into text, which ends with this function.
  for (std::string_view line : dictionary_lines(text)) keys.emplace_back(key_of(line));
  return keys;
}

std::vector<Finding> check_dictionary(std::string_view bytes) {
  std::vector<Finding> out;
  if (bytes.empty()) {
    out.push_back({0, "the file is empty: no record finds a value"});
    return out;
  }
  const std::string text = collapse_crlf(bytes);
  const std::vector<std::string_view> lines = dictionary_lines(text);
  Kind no_value("lines without ';'");
  Kind disorder("lines out of order");
  Kind duplicate("duplicated keys");
  Kind zero_lines("lines with a zero byte");
  std::size_t first_of_key = 1;  // line where the current key first stood
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::string_view key = key_of(line);
    // The library's keys and values are zero-terminated: a zero byte ends
    // them early, and a key cut short can find another entry's value.
    if (const std::size_t zero = line.find('\0'); zero != std::string_view::npos) {
      // The key stops before ';', so a zero byte at a smaller offset lies in the key and one
      // further on in the value.
      const bool in_key = zero < key.size();
      zero_lines.add(out, i + 1,
                     "a zero byte at byte " + std::to_string(zero + 1) + " ends its " +
                         (in_key ? "key early: the library looks it up as " +
                                       in_quotes(key.substr(0, zero))
                                 : std::string("value early")));
    }
    if (line.empty())
      no_value.add(out, i + 1, "an empty line: an entry with an empty key and no value");
    else if (line.find(';') == std::string_view::npos)
      no_value.add(out, i + 1, "no ';': the line is a key without a value");
    // The first line has no predecessor, but the checks above apply to it too.
    if (i == 0) continue;
    const std::string_view previous = key_of(lines[i - 1]);
    const int c = compare_bytes(key, previous);
    if (c < 0) {
      disorder.add(out, i + 1,
                   "out of order: key " + in_quotes(key) + " sorts before key " + in_quotes(previous) +
                       " of line " + std::to_string(i) +
                       " in byte-wise order, so lookups can miss entries");
    } else if (c == 0) {
      // Only neighbours are compared: keys b, a, b give one finding out of order and no duplicate.
      duplicate.add(out, i + 1,
                    "duplicate key " + in_quotes(key) + " (first on line " +
                        std::to_string(first_of_key) + "): a lookup finds either value");
    }
    if (c != 0) first_of_key = i + 1;
  }
  no_value.close(out);
  disorder.close(out);
  duplicate.close(out);
  zero_lines.close(out);
  sort_by_line(out);
  return out;
}

std::string_view key_line(std::string_view bytes) {
  std::string_view line = bytes.substr(0, bytes.find('\n'));
  // A line shorter than the bytes means that an LF was found. Eight bytes followed by CR LF give a
  // key of 8; followed by a CR alone, the CR counts and the key has 9.
  if (line.size() < bytes.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::vector<Finding> check_key_file(std::string_view bytes) {
  std::vector<Finding> out;
  const std::string_view key = key_line(bytes);
  // An empty file gives a key of 0 bytes and is reported here.
  if (key.size() < kKeyMin || key.size() > kKeyMax) {
    out.push_back({1, "the key (the first line) is " + std::to_string(key.size()) +
                          " bytes; it must be " + key_length_range() +
                          ", or unscrambling with it does nothing"});
  }
  if (key.find('\0') != std::string_view::npos)
    out.push_back({1, "the key holds a zero byte: the library takes no key from this file"});
  return out;
}

std::string in_quotes(std::string_view text) {
  // Limits the bytes taken from the text, not the length of the result: an escaped byte takes four
  // characters.
  static constexpr std::size_t kMost = 48;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  std::size_t i = 0;
  for (; i < text.size() && i < kMost; ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the test for control
    // bytes; unsigned, they go through unescaped and UTF-8 stays readable.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') {
      out += "\\x";
      // The high half comes first: a TAB, 0x09, becomes \x09.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  // Do not cut a UTF-8 sequence in two.
  while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
    out += text[i++];
  // Tested after the rest of a cut sequence was added, so the dots appear only if bytes are really
  // left out.
  if (i < text.size()) out += "...";
  return out + "\"";
}

}  // namespace host
