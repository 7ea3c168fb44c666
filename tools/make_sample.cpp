// make-sample: writes the bundled sample data - a song catalogue of three
// sorted sections, its dictionary and a content key - from a seed. The same
// seed gives the same bytes on every platform: the generator uses its own
// random number generator and no locale, hash order or library distribution.
//
//   make-sample [--seed N] [--songs N] OUTDIR
//
// Writes OUTDIR/catalogue.txt, OUTDIR/dictionary.txt and OUTDIR/content.key,
// and prints the section lengths. Titles, artists and albums are invented
// from the word lists below.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "splitmix64.h"

namespace {

constexpr std::uint64_t kDefaultSeed = 20240611;
constexpr int kDefaultSongs = 3000;

class Random : public tools::SplitMix64 {
 public:
  using SplitMix64::SplitMix64;
  bool chance(std::uint32_t percent) { return below(100) < percent; }
};

// A word as shown (UTF-8, any script) and its plain lower-case ASCII form,
// from which the sort keys are made.
struct Word {
  std::string shown;
  std::string plain;
};

std::vector<Word> words(std::initializer_list<const char*> pairs) {
  std::vector<Word> out;
  for (auto it = pairs.begin(); it != pairs.end(); it += 2) out.push_back({it[0], it[1]});
  return out;
}

const std::vector<Word> kNouns = words({
    "Love", "love", "Heart", "heart", "Night", "night", "Rain", "rain", "River", "river",
    "Light", "light", "Fire", "fire", "Dream", "dream", "Shadow", "shadow", "Ocean", "ocean",
    "Road", "road", "Home", "home", "Star", "star", "Moon", "moon", "Dance", "dance",
    "City", "city", "Train", "train", "Window", "window", "Letter", "letter", "Garden", "garden",
    "Winter", "winter", "Summer", "summer", "Echo", "echo", "Paper", "paper", "Stone", "stone",
    "Glass", "glass", "Honey", "honey", "Thunder", "thunder", "Sugar", "sugar", "Radio", "radio",
    "Highway", "highway", "Morning", "morning", "Harbour", "harbour", "Lantern", "lantern",
    "Corazón", "corazon", "Mañana", "manana", "Canción", "cancion", "Été", "ete", "Café", "cafe",
    "Rêve", "reve", "Noël", "noel", "Straße", "strasse", "Mädchen", "madchen", "Sjö", "sjo",
    "Øya", "oya", "Amor", "amor", "Fiesta", "fiesta", "Niño", "nino", "Ciel", "ciel",
    "Любовь", "lyubov", "Αγάπη", "agapi", "夜", "yoru", "夢", "yume", "桜", "sakura",
    "사랑", "sarang", "Lumière", "lumiere", "Sehnsucht", "sehnsucht", "Saudade", "saudade"});

const std::vector<Word> kAdjectives = words({
    "Golden", "golden", "Blue", "blue", "Wild", "wild", "Silver", "silver", "Electric", "electric",
    "Lonely", "lonely", "Tender", "tender", "Broken", "broken", "Sweet", "sweet", "Crazy", "crazy",
    "Little", "little", "Last", "last", "First", "first", "Northern", "northern", "Neon", "neon",
    "Velvet", "velvet", "Quiet", "quiet", "Burning", "burning", "Endless", "endless",
    "Hidden", "hidden", "Midnight", "midnight", "Sunday", "sunday", "Crimson", "crimson",
    "Dulce", "dulce", "Petite", "petite", "Süße", "susse", "Belle", "belle", "Große", "grosse"});

const std::vector<Word> kVerbs = words({
    "Chasing", "chasing", "Waiting for", "waiting for", "Dreaming of", "dreaming of",
    "Running from", "running from", "Dancing in", "dancing in", "Falling into", "falling into",
    "Calling", "calling", "Holding", "holding", "Remember", "remember", "Lost in", "lost in"});

const std::vector<Word> kFirstNames = words({
    "Ana", "ana", "Bjørn", "bjorn", "Chloé", "chloe", "Dário", "dario", "Elif", "elif",
    "Fátima", "fatima", "Giulia", "giulia", "Håkon", "hakon", "Inés", "ines", "Jonas", "jonas",
    "Kenji", "kenji", "Leïla", "leila", "Mateo", "mateo", "Noémie", "noemie", "Oskar", "oskar",
    "Paloma", "paloma", "Quentin", "quentin", "Rosa", "rosa", "Søren", "soren", "Tomás", "tomas",
    "Ursula", "ursula", "Valentín", "valentin", "Wiebke", "wiebke", "Yuki", "yuki", "Zoë", "zoe"});

const std::vector<Word> kLastNames = words({
    "Brightwater", "brightwater", "Quillfeather", "quillfeather", "Saltmarsh", "saltmarsh",
    "Ravensholt", "ravensholt", "Dufrêne", "dufrene", "Eklöf", "eklof", "Marrowby", "marrowby",
    "Castellano", "castellano", "Fairweather", "fairweather", "Halvørsen", "halvorsen",
    "Núñez-Oria", "nunez oria", "Thornquist", "thornquist", "Vasquell", "vasquell",
    "Öberg", "oberg", "Lindqvarn", "lindqvarn", "Moravec", "moravec", "Kestrel", "kestrel"});

const std::vector<std::string> kMoods = {"ballad", "upbeat", "mellow", "driving", "dreamy",
                                         "swing", "waltz", "anthem", "lullaby", "groove"};
const std::vector<std::string> kKeys = {"C major", "G major", "D major", "A minor", "E minor",
                                        "B♭ major", "E♭ major", "F♯ minor", "D minor", "C♯ minor"};
const std::vector<std::string> kCategories = {"pop", "rock", "jazz", "folk", "kids", "xmas"};

// File extensions of field 8, with weights in percent. The library flags
// ".mid" and ".mp3" only, and only in lower case.
const std::vector<std::pair<std::string, std::uint32_t>> kExtensions = {
    {".mid", 44}, {".mp3", 34}, {".ogg", 8}, {".wav", 5}, {".kar", 4}, {".MID", 3}, {".flac", 2}};

struct Artist {
  Word name;
  std::vector<Word> albums;
};

struct Song {
  int id;
  Word title;
  std::string compact;  // the title's plain form without blanks
  const Artist* artist;
  const Word* album;
  int year;
  std::string file;
  std::string duration;
  std::string category;
};

Word join(const Word& a, const char* sep_shown, const char* sep_plain, const Word& b) {
  return {a.shown + sep_shown + b.shown, a.plain + sep_plain + b.plain};
}

// A band name's plural of a noun; a word in a script without plurals by "s"
// stays as it is.
Word plural(const Word& w) {
  const unsigned char last = static_cast<unsigned char>(w.shown.back());
  if (last >= 0x80) return w;
  const char* ending = (last == 's' || last == 'h') ? "es" : "s";
  return {w.shown + ending, w.plain + ending};
}

// Two words joined, drawn in a fixed order (the second first): the order in
// which a compiler evaluates function arguments is unspecified, and the
// sample must be the same bytes from every compiler.
Word pair(Random& r, const std::vector<Word>& first, const char* shown, const char* plain,
          const std::vector<Word>& second) {
  const Word& b = r.pick(second);
  const Word& a = r.pick(first);
  return join(a, shown, plain, b);
}

Word make_title(Random& r) {
  const Word the{"the", "the"};
  switch (r.below(9)) {
    case 0: return r.pick(kNouns);
    case 1:
    case 2: return pair(r, kAdjectives, " ", " ", kNouns);
    case 3: {
      Word t = join(r.pick(kNouns), " of ", " of ", the);
      return join(t, " ", " ", r.pick(kNouns));
    }
    case 4: {
      Word t = join(r.pick(kNouns), " in ", " in ", the);
      return join(t, " ", " ", r.pick(kNouns));
    }
    case 5: return pair(r, kVerbs, " ", " ", kNouns);
    case 6: return join({"The", "the"}, " ", " ", pair(r, kAdjectives, " ", " ", kNouns));
    case 7: return pair(r, kNouns, " & ", " and ", kNouns);
    default: {
      Word t = pair(r, kAdjectives, " ", " ", kNouns);
      const bool live = r.chance(50);
      return join(t, " (", " ", {live ? "Live)" : "Reprise)", live ? "live" : "reprise"});
    }
  }
}

Word make_artist_name(Random& r) {
  switch (r.below(4)) {
    case 0: {
      const Word& adjective = r.pick(kAdjectives);
      const Word noun = plural(r.pick(kNouns));
      return {"The " + adjective.shown + " " + noun.shown, "the " + adjective.plain + " " + noun.plain};
    }
    case 1: {
      const Word band = plural(r.pick(kNouns));
      return join(r.pick(kFirstNames), " & the ", " and the ", band);
    }
    default: return pair(r, kFirstNames, " ", " ", kLastNames);
  }
}

std::string slug(std::string_view plain) {
  std::string out;
  for (char c : plain) out += (c == ' ') ? '_' : c;
  return out;
}

std::string without_blanks(std::string_view plain) {
  std::string out;
  for (char c : plain)
    if (c != ' ') out += c;
  return out;
}

std::string number(int value, std::size_t width) {
  std::string digits = std::to_string(value);
  return std::string(digits.size() < width ? width - digits.size() : 0, '0') + digits;
}

std::string pick_extension(Random& r) {
  std::uint32_t roll = r.below(100);
  for (const auto& [ext, weight] : kExtensions) {
    if (roll < weight) return ext;
    roll -= weight;
  }
  return kExtensions.front().first;
}

// Byte-wise order: unsigned bytes, a string that ends first is the smaller.
bool bytewise_less(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  const int c = std::memcmp(a.data(), b.data(), n);
  return c != 0 ? c < 0 : a.size() < b.size();
}

std::string catalogue_line(const Song& s) {
  // Fields 0 to 10, each followed by a TAB, then LF.
  const std::string fields[] = {
      s.title.shown,                      // 0 title as shown
      "CR-" + number(s.id, 5),            // 1 catalogue code
      s.title.plain,                      // 2 sort key: the plain title
      s.compact,                          // 3 the plain title without blanks
      s.artist->name.shown,               // 4 artist as shown
      std::to_string(s.year),             // 5 year
      s.artist->name.plain,               // 6 artist, plain
      s.album->plain,                     // 7 album, plain
      s.file,                             // 8 file name
      s.duration,                         // 9 duration
      s.category,                         // 10 category code
  };
  std::string line;
  for (const std::string& f : fields) line += f + '\t';
  return line + '\n';
}

bool write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::cerr << "make-sample: cannot write " << path << "\n";
    return false;
  }
  return true;
}

int usage(const char* problem) {
  if (problem != nullptr) std::cerr << "make-sample: " << problem << "\n";
  std::cerr << "usage: make-sample [--seed N] [--songs N] OUTDIR\n"
               "Writes catalogue.txt, dictionary.txt and content.key into OUTDIR.\n";
  return problem != nullptr ? 2 : 0;
}

bool parse_number(const char* text, std::uint64_t& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtoull(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && text[0] != '-';
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t seed = kDefaultSeed;
  std::uint64_t songs = kDefaultSongs;
  std::string outdir;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") return usage(nullptr);
    if (arg == "--seed" || arg == "--songs") {
      if (i + 1 >= argc) return usage("an option lacks its value");
      if (!parse_number(argv[++i], arg == "--seed" ? seed : songs))
        return usage("--seed and --songs take a non-negative whole number");
    } else if (!arg.empty() && arg[0] == '-') {
      return usage("unknown option");
    } else if (outdir.empty()) {
      outdir = arg;
    } else {
      return usage("one output directory only");
    }
  }
  if (outdir.empty()) return usage("no output directory given");
  if (songs < 30 || songs > 1000000) return usage("--songs must be 30 to 1000000");
  const auto song_count = static_cast<std::size_t>(songs);  // at most 1000000: fits any size_t

  Random r(seed);

  std::vector<Artist> artists(song_count / 10);
  for (Artist& a : artists) {
    a.name = make_artist_name(r);
    const std::uint32_t albums = 1 + r.below(3);
    for (std::uint32_t i = 0; i < albums; ++i) a.albums.push_back(make_title(r));
  }

  std::vector<Song> all;
  all.reserve(song_count);
  for (int id = 1; id <= static_cast<int>(song_count); ++id) {
    Song s;
    s.id = id;
    s.title = make_title(r);
    s.compact = without_blanks(s.title.plain);
    s.artist = &artists[r.below(static_cast<std::uint32_t>(artists.size()))];
    s.album = &s.artist->albums[r.below(static_cast<std::uint32_t>(s.artist->albums.size()))];
    s.year = 1958 + static_cast<int>(r.below(67));
    s.file = number(id, 5) + "_" + slug(s.title.plain) + pick_extension(r);
    const std::uint32_t seconds = 95 + r.below(330);
    s.duration = std::to_string(seconds / 60) + ":" + number(static_cast<int>(seconds % 60), 2);
    s.category = r.pick(kCategories);
    all.push_back(std::move(s));
  }

  // Three sections, as a catalogue grows: the first release and two later
  // additions, each sorted on its own by field 2 (stable: ties keep their id
  // order).
  const std::size_t first = song_count * 63 / 100;
  const std::size_t second = song_count * 23 / 100;
  const std::size_t bounds[] = {0, first, first + second, song_count};
  std::string catalogue;
  std::vector<std::size_t> lengths;
  std::string previous_last;
  for (int s = 0; s < 3; ++s) {
    auto begin = all.begin() + static_cast<std::ptrdiff_t>(bounds[s]);
    auto end = all.begin() + static_cast<std::ptrdiff_t>(bounds[s + 1]);
    std::stable_sort(begin, end, [](const Song& a, const Song& b) {
      return bytewise_less(a.title.plain, b.title.plain);
    });
    // Each section must start below the end of the one before, so that its
    // maximal sorted runs are exactly the sections.
    if (s > 0 && !bytewise_less(begin->title.plain, previous_last)) {
      std::cerr << "make-sample: sections " << s - 1 << " and " << s
                << " run into each other with this seed; choose another\n";
      return 1;
    }
    previous_last = (end - 1)->title.plain;
    for (auto it = begin; it != end; ++it) catalogue += catalogue_line(*it);
    lengths.push_back(bounds[s + 1] - bounds[s]);
  }

  // The dictionary: one entry per distinct sort key, a few keys left out so
  // that some records have no value, sorted byte-wise.
  std::set<std::string, decltype(&bytewise_less)> keys(&bytewise_less);
  for (const Song& s : all) keys.insert(s.title.plain);
  std::string dictionary;
  for (const std::string& key : keys) {
    if (r.chance(8)) continue;
    // One draw per statement: the order of draws must not depend on the
    // compiler's order of evaluating operands.
    const std::string& musical_key = r.pick(kKeys);
    const std::string tempo = std::to_string(60 + r.below(120));
    const std::string& mood = r.pick(kMoods);
    dictionary += key + ";" + mood + ", " + tempo + " bpm, " + musical_key + "\n";
  }

  // The content key: 12 letters and digits, no line end (the key is the
  // file's first line).
  const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  std::string key;
  for (int i = 0; i < 12; ++i) key += alphabet[r.below(sizeof alphabet - 1)];

  const std::string dir = outdir.back() == '/' ? outdir : outdir + "/";
  if (!write_file(dir + "catalogue.txt", catalogue) ||
      !write_file(dir + "dictionary.txt", dictionary) || !write_file(dir + "content.key", key))
    return 1;
  std::cout << lengths[0] << "," << lengths[1] << "," << lengths[2] << "\n";
  return 0;
}
