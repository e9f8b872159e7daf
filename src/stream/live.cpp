// send_live: one write per tick from one reused output list; a late tick is caught up, never skipped.
#include "stream/live.h"

#include <chrono>
#include <thread>

#include "base/socket.h"
#include "video/stream_encoder.h"

namespace kirova::stream {

base::Result<std::uint64_t> send_live(int fd, const engine::FrameSlot& slot, std::uint32_t fps,
                                      const engine::StopFlag& stop, const TickWait& wait) {
  auto encoder = KIROVA_TRY(video::StreamEncoder::create(fps));
  using Clock = std::chrono::steady_clock;
  // In the clock's own units: a second divided in whole seconds would be 0. fps > 0: create() refuses 0.
  const Clock::duration interval = Clock::duration(std::chrono::seconds(1)) / fps;
  Clock::time_point next = Clock::now();
  std::vector<std::uint8_t> out;
  out.reserve(256 * 1024);
  std::uint64_t sent = 0;
  if (stop.load()) return sent;
  while (true) {
    std::shared_ptr<const video::Frame> frame = slot.current();
    out.clear();
    KIROVA_TRY(encoder.tick(frame, out));
    if (!base::send_all(fd, {reinterpret_cast<const char*>(out.data()), out.size()})) return sent;
    sent += out.size();
    next += interval;
    if (wait) {
      wait(next);
    } else {
      std::this_thread::sleep_until(next);
    }
    frame.reset();
    if (stop.load()) return sent;
  }
}

}  // namespace kirova::stream
