// Fuzz target of the section merge and the field 8 index, on the typed
// catalogue: a catalogue of many short sections (hundreds of them hold
// records, so the merge takes its two-pass road as well as its one-pass
// one), sorted or not, merged and indexed, against the literal cumulative
// front-to-back merge and the full pass over field 8.
//
// Input (little-endian, see fuzz::Input; a short input reads as zeros):
//   u16   lines of the file: value % 3000
//   u8    records that the file lacks: value % 8
//   u16   section count: value % 1500
//   u8    per section, its length: 255 INT32_MAX, 240 to 254 the negative
//         -1 to -15, else value % 12
//   u8    per line, its key: bits 0-1 its length (0 to 3), bits 2-7 its
//         letters, two bits each, from "ab\xe9c"; 255 a line of three fields
//   u8    per line, its field 8: 0 empty, else "n" and letters as for the key
//         from bits 0-5; bit 7 puts a zero byte into field 7, which moves
//         every field after it
//   rest  further texts to look up, separated by zero bytes
#include <algorithm>
#include <climits>
#include <cstdint>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/field8_index.h"
#include "catalogue/fields.h"
#include "catalogue/merge.h"
#include "fuzz_support.h"

namespace {

constexpr char kLetters[4] = {'a', 'b', '\xe9', 'c'};

std::string letters(unsigned bits, unsigned count) {
  std::string out;
  for (unsigned i = 0; i < count; ++i) out += kLetters[(bits >> (2 * i)) & 3];
  return out;
}

std::int32_t section_length(std::uint8_t v) {
  if (v == 255) return INT32_MAX;
  if (v >= 240) return -(v - 239);
  return v % 12;
}

// The merge as its steps are written: step s merges positions [0, ends[s])
// with [ends[s], ends[s + 1]), the left head first while it is no greater.
// Returns the line at each record number.
std::vector<std::int32_t> literal_merge(const std::vector<std::string>& keys,
                                        const std::vector<std::int32_t>& lengths, std::int32_t count) {
  std::vector<std::int32_t> ends;
  std::int64_t sum = 0;
  for (const std::int32_t length : lengths) {
    sum += std::max(length, 0);
    ends.push_back(static_cast<std::int32_t>(std::min<std::int64_t>(sum, count)));
  }
  std::vector<std::int32_t> order(static_cast<std::size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  std::vector<std::int32_t> merged;
  const auto key = [&](std::int32_t line) -> const std::string& { return keys[static_cast<std::size_t>(line)]; };
  for (std::size_t s = 0; s + 1 < ends.size(); ++s) {
    const std::int32_t a = ends[s];
    const std::int32_t total = ends[s + 1];
    if (total == a) continue;  // an empty right run leaves the order as it is
    merged.clear();
    std::int32_t l = 0, k = a;
    for (std::int32_t i = 0; i < total; ++i) {
      const auto ul = static_cast<std::size_t>(l);
      const auto uk = static_cast<std::size_t>(k);
      if (k == total || (l < a && key(order[ul]) <= key(order[uk]))) {
        merged.push_back(order[ul]);
        ++l;
      } else {
        merged.push_back(order[uk]);
        ++k;
      }
    }
    std::copy(merged.begin(), merged.end(), order.begin());
  }
  return order;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::int32_t lines = in.u16() % 3000;
  const std::int32_t count = lines + in.u8() % 8;
  const int sections = in.u16() % 1500;
  if (count == 0) return 0;
  std::vector<std::int32_t> lengths;
  for (int s = 0; s < sections; ++s) lengths.push_back(section_length(in.u8()));

  std::vector<std::string> keys;  // of each record in file order
  std::vector<std::string> field8_texts;
  std::string text;
  for (std::int32_t i = 0; i < lines; ++i) {
    const std::uint8_t k = in.u8();
    const std::uint8_t f = in.u8();
    const std::string key = letters(k >> 2, k & 3);
    if (k == 255) {  // too short to hold a field 8
      keys.push_back(key);
      text += "s" + std::to_string(i) + "\t\t" + key + "\t\n";
      continue;
    }
    const std::string f8 = f == 0 ? "" : "n" + letters(f & 15, (f >> 4) & 3);
    const std::string f7 = (f & 0x80) != 0 ? std::string("x\0y", 3) : "";
    keys.push_back(key);
    field8_texts.push_back(f8);
    text += "#" + std::to_string(i) + "\t1\t" + key + "\t3\t4\t5\t6\t" + f7 + "\t" + f8 + "\t9\t10\t\n";
  }
  keys.resize(static_cast<std::size_t>(count));  // the records that the file lacks: empty keys
  if (text.empty()) text = "\n";

  const auto path = fuzz::scratch_dir() / "catalogue.txt";
  fuzz::write_file(path, text);
  catalogue::Catalogue c{};
  FUZZ_CHECK(catalogue::read_and_split(c, path.string().c_str(), count) == catalogue::LoadResult::loaded);
  const auto n = static_cast<std::size_t>(count);
  const std::vector<std::int32_t> starts(c.line_starts, c.line_starts + n);
  const std::vector<std::int32_t> key_offsets(c.line_keys, c.line_keys + n);

  std::vector<std::int32_t> sums = lengths;
  FUZZ_CHECK(catalogue::merge_sections(c, sums.data(), sections));
  // Under two records or two sections the merge does nothing at all.
  const bool merges = count >= 2 && sections >= 2;
  std::int64_t sum = 0;
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    sum += std::max(lengths[s], 0);
    const std::int32_t running = static_cast<std::int32_t>(std::min<std::int64_t>(sum, INT32_MAX));
    FUZZ_CHECK(sums[s] == (merges && s > 0 ? running : lengths[s]));
  }
  std::vector<std::int32_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  if (merges) order = literal_merge(keys, lengths, count);
  for (std::size_t r = 0; r < n; ++r) {
    const auto line = static_cast<std::size_t>(order[r]);
    FUZZ_CHECK(c.record_starts[r] == starts[line]);
    FUZZ_CHECK(c.record_keys[r] == key_offsets[line]);
    FUZZ_CHECK(c.record_of_line[line] == static_cast<std::int32_t>(r));
    FUZZ_CHECK(c.line_starts[line] == starts[line]);
  }

  FUZZ_CHECK(catalogue::build_field8_index(c));
  // Up to 48 of the lines' texts, the empty text and the input's own.
  std::vector<std::string> queries = {""};
  for (std::size_t i = 0; i < field8_texts.size() && i < 48; ++i) queries.push_back(field8_texts[i]);
  const std::string_view rest = in.rest();
  for (std::size_t at = 0; at <= rest.size() && queries.size() < 64;) {
    const std::size_t zero = std::min(rest.find('\0', at), rest.size());
    queries.emplace_back(rest.substr(at, zero - at));
    at = zero + 1;
  }
  for (const std::string& q : queries) {
    std::int32_t lowest = -1;
    if (q.find('\n') == std::string::npos) {
      for (std::int32_t r = 0; r < count && lowest < 0; ++r)
        if (catalogue::field(c, r, 8) == q) lowest = r;
    }
    FUZZ_CHECK(catalogue::find_field8(c, q) == lowest);
  }
  catalogue::release(c);
  return 0;
}
