// The recovery lock: one mutex over the cast's RecoveryTracker. Lock order: a stream count's `streams`
// mutex before this one, this one before the cast status.
#pragma once

#include <mutex>

#include "recovery/tracker.h"

namespace kirova::engine {

struct RecoveryCell {
  explicit RecoveryCell(recovery::RecoveryTracker first) : tracker(std::move(first)) {}

  std::mutex mutex;
  recovery::RecoveryTracker tracker;
};

}  // namespace kirova::engine
