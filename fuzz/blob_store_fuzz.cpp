// Fuzz target of the blob store. The whole input is the blob.
//
// For each of the two files: the writer leaves the caller's buffer holding
// the bytes as stored (every byte's bits 0x11 inverted, the blob rotated right
// by 5 for file A, 10 for file B, modulo its length), the file holds exactly
// those bytes, and the reader gives back the blob and its length, writing
// nothing past it. A file that some other program wrote is unscrambled by the
// same rule; a negative length changes no file; a missing file reads as
// length 0 with the buffer untouched.
//
// The blob files are named relative to the current directory: each run works
// inside the scratch directory and returns to where it was.
#include <algorithm>
#include <vector>

#include "core.h"
#include "fixed_file_names.h"
#include "fuzz_support.h"

namespace {

using core_test::blob_a_name;
using core_test::blob_b_name;

using Bytes = std::vector<unsigned char>;

constexpr unsigned char kUntouched = 0xA5;

struct BlobFile {
  void (*write)(unsigned char*, std::int32_t);
  void (*read)(unsigned char*, std::int32_t*);
  std::size_t rotation;
  std::string name;
};

Bytes stored_form(Bytes b, std::size_t rotation) {
  if (b.empty()) return b;
  for (unsigned char& byte : b) byte ^= 0x11;
  std::rotate(b.begin(), b.end() - static_cast<std::ptrdiff_t>(rotation % b.size()), b.end());
  return b;
}

Bytes unscrambled_form(Bytes b, std::size_t rotation) {
  if (b.empty()) return b;
  std::rotate(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(rotation % b.size()), b.end());
  for (unsigned char& byte : b) byte ^= 0x11;
  return b;
}

Bytes file_bytes(const std::string& name) {
  const std::optional<std::string> bytes = fuzz::read_file(name);
  FUZZ_CHECK(bytes.has_value());
  return Bytes(bytes->begin(), bytes->end());
}

// Reads the file into a buffer of exactly `room` bytes (one more byte, never
// to be written, when room is 0) and checks it against `expected`.
void check_read(const BlobFile& f, std::size_t room, const Bytes& expected) {
  Bytes out(std::max<std::size_t>(room, 1), kUntouched);
  std::int32_t len = -5;
  f.read(out.data(), &len);
  FUZZ_CHECK(len == static_cast<std::int32_t>(expected.size()));
  FUZZ_CHECK(std::equal(expected.begin(), expected.end(), out.begin()));
  FUZZ_CHECK(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(expected.size()), out.end(),
                         [](unsigned char b) { return b == kUntouched; }));
}

void check_file(const BlobFile& f, const Bytes& blob) {
  const auto n = static_cast<std::int32_t>(blob.size());
  const Bytes stored = stored_form(blob, f.rotation);

  // Write, then read back.
  Bytes data = blob;
  data.push_back(kUntouched);  // never part of the blob
  f.write(data.data(), n);
  FUZZ_CHECK(std::equal(stored.begin(), stored.end(), data.begin()));
  FUZZ_CHECK(data.back() == kUntouched);
  FUZZ_CHECK(file_bytes(f.name) == stored);
  check_read(f, blob.size(), blob);

  // A negative length touches neither the file nor the buffer.
  Bytes other = blob;
  other.push_back(0);
  f.write(other.data(), -1);
  FUZZ_CHECK(file_bytes(f.name) == stored);
  FUZZ_CHECK(std::equal(blob.begin(), blob.end(), other.begin()));

  // Whatever a file holds is unscrambled by the same rule.
  fuzz::write_file(f.name, std::string(blob.begin(), blob.end()));
  check_read(f, blob.size(), unscrambled_form(blob, f.rotation));

  fuzz::remove_file(f.name);
  check_read(f, blob.size(), {});
}

// Enters the scratch directory for the lifetime of the object.
class InScratchDir {
 public:
  InScratchDir() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(fuzz::scratch_dir());
  }
  ~InScratchDir() { std::filesystem::current_path(previous_); }
  InScratchDir(const InScratchDir&) = delete;
  InScratchDir& operator=(const InScratchDir&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int enabled = ff15();
  (void)enabled;
  static const BlobFile files[] = {{ff56, ff57, 5, blob_a_name()}, {ff58, ff59, 10, blob_b_name()}};

  const Bytes blob(data, data + size);
  const InScratchDir here;
  for (const BlobFile& f : files) check_file(f, blob);
  return 0;
}
