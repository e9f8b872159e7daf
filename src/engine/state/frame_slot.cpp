// FrameSlot: the old frame is released outside the lock, so a reader never waits on a large free.
#include "engine/state/frame_slot.h"

#include <mutex>

namespace kirova::engine {

FrameSlot::FrameSlot(std::shared_ptr<const video::Frame> first) : frame_(std::move(first)) {}

void FrameSlot::publish(std::shared_ptr<const video::Frame> frame) {
  {
    std::unique_lock lock(mutex_);
    frame_.swap(frame);
  }
}

std::shared_ptr<const video::Frame> FrameSlot::current() const {
  std::shared_lock lock(mutex_);
  return frame_;
}

}  // namespace kirova::engine
