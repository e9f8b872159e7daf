// The parse's allocator: blocks never overlap, a freed block's memory is taken again only by a later
// block, and large blocks are given back whether released or left to the end (the leak checker sees).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "htmldraw/dom/parse_memory.h"

namespace htmldraw::dom {
namespace {

struct Held {
  unsigned char* bytes;
  std::size_t size;
  unsigned char fill;
};

bool intact(const Held& h) {
  for (std::size_t i = 0; i < h.size; ++i) {
    if (h.bytes[i] != h.fill) return false;
  }
  return true;
}

TEST(ParseMemory, BlocksOfEverySizeHoldTheirBytesWhileOthersComeAndGo) {
  ParseMemory memory;
  // Each class's edges, the largest small block, the first large one, and one past a whole chunk.
  const std::size_t sizes[] = {0, 1, 15, 16, 17, 31, 32, 33, 100, 1000, 4095, 4096, 4097, 10000, 70000};
  std::vector<Held> held;
  unsigned char fill = 1;
  for (int round = 0; round < 3; ++round) {
    for (std::size_t size : sizes) {
      auto* bytes = static_cast<unsigned char*>(memory.allocate(size));
      ASSERT_NE(bytes, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes) % 16, 0u) << size;
      std::memset(bytes, fill, size);
      held.push_back({bytes, size, fill});
      fill = static_cast<unsigned char>(fill % 250 + 1);
    }
    // Every other block goes back; the next round's blocks may reuse them, never the ones still held.
    for (std::size_t i = held.size(); i-- > 0;) {
      if (i % 2 == 1) {
        memory.release(held[i].bytes);
        held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    for (const Held& h : held) EXPECT_TRUE(intact(h)) << "a block of " << h.size << " in round " << round;
  }
  memory.release(nullptr);
  // What is still held, large blocks too, goes with `memory` (the leak checker would see any left).
}

}  // namespace
}  // namespace htmldraw::dom
