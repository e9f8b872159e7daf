// The memory one HTML parse allocates from: gumbo makes and frees many small blocks for every tag and
// text, and handing them out of a few large chunks costs far less than malloc and free for each.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

namespace htmldraw::dom {

// Small blocks come from chunks kept until the whole parse is dropped, a freed one going back to a list
// of its size class for the next block of that class, so what the parse holds stays near the most it
// held at once. Large blocks are malloc's, and freed when released or when this is destroyed. Not thread
// safe: one parse, one ParseMemory.
class ParseMemory {
 public:
  ParseMemory() = default;
  ParseMemory(const ParseMemory&) = delete;
  ParseMemory& operator=(const ParseMemory&) = delete;
  ~ParseMemory();

  // Never null; aligned for any scalar type. A size of 0 takes the smallest block.
  void* allocate(std::size_t size);
  // `block` came from this allocate, or is null.
  void release(void* block);

  // The function shapes gumbo takes, with `self` its userdata.
  static void* allocate_for(void* self, std::size_t size);
  static void release_for(void* self, void* block);

 private:
  static constexpr std::size_t kClasses = 9;  // 16 … 4096 bytes
  static constexpr std::size_t kChunkBytes = std::size_t{64} << 10;
  struct Free {
    Free* next;
  };
  struct Large;

  void* allocate_small(std::size_t size_class);
  void* allocate_large(std::size_t size);

  std::vector<std::unique_ptr<std::byte[]>> chunks_;
  std::byte* next_ = nullptr;  // the unused rest of the newest chunk
  std::size_t left_ = 0;
  std::array<Free*, kClasses> free_{};
  Large* large_ = nullptr;  // the large blocks still held, newest first
};

}  // namespace htmldraw::dom
