// The content scrambler against memcpy, the blob store against fwrite/fread.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "api/library_state.h"
#include "bench.h"
#include "core.h"
#include "dataset.h"
#include "scramble/content_key.h"

namespace bench {
namespace {

// Both sizes must stay below 2 GiB, because the functions under test take their lengths as
// int32_t.
constexpr std::size_t kScrambleBytes = std::size_t{64} << 20;
constexpr std::size_t kBlobBytes = std::size_t{16} << 20;

// A 64-bit xorshift generator with a fixed seed, so every call and every run gets the same bytes.
// The seed must not be zero, as a zero state would stay zero and fill the buffer with zeros.
std::vector<unsigned char> noise(std::size_t size) {
  std::vector<unsigned char> out(size);
  uint64_t state = 0x9e3779b97f4a7c15ull;
  for (unsigned char& b : out) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    b = static_cast<unsigned char>(state);
  }
  return out;
}

// Real time includes waiting for files, which CPU time would leave out of the blob figures.
void finish(benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->UseRealTime(); }

// Meant to be called after the timing loop, when the iteration count is final. The product is
// taken in 64 bits, since 32 iterations of 64 MiB already pass the int32_t range.
void set_bytes(benchmark::State& st, std::size_t bytes) {
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(bytes));
}

void register_scrambler() {
  finish(benchmark::RegisterBenchmark("scramble/ff30/64MiB", [](benchmark::State& st) {
    // Filled before the loop and so not timed; each iteration then works on the buffer as the one
    // before left it.
    std::vector<unsigned char> buf = noise(kScrambleBytes);
    for (auto _ : st) {
      ff30(buf.data(), static_cast<int32_t>(buf.size()),
           reinterpret_cast<const unsigned char*>(kContentKey.data()),
           static_cast<int32_t>(kContentKey.size()));
      // Makes the compiler assume the memory is read, so the writes of an iteration cannot be
      // dropped.
      benchmark::ClobberMemory();
    }
    set_bytes(st, kScrambleBytes);
  }));

  finish(benchmark::RegisterBenchmark("scramble/ff38/64MiB", [](benchmark::State& st) {
    // Unlike ff30, ff38 is given no key in its call; the key is placed in the library's shared
    // state beforehand and stays there after this benchmark. kContentKey must fit key.bytes, since
    // its full size is copied.
    scramble::ContentKey& key = api::g_state.content_key;
    std::memcpy(key.bytes, kContentKey.data(), kContentKey.size());
    key.length = static_cast<int32_t>(kContentKey.size());
    std::vector<unsigned char> buf = noise(kScrambleBytes);
    for (auto _ : st) {
      ff38(buf.data(), static_cast<int32_t>(buf.size()));
      benchmark::ClobberMemory();
    }
    set_bytes(st, kScrambleBytes);
  }));

  finish(benchmark::RegisterBenchmark("scramble/peer_memcpy/64MiB", [](benchmark::State& st) {
    const std::vector<unsigned char> src = noise(kScrambleBytes);
    // Filling the destination touches its pages before timing starts, which keeps first-use page
    // faults out of the copy's figure.
    std::vector<unsigned char> dst(kScrambleBytes, 1);
    for (auto _ : st) {
      std::memcpy(dst.data(), src.data(), src.size());
      benchmark::ClobberMemory();
    }
    set_bytes(st, kScrambleBytes);
  }));
}

void register_blobs() {
  struct Pair {
    const char* file;
    void (*write)(unsigned char*, int32_t);
    void (*read)(unsigned char*, int32_t*);
  };
  for (const Pair& p : {Pair{"A", ff56, ff57}, Pair{"B", ff58, ff59}}) {
    // The pair is captured by value because the benchmark runs after this function has returned,
    // when the loop's list no longer exists.
    finish(benchmark::RegisterBenchmark((std::string("blob/write_") + p.file + "/16MiB").c_str(), [p](benchmark::State& st) {
      std::vector<unsigned char> data = noise(kBlobBytes);
      for (auto _ : st) p.write(data.data(), static_cast<int32_t>(data.size()));
      set_bytes(st, kBlobBytes);
    }));
    finish(benchmark::RegisterBenchmark((std::string("blob/read_") + p.file + "/16MiB").c_str(), [p](benchmark::State& st) {
      std::vector<unsigned char> data = noise(kBlobBytes);
      // Taken before the write, which receives a non-const pointer and could alter its input; the
      // bytes read back are compared with this copy.
      const std::vector<unsigned char> original = data;
      // The blob is written here so that the read does not depend on the write benchmark having
      // run first.
      p.write(data.data(), static_cast<int32_t>(data.size()));
      std::vector<unsigned char> out(kBlobBytes, 0);
      int32_t len = 0;
      for (auto _ : st) p.read(out.data(), &len);
      // Checked once after the loop, outside the timing, against the result of the last read.
      if (len != static_cast<int32_t>(kBlobBytes) || out != original)
        st.SkipWithError("the blob did not come back");
      set_bytes(st, kBlobBytes);
    }));
  }

  finish(benchmark::RegisterBenchmark("blob/peer_fwrite/16MiB", [](benchmark::State& st) {
    const std::vector<unsigned char> data = noise(kBlobBytes);
    for (auto _ : st) {
      // Opening and closing are part of each timed iteration, and "wb" empties the file again
      // every time.
      std::FILE* f = std::fopen("peer-blob.bin", "wb");
      std::fwrite(data.data(), 1, data.size(), f);
      std::fclose(f);
    }
    set_bytes(st, kBlobBytes);
  }));

  finish(benchmark::RegisterBenchmark("blob/peer_fread/16MiB", [](benchmark::State& st) {
    const std::vector<unsigned char> data = noise(kBlobBytes);
    // Creates the file to be read, so this benchmark also works when run alone.
    std::FILE* f = std::fopen("peer-blob.bin", "wb");
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    std::vector<unsigned char> out(kBlobBytes, 0);
    for (auto _ : st) {
      f = std::fopen("peer-blob.bin", "rb");
      benchmark::DoNotOptimize(std::fread(out.data(), 1, out.size(), f));
      std::fclose(f);
    }
    set_bytes(st, kBlobBytes);
  }));
}

}  // namespace

void register_scramble_benchmarks() {
  register_scrambler();
  register_blobs();
}

}  // namespace bench
