#include "dataset.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>
#include <utility>

#include <unistd.h>

#include "fixed_file_names.h"
#include "splitmix64.h"

namespace bench {
namespace {

using core_test::key_file_name;

constexpr std::uint64_t kSeed = 0x5eed2026;

// The generator, with the draws the catalogues need beyond its own.
class Random : public tools::SplitMix64 {
 public:
  using SplitMix64::SplitMix64;
  // Skewed toward the front: index floor(n * u^3), so the first entries of a
  // list are common and the last ones rare.
  std::uint32_t skewed(std::uint32_t n) {
    const double u = static_cast<double>(next() >> 11) / 9007199254740992.0;
    return std::min(n - 1, static_cast<std::uint32_t>(n * u * u * u));
  }
  bool chance(std::uint32_t per_mille) { return below(1000) < per_mille; }
};

// Title words, most common first. Some are UTF-8 in other scripts.
const std::vector<std::string> kWords = {
    "Love", "Night", "Heart", "Dream", "Rain", "Light", "Summer", "Fire", "River", "Moon",
    "Dance", "Road", "Home", "Star", "Shadow", "Ocean", "Golden", "Blue", "Wild", "Silver",
    "Corazón", "Mañana", "Canción", "Café", "Straße", "Mädchen", "Noël", "Été", "Rêve",
    "Lonely", "Electric", "Broken", "Sweet", "Little", "Last", "First", "Midnight", "Velvet",
    "Winter", "Morning", "Garden", "Letter", "Window", "Thunder", "Honey", "Radio", "Highway",
    "Harbour", "Lantern", "Echo", "Paper", "Stone", "Glass", "Sugar", "Train", "City",
    "Amor", "Fiesta", "Niño", "Ciel", "Sehnsucht", "Saudade", "Lumière", "Øya", "Sjö",
    "Любовь", "Сердце", "Αγάπη", "夜", "夢", "桜", "사랑", "東京"};

const std::vector<std::string> kJoiners = {"of the", "in the", "and", "for", "on my", "&"};

const std::vector<std::string> kFirstNames = {
    "Ana", "Bjørn", "Chloé", "Dário", "Elif", "Fátima", "Giulia", "Håkon", "Inés", "Jonas",
    "Kenji", "Leïla", "Mateo", "Noémie", "Oskar", "Paloma", "Rosa", "Søren", "Tomás", "Ursula",
    "Valentín", "Wiebke", "Yuki", "Zoë", "Marta", "Pedro", "Lena", "Arjun", "Mei", "Olu"};

const std::vector<std::string> kMoods = {"ballad", "upbeat", "mellow", "driving", "dreamy",
                                         "swing", "waltz", "anthem", "lullaby", "groove"};
const std::vector<std::string> kCategories = {"pop", "rock", "jazz", "folk",
                                              "kids", "xmas", "classical"};

// Extensions of field 8, per mille. Only lower-case ".mid" and ".mp3" set the
// export list's media-kind flag.
const std::vector<std::pair<std::string, std::uint32_t>> kExtensions = {
    {".mid", 400}, {".mp3", 380}, {".ogg", 80}, {".wav", 60}, {".kar", 40}, {".MID", 30},
    {".flac", 10}};

// Syllables for invented words. No 'q', 'x' or 'z', so that the benchmark's
// "no match" and "rare word" patterns never arise by chance.
const char* const kSyllables[] = {"ba", "ce", "di", "fo", "ga", "hu", "ke", "la", "mi", "no",
                                  "pa", "re", "si", "tu", "ve", "lan", "dor", "mar", "sel",
                                  "tin", "ros", "vel", "kar", "bri", "sto", "mun", "gel"};

// The word of the "rare word" pattern, given to about one title in 40,000.
constexpr const char* kRareWord = "Zanzibar";

std::string invented_word(Random& r) {
  std::string w;
  for (std::uint32_t n = 2 + r.below(2); n > 0; --n)
    w += kSyllables[r.below(sizeof kSyllables / sizeof *kSyllables)];
  w[0] = static_cast<char>(w[0] - 'a' + 'A');
  return w;
}

std::string fold(std::string_view shown) {
  std::string out(shown);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The ASCII letters and digits of a folded text, blanks as '_'.
std::string slug(std::string_view folded) {
  std::string out;
  for (char c : folded) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += c;
    } else if (c == ' ' && !out.empty() && out.back() != '_') {
      out += '_';
    }
  }
  return out;
}

std::string digits(std::uint64_t value, int width) {
  std::string d = std::to_string(value);
  if (d.size() < static_cast<std::size_t>(width)) d.insert(0, width - d.size(), '0');
  return d;
}

struct Vocabulary {
  std::vector<std::string> invented;
  std::vector<std::string> artists;
  std::vector<std::vector<std::string>> albums;  // per artist
  std::vector<std::string> composers;
};

std::string word(Random& r, const Vocabulary& v) {
  if (r.chance(450)) return kWords[r.skewed(static_cast<std::uint32_t>(kWords.size()))];
  return v.invented[r.skewed(static_cast<std::uint32_t>(v.invented.size()))];
}

std::string title(Random& r, const Vocabulary& v) {
  std::string t = word(r, v);
  switch (r.below(6)) {
    case 0:
      break;
    case 1:
    case 2:
      t += " " + word(r, v);
      break;
    case 3:
      t += " " + r.pick(kJoiners) + " " + word(r, v);
      break;
    case 4:
      t = "The " + t + " " + word(r, v);
      break;
    default:
      t += " " + word(r, v) + " " + word(r, v);
      break;
  }
  if (r.below(40000) == 0) t += std::string(" ") + kRareWord;
  return t;
}

std::string person(Random& r, const Vocabulary& v) {
  return r.pick(kFirstNames) + " " + v.invented[r.below(static_cast<std::uint32_t>(v.invented.size()))];
}

Vocabulary vocabulary(Random& r, int32_t records) {
  Vocabulary v;
  for (int i = 0; i < 4000; ++i) v.invented.push_back(invented_word(r));
  const auto artists = static_cast<std::size_t>(std::max(10, records / 8));
  for (std::size_t i = 0; i < artists; ++i) {
    v.artists.push_back(r.chance(300) ? "The " + word(r, v) + "s" : person(r, v));
    std::vector<std::string> albums;
    for (std::uint32_t a = 1 + r.below(3); a > 0; --a) albums.push_back(title(r, v));
    v.albums.push_back(std::move(albums));
  }
  for (int32_t i = 0; i < std::max(10, records / 20); ++i) v.composers.push_back(person(r, v));
  return v;
}

std::string extension(Random& r) {
  std::uint32_t roll = r.below(1000);
  for (const auto& [ext, weight] : kExtensions) {
    if (roll < weight) return ext;
    roll -= weight;
  }
  return kExtensions.front().first;
}

// Lines average about 146 bytes, so a catalogue of more than about 14
// million would pass the 2 GiB that the library's 32-bit offsets address.
// Larger corpora take the id in hexadecimal as the catalogue code and as the
// file name (with its extension, no title slug), about 26 bytes less per
// line: 16.7M records make 2.0 GiB. Everything that the search, the merge and
// the dictionary read is as before.
constexpr int32_t kFullLinesUpTo = 12000000;

std::string hex_id(std::uint64_t id) {
  char out[24];
  std::snprintf(out, sizeof out, "%06llx", static_cast<unsigned long long>(id));
  return out;
}

std::string song_line(Random& r, const Vocabulary& v, int32_t id, bool short_names) {
  const std::string shown = title(r, v);
  const std::string folded = fold(shown);
  const std::uint32_t artist = r.below(static_cast<std::uint32_t>(v.artists.size()));
  const std::string& album = r.pick(v.albums[artist]);
  const std::uint32_t seconds = 95 + r.below(330);
  const std::string fields[11] = {
      shown,
      short_names ? hex_id(static_cast<std::uint64_t>(id)) : "CR-" + digits(static_cast<std::uint64_t>(id), 7),
      folded,
      v.artists[artist],
      album,
      std::to_string(1955 + r.below(70)),
      r.pick(v.composers),
      fold(album) + " " + r.pick(kMoods),
      (short_names ? hex_id(static_cast<std::uint64_t>(id))
                   : digits(static_cast<std::uint64_t>(id), 7) + "_" + slug(folded)) + extension(r),
      std::to_string(seconds / 60) + ":" + digits(seconds % 60, 2),
      r.pick(kCategories),
  };
  std::string line;
  for (const std::string& f : fields) line += f + '\t';
  return line + '\n';
}

// True when the file at `path` holds exactly `bytes` (read in pieces, so
// that a catalogue of 2 GiB costs no second copy in memory).
bool holds(const std::string& path, std::string_view bytes) {
  std::error_code error;
  if (std::filesystem::file_size(path, error) != bytes.size() || error) return false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  static char piece[1 << 20];
  bool same = true;
  for (std::size_t at = 0; same && at < bytes.size();) {
    const std::size_t n = std::fread(piece, 1, sizeof piece, f);
    same = n > 0 && n <= bytes.size() - at && std::memcmp(piece, bytes.data() + at, n) == 0;
    at += n;
  }
  std::fclose(f);
  return same;
}

// Writes `bytes` to `path` unless the file holds them already, through a
// file of its own renamed over the old one: a data folder that other runs
// read at the same time (--data-dir) is never cut short under them, and a
// second run writes nothing.
void write_file(const std::string& path, std::string_view bytes) {
  if (holds(path, bytes)) return;
  const std::string fresh = path + ".new-" + std::to_string(getpid());
  std::FILE* f = std::fopen(fresh.c_str(), "wb");
  const bool written = f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (f == nullptr || std::fclose(f) != 0 || !written || std::rename(fresh.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "bench: cannot write %s\n", path.c_str());
    std::remove(fresh.c_str());
    std::exit(1);
  }
}

}  // namespace

std::string_view field_of(std::string_view line, int n) {
  std::size_t start = 0;
  for (int i = 0; i < n; ++i) {
    const std::size_t tab = line.find('\t', start);
    if (tab == std::string_view::npos) return {};
    start = tab + 1;
  }
  const std::size_t end = line.find('\t', start);
  return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

const Corpus& corpus(int32_t records, const std::string& dir) {
  static std::map<int32_t, std::unique_ptr<Corpus>> made;
  auto& slot = made[records];
  if (slot) return *slot;
  slot = std::make_unique<Corpus>();
  Corpus& c = *slot;
  c.records = records;
  Random r(kSeed ^ static_cast<std::uint64_t>(records));
  const Vocabulary v = vocabulary(r, records);
  c.lines.reserve(static_cast<std::size_t>(records));
  const bool short_names = records > kFullLinesUpTo;
  for (int32_t id = 0; id < records; ++id) c.lines.push_back(song_line(r, v, id + 1, short_names));

  // std::string orders its bytes as unsigned values: byte-wise order.
  std::vector<std::string> keys;
  keys.reserve(c.lines.size());
  for (const std::string& line : c.lines) keys.emplace_back(field_of(line, 2));
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::string text;
  for (const std::string& key : keys) {
    if (!r.chance(600)) continue;
    text += key + ";" + r.pick(kMoods) + ", " + std::to_string(60 + r.below(120)) + " bpm\n";
    c.dictionary_keys.push_back(key);
  }
  std::filesystem::create_directories(dir);
  c.dictionary_path = dir + "/dictionary-" + std::to_string(records) + ".txt";
  write_file(c.dictionary_path, text);
  return c;
}

const Layout& layout(int32_t records, int32_t sections, const std::string& dir,
                     const std::string& write_dir) {
  static std::map<std::pair<int32_t, int32_t>, std::unique_ptr<Layout>> made;
  auto& slot = made[{records, sections}];
  if (slot) return *slot;
  const Corpus& c = corpus(records, dir);
  slot = std::make_unique<Layout>();
  Layout& l = *slot;
  l.corpus = &c;
  l.sections = sections;
  l.dir = dir + "/n" + std::to_string(records) + "-s" + std::to_string(sections);
  std::filesystem::create_directories(l.dir);
  l.catalogue_path = l.dir + "/catalogue.txt";
  l.export_path = l.dir + "/export.txt";
  // In a tmpfs every file written holds memory: all layouts write their
  // export list to the same file (each ff1 replaces it), so that a run of 2 GiB
  // catalogues keeps one export list there, not one per layout.
  if (!write_dir.empty()) l.export_path = write_dir + "/export.txt";

  // Each song goes to a random section; each section is sorted by field 2.
  Random r(kSeed + static_cast<std::uint64_t>(sections));
  std::vector<std::vector<int32_t>> parts(static_cast<std::size_t>(sections));
  for (int32_t i = 0; i < records; ++i) parts[r.below(static_cast<std::uint32_t>(sections))].push_back(i);
  std::vector<std::string_view> key(c.lines.size());
  for (std::size_t i = 0; i < c.lines.size(); ++i) key[i] = field_of(c.lines[i], 2);
  const auto by_key = [&](int32_t a, int32_t b) { return key[a] < key[b]; };
  std::vector<int32_t> song_of_line;
  for (auto& part : parts) {
    std::stable_sort(part.begin(), part.end(), by_key);
    song_of_line.insert(song_of_line.end(), part.begin(), part.end());
    l.section_lengths.push_back(static_cast<int32_t>(part.size()));
  }
  std::string text;
  for (int32_t i : song_of_line) text += c.lines[i];
  if (text.size() >= (std::uint64_t{1} << 31) - 128) {
    std::fprintf(stderr, "bench: a catalogue of %d records takes %zu bytes, past the 2 GiB that the library reads\n",
                 records, text.size());
    std::exit(1);
  }
  write_file(l.catalogue_path, text);
  write_file(l.dir + "/" + key_file_name(), std::string(kContentKey) + "\n");
  std::string lengths;
  for (int32_t length : l.section_lengths) lengths += std::to_string(length) + "\n";
  write_file(l.dir + "/sections.txt", lengths);
  l.file_bytes = text.size();
  // The merge is stable: on equal keys the earlier line of the file first.
  l.merged = song_of_line;
  std::stable_sort(l.merged.begin(), l.merged.end(), by_key);
  return l;
}

}  // namespace bench
