// The latest drawn frame, behind a read-write lock: the frame thread publishes, the stream side and the
// interface take a shared handle and let go of the lock at once.
#pragma once

#include <memory>
#include <shared_mutex>

#include "video/frame.h"

namespace kirova::engine {

class FrameSlot {
 public:
  // A slot always holds a frame: the cast draws its first one before it makes the slot.
  explicit FrameSlot(std::shared_ptr<const video::Frame> first);

  // The frame thread only; the cast status lock is taken before this one (see LiveStatus).
  void publish(std::shared_ptr<const video::Frame> frame);

  // A handle to the current frame; the lock is held only while taking it.
  std::shared_ptr<const video::Frame> current() const;

 private:
  mutable std::shared_mutex mutex_;
  std::shared_ptr<const video::Frame> frame_;
};

}  // namespace kirova::engine
