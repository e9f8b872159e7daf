// The counting malloc of the bench binary: each entry counts the block and hands it to glibc's own
// allocator by its __libc_ names, so every library the binary loads allocates through it unchanged.
#include "bench/render/allocation_count.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define KIROVA_COUNT_ALLOCATIONS 1
#endif

namespace {

// Each thread's own counts, plain words: an atomic add a call cost some 2 % of a grid frame's time, which
// the bench would then have set beside Chromium. The frames are drawn on the bench's own thread.
thread_local std::uint64_t calls = 0, bytes = 0;

#ifdef KIROVA_COUNT_ALLOCATIONS
void count(std::size_t size) {
  ++calls;
  bytes += size;
}
#endif

}  // namespace

namespace kirova::bench {

Allocations allocations_so_far() { return {calls, bytes}; }

bool allocations_counted() {
#ifdef KIROVA_COUNT_ALLOCATIONS
  return true;
#else
  return false;
#endif
}

}  // namespace kirova::bench

#ifdef KIROVA_COUNT_ALLOCATIONS
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t size) noexcept {
  count(size);
  return __libc_malloc(size);
}

void* calloc(std::size_t n, std::size_t size) noexcept {
  count(n * size);
  return __libc_calloc(n, size);
}

// A block grown or moved counts as one more allocation of its new size; a shrunk one too, as glibc may move
// it.
void* realloc(void* block, std::size_t size) noexcept {
  if (size) count(size);
  return __libc_realloc(block, size);
}

void free(void* block) noexcept { __libc_free(block); }

void* memalign(std::size_t alignment, std::size_t size) noexcept {
  count(size);
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept { return memalign(alignment, size); }

int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* block = memalign(alignment, size);
  if (!block && size) return ENOMEM;
  *out = block;
  return 0;
}
}
#endif
