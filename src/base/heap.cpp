// Fixed thresholds also turn off glibc's raising of them, which is what lets a burst stay resident.
#include "base/heap.h"

#include <malloc.h>

namespace kirova::base {

void give_back_freed_memory() {
  constexpr int kOwnMappingBytes = 1 << 20;
  constexpr int kKeptTopBytes = 1 << 20;
  ::mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
  ::mallopt(M_TRIM_THRESHOLD, kKeptTopBytes);
}

}  // namespace kirova::base
