// Fuzz target of the content scrambler and its key file.
//
// Input (see fuzz::Input; a short input reads as zeros):
//   u8    key length: value % 24, so 0 to 23
//   u8    flags, the k* constants below
//   key   that many bytes: the caller's key of ff30, and the first line of
//         the key file beside the catalogue
//   rest  the buffer
//
// The key file is loaded the way the host loads it, by ff1 (here on a
// catalogue that does not exist: the content key is read all the same), and
// ff32 must report the key that the file's first line gives. Then ff30 must
// give exactly the five steps done one by one here, ff38 must restore the
// buffer with the content key, and ff31 must restore it for a key of 8 to 16
// bytes and leave it alone otherwise. ff30 with any caller key (zero bytes,
// longer than a content key may be) is undone by the library's unscramble.
#include <algorithm>
#include <cstring>
#include <vector>

#include "api/library_state.h"
#include "core.h"
#include "fixed_file_names.h"
#include "fuzz_support.h"
#include "scramble/content_key.h"
#include "scramble/content_scrambler.h"

namespace {

using core_test::key_file_name;

using Bytes = std::vector<unsigned char>;

constexpr std::uint8_t kLineEnd = 1;     // the key line ends with an LF and more text follows
constexpr std::uint8_t kCrLf = 2;        // ... with CR LF instead
constexpr std::uint8_t kNoKeyFile = 4;   // there is no key file
constexpr int kCheckedMin = 8;           // ff31 acts on keys of 8 to 16 bytes
constexpr int kCheckedMax = 16;

// The scramble, step by step, as a new buffer.
Bytes reference_scramble(Bytes b, const Bytes& key) {
  const std::size_t n = b.size();
  const std::size_t k = key.size();
  if (n < 1 || k < 1) return b;
  const std::size_t xored = ((n + k - 1) / k - 1) * k;  // every block but the last one's
  for (std::size_t p = 0; p < xored; ++p) b[p] ^= key[p % k];
  for (std::size_t p = k; p < n; ++p) b[p] ^= 0x10;
  std::rotate(b.begin(), b.begin() + 1, b.end());
  for (std::size_t j = 0; j < n / 2; ++j) std::swap(b[2 * j], b[2 * j + 1]);
  for (std::size_t j = 0; j < n / 4; ++j) {
    std::swap(b[4 * j], b[4 * j + 2]);
    std::swap(b[4 * j + 1], b[4 * j + 3]);
  }
  return b;
}

// The content key that a key file's bytes give: the first line (a CR before
// its LF dropped) when it is 1 to 19 bytes without a zero byte, else empty.
Bytes expected_key(const std::optional<std::string>& file) {
  if (!file) return {};
  std::string_view line(*file);
  if (const std::size_t lf = line.find('\n'); lf != std::string_view::npos) {
    line = line.substr(0, lf);
    if (line.ends_with('\r')) line.remove_suffix(1);
  }
  if (line.empty() || line.size() > scramble::kContentKeyMaxLength ||
      line.find('\0') != std::string_view::npos)
    return {};
  return Bytes(line.begin(), line.end());
}

void load_key_by_ff1(const std::filesystem::path& dir) {
  const std::string catalogue = (dir / "no-catalogue.txt").string();
  ff1(1, nullptr, 0, fuzz::path_bytes(catalogue), fuzz::path_length(catalogue), nullptr, 0,
      nullptr, 0);
  FUZZ_CHECK(ff9() == 0);
}

// Runs `transform` on a copy of `in` held in a buffer of exactly its size.
template <class Transform>
Bytes apply(const Bytes& in, Transform transform) {
  Bytes out = in;
  transform(out.data(), static_cast<std::int32_t>(out.size()));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int enabled = ff15();
  (void)enabled;

  fuzz::Input in(data, size);
  const std::size_t key_length = in.u8() % 24;
  const std::uint8_t flags = in.u8();
  const std::string_view key_bytes = in.bytes(key_length);
  const std::string_view rest = in.rest();
  const Bytes caller_key(key_bytes.begin(), key_bytes.end());
  const Bytes buffer(rest.begin(), rest.end());
  const auto n = static_cast<std::int32_t>(buffer.size());

  // The key file, and the content key that ff1 takes from it.
  const std::filesystem::path key_path = fuzz::scratch_dir() / key_file_name();
  std::optional<std::string> key_file;
  if (!(flags & kNoKeyFile)) {
    key_file = std::string(key_bytes);
    if (flags & kCrLf) {
      *key_file += "\r\nsecond line";
    } else if (flags & kLineEnd) {
      *key_file += "\nsecond line";
    }
    fuzz::write_file(key_path, *key_file);
  } else {
    fuzz::remove_file(key_path);
  }
  load_key_by_ff1(fuzz::scratch_dir());
  const Bytes content_key = expected_key(key_file);
  const auto content_length = static_cast<std::int32_t>(content_key.size());
  FUZZ_CHECK(ff32() == content_length);
  const scramble::ContentKey& held = api::g_state.content_key;
  FUZZ_CHECK(held.length == content_length);
  FUZZ_CHECK(std::equal(content_key.begin(), content_key.end(), held.bytes));
  FUZZ_CHECK(std::all_of(held.bytes + content_length, held.bytes + scramble::kContentKeySlot,
                         [](unsigned char b) { return b == 0; }));

  const auto scramble_with = [](const Bytes& key) {
    return [&key](unsigned char* b, std::int32_t len) {
      ff30(b, len, key.data(), static_cast<std::int32_t>(key.size()));
    };
  };

  // ff30 with the caller's key, whatever it holds; the library's unscramble
  // with the same key restores the buffer.
  if (!caller_key.empty() && n > 0) {
    Bytes scrambled = apply(buffer, scramble_with(caller_key));
    FUZZ_CHECK(scrambled == reference_scramble(buffer, caller_key));
    scramble::unscramble(scrambled, caller_key);
    FUZZ_CHECK(scrambled == buffer);
  }

  // ff30 with the content key, then ff38 and ff31.
  if (n > 0) {
    const Bytes scrambled = content_key.empty()
                                ? buffer
                                : apply(buffer, scramble_with(content_key));
    FUZZ_CHECK(scrambled == reference_scramble(buffer, content_key));
    const Bytes by_ff38 = apply(scrambled, ff38);
    const Bytes by_ff31 = apply(scrambled, ff31);
    FUZZ_CHECK(by_ff38 == (content_key.empty() ? scrambled : buffer));
    const bool checked = content_length >= kCheckedMin && content_length <= kCheckedMax;
    FUZZ_CHECK(by_ff31 == (checked ? buffer : scrambled));
  }

  // Lengths and keys below one byte change nothing.
  if (n > 0) {
    const Bytes key = caller_key.empty() ? Bytes{0x5A} : caller_key;
    for (const std::int32_t bad : {0, -1, INT32_MIN}) {
      Bytes copy = buffer;
      ff30(copy.data(), n, key.data(), bad);
      ff30(copy.data(), bad, key.data(), static_cast<std::int32_t>(key.size()));
      ff31(copy.data(), bad);
      ff38(copy.data(), bad);
      FUZZ_CHECK(copy == buffer);
    }
  }
  return 0;
}
