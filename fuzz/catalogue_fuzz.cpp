// Fuzz target of the song catalogue: ff1 on a catalogue file and a dictionary
// file made from the input, then every query with record numbers and
// positions in and out of range, then ff11.
//
// Input (little-endian, see fuzz::Input; a short input reads as zeros):
//   u16   record count: value % 4099 - 2, so -2 to 4096
//   u8    flags, the k* constants below
//   u8    section count: value % 9
//   i16   the length of each section
//   u32   length of the catalogue file, then its bytes
//   u32   length of the dictionary file, then its bytes
//   rest  texts separated by zero bytes: in pairs the pattern and the filter
//         of ff10, one by one the text of ff37
//
// Every result is compared with a model of the catalogue built here from the
// same bytes by the plain rules, one record at a time: CR LF read as LF, the
// split, the front-to-back merge with the section lengths clamped, the field
// walk that never leaves its line, the five ranks of the search, the export
// list's columns and the dictionary's binary search. The model knows nothing
// of the library's shortcuts, so a fast path that disagrees with the rules
// shows here, as does any read or write outside a buffer (AddressSanitizer).
#include <algorithm>
#include <array>
#include <climits>
#include <set>
#include <cstring>
#include <vector>

#include "api/library_state.h"
#include "base/crlf.h"
#include "base/files.h"
#include "catalogue/state.h"
#include "core.h"
#include "fuzz_support.h"

namespace {

constexpr int kFields = 11;
constexpr int kMaxSections = 8;
constexpr int kMaxTexts = 16;

// Flags of the input's second field.
constexpr std::uint8_t kReload = 1;          // ff1 twice, without ff11 between
constexpr std::uint8_t kNoSectionArray = 2;  // a null section lengths pointer
constexpr std::uint8_t kNoDictionary = 4;    // the dictionary file is missing
constexpr std::uint8_t kNoCatalogue = 8;     // the catalogue file is missing
constexpr std::uint8_t kNoExportDir = 16;    // the export list's directory is missing

bool ends_field(char c) { return c == '\0' || c == '\n'; }

// The file's text as the library reads it (base/crlf.h).
std::string collapse_crlf(std::string_view in) {
  std::string out(in);
  out.resize(base::collapse_crlf(reinterpret_cast<unsigned char*>(out.data()), out.size()));
  return out;
}

// The byte-wise order of two zero-terminated strings.
int compare_bytes(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const auto x = static_cast<unsigned char>(*a);
    const auto y = static_cast<unsigned char>(*b);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}


// The field walk on a split text of `length` bytes followed by at least one
// zero byte: field n starts after the n-th field end, and a field that the
// line lacks (past its LF, or past the text) is empty.
std::string_view run_at(const char* text, std::int32_t offset) {
  const char* run = text + offset;
  std::size_t n = 0;
  while (!ends_field(run[n])) ++n;
  return {run, n};
}

std::string_view walk_field(const char* text, std::int32_t length, std::int32_t start, int n) {
  std::int32_t p = start;
  for (int i = 0; i < n; ++i) {
    p += static_cast<std::int32_t>(run_at(text, p).size());
    if (text[p] == '\n') return {};
    if (++p > length) return {};
  }
  return run_at(text, p);
}

// The catalogue as the rules make it.
struct Model {
  std::string text;  // the split text, then one zero byte
  std::int32_t length = 0;
  std::int32_t count = 0;
  std::vector<std::int32_t> record;  // per record number
  std::vector<std::int32_t> key;

  // Fields 0 to 10 and the sort key of every record, found once the merge
  // has placed the records (see settle()).
  std::vector<std::array<std::string_view, kFields>> fields;

  std::string_view field(std::int32_t r, int n) const {
    return fields[static_cast<std::size_t>(r)][static_cast<std::size_t>(n)];
  }
  std::string_view sort_key(std::int32_t r) const {
    return run_at(text.data(), key[static_cast<std::size_t>(r)]);
  }

  void settle() {
    fields.resize(record.size());
    for (std::size_t r = 0; r < record.size(); ++r)
      for (int n = 0; n < kFields; ++n)
        fields[r][static_cast<std::size_t>(n)] = walk_field(text.data(), length, record[r], n);
  }

  // Reads and splits; false when there is no text (the catalogue stays Empty).
  bool load(std::string_view file, std::int32_t n) {
    text = collapse_crlf(file);
    if (text.empty()) return false;
    length = static_cast<std::int32_t>(text.size());
    count = n;
    text.back() = '\0';
    text.push_back('\0');
    // Records that the file lacks, and lines without a second TAB, read empty.
    record.assign(static_cast<std::size_t>(n), length);
    key.assign(static_cast<std::size_t>(n), length);
    record[0] = 0;
    std::int32_t line = 0;
    int tabs = 0;
    for (std::int32_t p = 0; p < length; ++p) {
      char& c = text[static_cast<std::size_t>(p)];
      if (c == '\t') {
        c = '\0';
        if (++tabs == 2 && line < n) key[static_cast<std::size_t>(line)] = p + 1;
      } else if (c == '\n') {
        ++line;
        tabs = 0;
        if (line < n) record[static_cast<std::size_t>(line)] = p + 1;
      }
    }
    return true;
  }

  // Each step merges everything so far with the next section, left first on
  // equal keys. Negative lengths count as 0 and the runs are cut at the count.
  void merge(const std::vector<std::int32_t>& lengths) {
    if (count < 2 || lengths.size() < 2) return;
    std::vector<std::int32_t> ends;
    std::int64_t sum = 0;
    for (const std::int32_t l : lengths) {
      sum += std::max(l, 0);
      ends.push_back(static_cast<std::int32_t>(std::min<std::int64_t>(sum, count)));
    }
    std::vector<std::int32_t> rec(record.size()), k(key.size());
    for (std::size_t s = 0; s + 1 < ends.size(); ++s) {
      const std::int32_t a = ends[s];
      const std::int32_t total = ends[s + 1];
      if (total <= 0) continue;
      std::int32_t l = 0;
      std::int32_t right = a;
      for (std::int32_t out = 0; out < total; ++out) {
        std::int32_t take;
        if (right == total) {
          take = l++;
        } else if (l == a) {
          take = right++;
        } else if (sort_key(l).compare(sort_key(right)) <= 0) {
          take = l++;
        } else {
          take = right++;
        }
        rec[static_cast<std::size_t>(out)] = record[static_cast<std::size_t>(take)];
        k[static_cast<std::size_t>(out)] = key[static_cast<std::size_t>(take)];
      }
      std::copy_n(rec.begin(), total, record.begin());
      std::copy_n(k.begin(), total, key.begin());
    }
  }

  std::vector<std::int32_t> search(std::string_view pattern, std::string_view filter) const {
    std::vector<std::int32_t> out;
    const auto passes = [&](std::int32_t r) { return filter.empty() || field(r, 10) == filter; };
    if (pattern.empty()) {
      for (std::int32_t r = 0; r < count; ++r)
        if (passes(r)) out.push_back(r);
      return out;
    }
    const auto longer_with = [&](std::string_view f) {
      return f.size() > pattern.size() && f.substr(0, pattern.size()) == pattern;
    };
    const auto holds = [&](std::string_view f) { return f.find(pattern) != std::string_view::npos; };
    std::array<std::vector<std::int32_t>, 5> ranks;
    for (std::int32_t r = 0; r < count; ++r) {
      const std::string_view f2 = sort_key(r);  // the search reads field 2 at the line key
      int rank = -1;
      if (pattern.size() == 1) {
        if (!f2.empty() && f2[0] == pattern[0]) rank = 0;
      } else {
        const std::string_view f3 = field(r, 3);
        if (f2 == pattern) {
          rank = 0;
        } else if (f3 == pattern) {
          rank = 1;
        } else if (longer_with(f3)) {
          rank = 2;
        } else if (longer_with(f2)) {
          rank = 3;
        } else if (holds(field(r, 7)) || holds(field(r, 6)) || holds(f3) || holds(f2)) {
          rank = 4;
        }
      }
      if (rank >= 0 && passes(r)) ranks[static_cast<std::size_t>(rank)].push_back(r);
    }
    for (const auto& rank : ranks) out.insert(out.end(), rank.begin(), rank.end());
    return out;
  }

  std::int32_t find_field8(std::string_view text8) const {
    for (std::int32_t r = 0; r < count; ++r)
      if (field(r, 8) == text8) return r;
    return -1;
  }

  std::string export_list() const {
    std::string out;
    const auto column = [&out](std::string_view f) {
      out.append(f);
      out += '\t';
    };
    for (std::int32_t r = 0; r < count; ++r) {
      column(std::to_string(r));
      for (const int n : {0, 3, 1}) column(field(r, n));
      column(sort_key(r));
      for (const int n : {4, 7, 5, 6}) column(field(r, n));
      column("0");
      const std::string_view f8 = field(r, 8);
      column(f8.ends_with(".mid") || f8.ends_with(".mp3") ? "1" : "0");
      column(field(r, 10));
      if (r + 1 < count) {
        out.append(base::kLineEnd);
      } else {
        out += '\0';
      }
    }
    return out;
  }
};

// The dictionary as the rules make it.
struct DictionaryModel {
  std::string text;  // ';' and LF turned into zero bytes, one zero byte after
  std::vector<std::int32_t> keys;
  std::vector<std::int32_t> values;  // -1: the line holds no ';'

  void load(std::string_view file) {
    text = collapse_crlf(file);
    const auto size = static_cast<std::int32_t>(text.size());
    text.push_back('\0');
    keys = {0};
    values = {-1};
    for (std::int32_t p = 0; p < size; ++p) {
      char& c = text[static_cast<std::size_t>(p)];
      if (c == ';') {
        c = '\0';
        values.back() = p + 1;
      } else if (c == '\n') {
        c = '\0';
        keys.push_back(p + 1);
        values.push_back(-1);
      }
    }
  }

  std::optional<std::string_view> value_for(std::string_view key) const {
    const std::string q(key);
    std::int32_t lo = 0;
    std::int32_t hi = static_cast<std::int32_t>(keys.size()) - 1;
    while (lo <= hi) {
      const std::int32_t mid = (lo + hi) / 2;
      const int order = compare_bytes(q.c_str(), text.data() + keys[static_cast<std::size_t>(mid)]);
      if (order > 0) {
        lo = mid + 1;
      } else if (order < 0) {
        hi = mid - 1;
      } else {
        const std::int32_t v = values[static_cast<std::size_t>(mid)];
        if (v < 0) return std::nullopt;
        return std::string_view(text.data() + v);
      }
    }
    return std::nullopt;
  }
};

using Accessor = std::int32_t (*)(std::int32_t, unsigned char*, std::int32_t*);

// A caller's buffer with room for exactly the longest text the library can
// hand out, so that a byte written past it is caught.
class OutBuffer {
 public:
  explicit OutBuffer(std::size_t room) : bytes_(std::max<std::size_t>(room, 1)) {}

  // Calls a counted copy-out and checks it against `expected` (nothing: the
  // call must return -1 and touch neither the buffer nor the length).
  void check(Accessor accessor, std::int32_t at, std::optional<std::string_view> expected) {
    constexpr unsigned char kUntouched = 0xA5;
    const std::size_t size = expected ? expected->size() : 0;
    FUZZ_CHECK(size <= bytes_.size());
    if (size < bytes_.size()) bytes_[size] = kUntouched;
    std::int32_t len = -7;
    const std::int32_t copied = accessor(at, bytes_.data(), &len);
    if (!expected) {
      FUZZ_CHECK(copied == -1);
      FUZZ_CHECK(len == -7);
      FUZZ_CHECK(bytes_[0] == kUntouched);
      return;
    }
    FUZZ_CHECK(copied == static_cast<std::int32_t>(size));
    FUZZ_CHECK(len == copied);
    FUZZ_CHECK(size == 0 || std::memcmp(bytes_.data(), expected->data(), size) == 0);
    if (size < bytes_.size()) FUZZ_CHECK(bytes_[size] == kUntouched);
    // Null pointers: nothing happens.
    FUZZ_CHECK(accessor(at, nullptr, &len) == -1);
    FUZZ_CHECK(accessor(at, bytes_.data(), nullptr) == -1);
  }

 private:
  std::vector<unsigned char> bytes_;
};

std::vector<std::string> split_texts(std::string_view rest) {
  std::vector<std::string> texts;
  while (!rest.empty() && texts.size() < kMaxTexts) {
    const std::size_t zero = rest.find('\0');
    texts.emplace_back(rest.substr(0, zero));
    rest = zero == std::string_view::npos ? std::string_view() : rest.substr(zero + 1);
  }
  return texts;
}

// Record numbers that no query may accept, for a catalogue of n records.
std::vector<std::int32_t> outside(std::int32_t n) {
  return {-1, -2, n, n + 1, INT32_MIN, INT32_MAX};
}

// The library's own state agrees with the model: the text as split, each
// record number on the model's line, each sort key the model's.
void check_store(const Model& m) {
  const catalogue::Catalogue& c = api::g_state.catalogue;
  FUZZ_CHECK(c.text_length == m.length);
  FUZZ_CHECK(std::memcmp(c.text, m.text.data(), m.text.size()) == 0);
  const char* text = reinterpret_cast<const char*>(c.text);
  for (std::int32_t r = 0; r < m.count; ++r) {
    const auto i = static_cast<std::size_t>(r);
    if (m.record[i] < m.length) FUZZ_CHECK(c.record_starts[i] == m.record[i]);
    for (int n = 0; n < kFields; ++n)
      FUZZ_CHECK(walk_field(text, c.text_length, c.record_starts[i], n) == m.field(r, n));
    FUZZ_CHECK(run_at(text, c.record_keys[i]) == m.sort_key(r));
  }
}

void check_search(const Model* m, OutBuffer& buf, const std::string& pattern,
                  const std::string& filter) {
  const std::int32_t before = ff8();
  ff10(pattern.c_str(), filter.c_str());
  if (m == nullptr) {  // no catalogue: nothing changes
    FUZZ_CHECK(ff8() == before);
    return;
  }
  const std::vector<std::int32_t> expected = m->search(pattern, filter);
  const auto count = static_cast<std::int32_t>(expected.size());
  FUZZ_CHECK(ff8() == count);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t r = expected[static_cast<std::size_t>(i)];
    FUZZ_CHECK(ff35(i) == r);
    if (i < 32 || i == count - 1) {
      buf.check(ff5, i, m->field(r, 0));
      buf.check(ff6, i, m->field(r, 4));
      buf.check(ff7, i, m->field(r, 9));
    }
  }
  for (const std::int32_t i : outside(count)) {
    FUZZ_CHECK(ff35(i) == -1);
    buf.check(ff5, i, std::nullopt);
    buf.check(ff6, i, std::nullopt);
    buf.check(ff7, i, std::nullopt);
  }
}

void check_field8(const Model* m, std::string_view text, std::int32_t length) {
  const std::int32_t got = ff37(reinterpret_cast<const unsigned char*>(text.data()), length);
  if (m == nullptr) {
    FUZZ_CHECK(got == -1);
    return;
  }
  const std::string_view counted = text.substr(0, static_cast<std::size_t>(length));
  FUZZ_CHECK(got == m->find_field8(counted.substr(0, counted.find('\0'))));
}

void check_empty(OutBuffer& buf) {
  FUZZ_CHECK(ff9() == 0);
  FUZZ_CHECK(ff8() == 0);
  for (const std::int32_t r : {0, 1, -1, INT32_MAX}) {
    for (const Accessor a : {ff2, ff33, ff3, ff34, ff4, ff36, ff5, ff6, ff7})
      buf.check(a, r, std::nullopt);
    FUZZ_CHECK(ff35(r) == -1);
  }
  FUZZ_CHECK(ff37(reinterpret_cast<const unsigned char*>(""), 0) == -1);
  ff10("", "");
  FUZZ_CHECK(ff8() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int enabled = ff15();
  (void)enabled;

  fuzz::Input in(data, size);
  const std::int32_t count = static_cast<std::int32_t>(in.u16() % 4099) - 2;
  const std::uint8_t flags = in.u8();
  const int sections = in.u8() % (kMaxSections + 1);
  std::vector<std::int32_t> lengths;
  for (int s = 0; s < sections; ++s) lengths.push_back(in.i16());
  const std::string_view catalogue_bytes = in.counted_bytes();
  const std::string_view dictionary_bytes = in.counted_bytes();
  const std::vector<std::string> texts = split_texts(in.rest());

  const std::filesystem::path& dir = fuzz::scratch_dir();
  const std::string catalogue_path = (dir / "catalogue.txt").string();
  const std::string dictionary_path = (dir / "dictionary.txt").string();
  const std::filesystem::path export_file =
      (flags & kNoExportDir) ? dir / "missing" / "export.txt" : dir / "export.txt";
  const std::string export_path = export_file.string();
  if (flags & kNoCatalogue) {
    fuzz::remove_file(catalogue_path);
  } else {
    fuzz::write_file(catalogue_path, catalogue_bytes);
  }
  if (flags & kNoDictionary) {
    fuzz::remove_file(dictionary_path);
  } else {
    fuzz::write_file(dictionary_path, dictionary_bytes);
  }
  fuzz::remove_file(export_file);

  std::vector<std::int32_t> passed;
  const auto load = [&] {
    passed = lengths;
    ff1(count, (flags & kNoSectionArray) ? nullptr : passed.data(), sections,
        fuzz::path_bytes(catalogue_path), fuzz::path_length(catalogue_path),
        fuzz::path_bytes(export_path), fuzz::path_length(export_path),
        fuzz::path_bytes(dictionary_path), fuzz::path_length(dictionary_path));
  };
  load();
  if (flags & kReload) load();

  Model model;
  const bool loaded =
      count > 0 && !(flags & kNoCatalogue) && model.load(catalogue_bytes, count);
  const Model* m = loaded ? &model : nullptr;
  OutBuffer buf(std::max(catalogue_bytes.size(), dictionary_bytes.size()));

  // The section lengths: running sums when a merge ran, untouched otherwise.
  std::vector<std::int32_t> sums = lengths;
  if (loaded && count >= 2 && sections >= 2 && !(flags & kNoSectionArray)) {
    model.merge(lengths);
    std::int64_t sum = 0;
    for (std::size_t s = 0; s < sums.size(); ++s) {
      sum += std::max(lengths[s], 0);
      if (s > 0) sums[s] = static_cast<std::int32_t>(std::min<std::int64_t>(sum, INT32_MAX));
    }
  }
  FUZZ_CHECK(passed == sums);
  if (loaded) model.settle();

  const std::optional<std::string> export_list = fuzz::read_file(export_file);
  if (!loaded) {
    FUZZ_CHECK(!export_list.has_value());
    check_empty(buf);
  } else {
    FUZZ_CHECK(ff9() == count);
    FUZZ_CHECK(ff8() == 0);
    check_store(model);
    if (!(flags & kNoExportDir)) {
      FUZZ_CHECK(export_list.has_value());
      FUZZ_CHECK(*export_list == model.export_list());
    }
  }

  DictionaryModel dictionary;
  if (!(flags & kNoDictionary)) dictionary.load(dictionary_bytes);
  const std::int32_t n = loaded ? count : 0;
  // Every record of a small catalogue; of a large one, its two ends and a
  // stride through the middle, which keeps the runs fast.
  std::vector<std::int32_t> probes = outside(n);
  for (std::int32_t r = 0; r < n; ++r)
    if (n <= 512 || r < 128 || r >= n - 128 || r % 7 == 0) probes.push_back(r);
  for (const std::int32_t r : probes) {
    const bool valid = r >= 0 && r < n;
    const auto field = [&](int f) -> std::optional<std::string_view> {
      if (!valid) return std::nullopt;
      return model.field(r, f);
    };
    buf.check(ff2, r, field(0));
    buf.check(ff33, r, field(2));
    buf.check(ff3, r, field(4));
    buf.check(ff34, r, field(6));
    buf.check(ff4, r, field(9));
    const std::optional<std::string_view> value =
        valid ? dictionary.value_for(model.field(r, 2)) : std::nullopt;
    buf.check(ff36, r, value);
    buf.check(ff36, r, value);  // the second answer comes from the cache
  }

  // Searches and field 8 lookups: the input's own texts, and texts taken from
  // records so that every rank gets hits.
  std::set<std::pair<std::string, std::string>> searches = {{"", ""}};
  std::set<std::string> field8_texts(texts.begin(), texts.end());
  for (std::size_t i = 0; i < texts.size(); i += 2)
    searches.emplace(texts[i], i + 1 < texts.size() ? texts[i + 1] : "");
  if (loaded) {
    for (const std::int32_t r : {0, count / 2, count - 1}) {
      const std::string f2(model.sort_key(r));
      const std::string f10(model.field(r, 10));
      const std::string f7(model.field(r, 7));
      searches.emplace(f2, "");
      searches.emplace(f2.substr(0, 1), f10);
      searches.emplace(f2.substr(0, 2), "");
      searches.emplace(std::string(model.field(r, 3)), f10);
      searches.emplace(f7.substr(f7.size() / 2, 3), "");
      searches.emplace(std::string(model.field(r, 6)), "");
      searches.emplace("", f10);
      const std::string f8(model.field(r, 8));
      field8_texts.insert(f8);
      field8_texts.insert(f8 + '\0' + "tail");
    }
  }
  for (const auto& [pattern, filter] : searches) check_search(m, buf, pattern, filter);
  for (const std::string& t : field8_texts) {
    check_field8(m, t, static_cast<std::int32_t>(t.size()));
    if (!t.empty()) check_field8(m, t, static_cast<std::int32_t>(t.size() - 1));
  }
  FUZZ_CHECK(ff37(nullptr, 0) == -1);
  FUZZ_CHECK(ff37(reinterpret_cast<const unsigned char*>("x"), -1) == -1);
  ff10(nullptr, nullptr);  // both taken as empty: every record
  FUZZ_CHECK(ff8() == n);

  ff11();
  check_empty(buf);
  ff11();
  FUZZ_CHECK(ff9() == 0);
  return 0;
}
