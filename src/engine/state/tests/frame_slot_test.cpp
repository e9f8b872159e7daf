// FrameSlot: readers keep the frame they took while a new one is published.
#include "engine/state/frame_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kirova::engine {
namespace {

std::shared_ptr<const video::Frame> frame_with(std::uint8_t marker) {
  return std::make_shared<const video::Frame>(video::Frame{.jpeg = {marker, marker}, .yuv = {}});
}

TEST(FrameSlot, ReadersKeepTheirFrameAcrossPublishes) {
  FrameSlot slot(frame_with(0));
  auto held = slot.current();
  slot.publish(frame_with(1));
  EXPECT_EQ(held->jpeg, (std::vector<std::uint8_t>{0, 0}));
  EXPECT_EQ(slot.current()->jpeg, (std::vector<std::uint8_t>{1, 1}));

  std::atomic<bool> done = false;
  std::thread publisher([&] {
    for (int n = 2; n < 500; ++n) slot.publish(frame_with(static_cast<std::uint8_t>(n)));
    done = true;
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!done) {
        auto frame = slot.current();
        ASSERT_EQ(frame->jpeg.size(), 2u);
        ASSERT_EQ(frame->jpeg[0], frame->jpeg[1]);
      }
    });
  }
  publisher.join();
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(slot.current()->jpeg[0], 499 % 256);
}

}  // namespace
}  // namespace kirova::engine
