// Size-classed blocks from large chunks for one HTML parse, each block with a header naming its class,
// so a block is freed without being told its size (gumbo's deallocator is not told it).
#include "htmldraw/dom/parse_memory.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace htmldraw::dom {
namespace {

constexpr std::size_t kHeader = 16;  // keeps every block 16-byte aligned, as malloc's are
constexpr std::uint32_t kLargeClass = 0xffffffffu;
constexpr std::size_t kSmallest = 16;

struct Header {
  std::uint32_t size_class;
};

Header* header_of(void* block) {
  return std::launder(reinterpret_cast<Header*>(static_cast<std::byte*>(block) - kHeader));
}

// Out of memory ends the process: gumbo can't go on without the block either.
void* checked(void* p) {
  if (p == nullptr) std::abort();
  return p;
}

}  // namespace

struct ParseMemory::Large {
  Large* previous;
  Large* next;
};
ParseMemory::~ParseMemory() {
  while (large_ != nullptr) {
    Large* next = large_->next;
    std::free(large_);
    large_ = next;
  }
}

void* ParseMemory::allocate(std::size_t size) {
  const std::size_t size_class = size <= kSmallest ? 0 : std::bit_width(size - 1) - 4;
  if (size_class >= kClasses) return allocate_large(size);
  return allocate_small(size_class);
}

void* ParseMemory::allocate_small(std::size_t size_class) {
  if (Free* free = free_[size_class]) {
    free_[size_class] = free->next;
    return free;
  }
  const std::size_t total = kHeader + (kSmallest << size_class);
  if (left_ < total) {
    chunks_.push_back(std::make_unique_for_overwrite<std::byte[]>(kChunkBytes));
    next_ = chunks_.back().get();
    left_ = kChunkBytes;
  }
  std::byte* at = next_;
  next_ += total;
  left_ -= total;
  new (at) Header{static_cast<std::uint32_t>(size_class)};
  return at + kHeader;
}

void* ParseMemory::allocate_large(std::size_t size) {
  static_assert(sizeof(Large) <= kHeader);
  auto* at = static_cast<std::byte*>(checked(std::malloc(2 * kHeader + size)));
  auto* large = new (at) Large{nullptr, large_};
  if (large_ != nullptr) large_->previous = large;
  large_ = large;
  new (at + kHeader) Header{kLargeClass};
  return at + 2 * kHeader;
}

void ParseMemory::release(void* block) {
  if (block == nullptr) return;
  const std::uint32_t size_class = header_of(block)->size_class;
  if (size_class != kLargeClass) {
    free_[size_class] = new (block) Free{free_[size_class]};
    return;
  }
  auto* large = std::launder(reinterpret_cast<Large*>(static_cast<std::byte*>(block) - 2 * kHeader));
  if (large->previous != nullptr) large->previous->next = large->next;
  if (large->next != nullptr) large->next->previous = large->previous;
  if (large_ == large) large_ = large->next;
  std::free(large);
}

void* ParseMemory::allocate_for(void* self, std::size_t size) {
  return static_cast<ParseMemory*>(self)->allocate(size);
}

void ParseMemory::release_for(void* self, void* block) { static_cast<ParseMemory*>(self)->release(block); }

}  // namespace htmldraw::dom
