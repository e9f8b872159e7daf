// Heap allocations counted in the bench binary alone: malloc and its kin (and so operator new, which
// libstdc++ makes through malloc) are replaced by counting ones, so a frame's allocations can be printed.
#pragma once

#include <cstdint>

namespace kirova::bench {

struct Allocations {
  std::uint64_t calls = 0;
  std::uint64_t bytes = 0;

  Allocations operator-(const Allocations& earlier) const {
    return {calls - earlier.calls, bytes - earlier.bytes};
  }
  Allocations& operator+=(const Allocations& more) {
    calls += more.calls;
    bytes += more.bytes;
    return *this;
  }
};

// Blocks the calling thread allocated since it started and the bytes it asked for; under a sanitizer, which
// keeps its own malloc, nothing is counted and counted() is false.
Allocations allocations_so_far();
bool allocations_counted();

}  // namespace kirova::bench
