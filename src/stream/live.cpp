// send_live: one write per tick from one reused output list; a late tick is caught up, a frozen stretch
// is skipped.
#include "stream/live.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include "base/socket.h"
#include "video/stream_encoder.h"

namespace kirova::stream {

bool broke_on_our_side(int error) {
  switch (error) {
    case EAGAIN:  // the send time limit
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case ETIMEDOUT:  // the stall limit
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ENETDOWN:
    case EADDRNOTAVAIL:
      return true;
    default:
      return false;  // EPIPE, ECONNRESET: the peer closed it
  }
}

base::Result<LiveEnd> send_live(int fd, const engine::FrameSlot& slot, std::uint32_t fps,
                                const engine::StopFlag& stop, const TickWait& wait) {
  auto encoder = KIROVA_TRY(video::StreamEncoder::create(fps));
  using Clock = std::chrono::steady_clock;
  // In the clock's own units: a second divided in whole seconds would be 0. fps > 0: create() refuses 0.
  const Clock::duration interval = Clock::duration(std::chrono::seconds(1)) / fps;
  Clock::time_point next = Clock::now();
  std::vector<std::uint8_t> out;
  out.reserve(256 * 1024);
  LiveEnd end;
  if (stop.load()) return end;
  while (true) {
    std::shared_ptr<const video::Frame> frame = slot.current();
    out.clear();
    KIROVA_TRY(encoder.tick(frame, out));
    if (int error = base::send_all_errno(fd, {reinterpret_cast<const char*>(out.data()), out.size()})) {
      end.broke = broke_on_our_side(error);
      return end;
    }
    end.sent += out.size();
    next += interval;
    if (const auto now = Clock::now(); now - next > kMostBehind) next = now;
    if (wait) {
      wait(next);
    } else {
      std::this_thread::sleep_until(next);
    }
    frame.reset();
    if (stop.load()) return end;
  }
}

}  // namespace kirova::stream
