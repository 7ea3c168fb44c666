// splitmix64, the random number generator of the data generators (make-sample
// and the benchmarks' catalogues): small, fast and fully specified, so that
// their output never depends on the standard library's generators or
// distributions and a seed gives the same bytes on every platform.
#pragma once

#include <cstdint>
#include <vector>

namespace tools {

class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number in [0, n), n > 0. The slight bias of the modulo does not matter
  // for generated data, and it keeps the output easy to reproduce elsewhere.
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
  template <class T>
  const T& pick(const std::vector<T>& items) {
    return items[below(static_cast<std::uint32_t>(items.size()))];
  }

 private:
  std::uint64_t state_;
};

}  // namespace tools
