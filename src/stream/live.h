// The live stream of one connection: a tick of transport stream every 1/fps second on an absolute
// schedule, each tick encoding the newest frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "base/error.h"
#include "engine/state/frame_slot.h"
#include "engine/state/stream_target.h"

namespace kirova::stream {

// Blocks until the instant the next tick is due. Tests give their own to drive the schedule.
using TickWait = std::function<void(std::chrono::steady_clock::time_point due)>;

// Returns the bytes sent when the stop flag is seen or a write fails (the peer went); an error when the
// encoder cannot be made or a tick fails. An empty `wait` sleeps on the steady clock.
base::Result<std::uint64_t> send_live(int fd, const engine::FrameSlot& slot, std::uint32_t fps,
                                      const engine::StopFlag& stop, const TickWait& wait = {});

}  // namespace kirova::stream
