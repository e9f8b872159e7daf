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

// How a live stream ended: the bytes sent, and whether a write failed on our side's account (it timed
// out, or the network under it went) rather than because the peer closed the connection or we stopped.
struct LiveEnd {
  std::uint64_t sent = 0;
  bool broke = false;
};

// A schedule this far behind (the process was frozen) starts again from now: the peer gets the current
// picture, not every tick it missed at once.
inline constexpr std::chrono::seconds kMostBehind{2};

// Returns when the stop flag is seen or a write fails (the peer went); an error when the encoder cannot
// be made or a tick fails. An empty `wait` sleeps on the steady clock.
base::Result<LiveEnd> send_live(int fd, const engine::FrameSlot& slot, std::uint32_t fps,
                                const engine::StopFlag& stop, const TickWait& wait = {});

// Whether a send that failed with `error` failed on our side's account.
bool broke_on_our_side(int error);

}  // namespace kirova::stream
