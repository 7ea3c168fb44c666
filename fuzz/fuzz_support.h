// What the fuzz targets share: a check that stops the run with a message, a
// reader that takes typed fields from the front of an input, and a scratch
// directory for the files a target writes.
//
// Each target defines LLVMFuzzerTestOneInput and is linked either with
// libFuzzer (the `fuzz` preset) or with replay_main.cpp, which runs the files
// of the seed corpus and the kept regression inputs as an ordinary test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

// A broken promise of the library: print it and abort, which libFuzzer takes
// as a crash and keeps the input.
#define FUZZ_CHECK(condition) \
  ((condition) ? void(0) : ::fuzz::fail(#condition, __FILE__, __LINE__))

namespace fuzz {

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::fflush(stderr);
  std::abort();
}

// Typed fields from the front of the input, little-endian. Past the end every
// read gives zeros and empty byte runs, so any input is a valid one.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) noexcept : data_(data), size_(size) {}

  std::uint8_t u8() noexcept { return at_end() ? 0 : data_[pos_++]; }
  std::uint16_t u16() noexcept {
    const std::uint16_t low = u8();
    return static_cast<std::uint16_t>(low | (u8() << 8));
  }
  std::int16_t i16() noexcept { return static_cast<std::int16_t>(u16()); }
  std::uint32_t u32() noexcept {
    const std::uint32_t low = u16();
    return low | (static_cast<std::uint32_t>(u16()) << 16);
  }

  // Up to `n` bytes, fewer when the input ends first.
  std::string_view bytes(std::size_t n) noexcept {
    const std::size_t take = n < remaining() ? n : remaining();
    const std::string_view out(reinterpret_cast<const char*>(data_ + pos_), take);
    pos_ += take;
    return out;
  }
  // A run whose length is a 32-bit field, cut at the end of the input.
  std::string_view counted_bytes() noexcept { return bytes(u32()); }
  std::string_view rest() noexcept { return bytes(remaining()); }

  std::size_t remaining() const noexcept { return size_ - pos_; }
  bool at_end() const noexcept { return pos_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// A directory of this process's own, made on first use and removed at exit.
inline const std::filesystem::path& scratch_dir() {
  struct Dir {
    std::filesystem::path path;
    Dir() {
      const auto base = std::filesystem::temp_directory_path();
      std::random_device random;
      for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        auto candidate = base / ("core-fuzz-" + std::to_string(random()));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error)) {
          path = candidate;
          return;
        }
      }
      fail("cannot create a scratch directory", __FILE__, __LINE__);
    }
    ~Dir() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Dir dir;
  return dir.path;
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  FUZZ_CHECK(out.good());
}

// The file's bytes, or nothing when it does not exist.
inline std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void remove_file(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// A path as the counted bytes the exports take.
inline const unsigned char* path_bytes(const std::string& path) {
  return reinterpret_cast<const unsigned char*>(path.data());
}
inline std::int32_t path_length(const std::string& path) {
  return static_cast<std::int32_t>(path.size());
}

}  // namespace fuzz
