// One accepted connection: read the head, answer /live.ts, /frame.jpg or 404, and count the
// television's streams.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/error.h"
#include "engine/state/frame_slot.h"
#include "engine/state/stream_target.h"
#include "stream/fd.h"
#include "stream/live.h"
#include "stream/request.h"

namespace kirova::stream {

struct ConnectionOptions {
  HeadLimits head;
  std::chrono::seconds send_time_limit{30};
  // A stream whose peer takes no bytes for this long is closed: the television reads continuously,
  // so only a stuck or hostile peer holds a slot this way.
  std::chrono::milliseconds stall_limit{20'000};
  TickWait tick_wait;               // empty: the live stream sleeps on the steady clock
  std::function<void()> on_stream;  // called when the connection becomes a /live.ts stream
};

// Uncounts its stream when it goes, even if the television's address has changed since.
class StreamGuard {
 public:
  explicit StreamGuard(std::shared_ptr<engine::StreamTarget> target) : target_(std::move(target)) {}
  StreamGuard(StreamGuard&&) = default;
  StreamGuard& operator=(StreamGuard&&) = delete;
  ~StreamGuard();

 private:
  std::shared_ptr<engine::StreamTarget> target_;
};

// Counts a stream from the television's address and returns its guard; any other peer is not counted.
std::optional<StreamGuard> register_connection(const std::shared_ptr<engine::StreamTarget>& target,
                                               const engine::IpAddress& peer);
void unregister_connection(engine::StreamTarget& target);

base::Result<void> frame_jpg_head(int fd, std::size_t jpeg_length);

// Answers one request and closes the socket; failures are logged.
void serve_connection(UniqueFd socket, std::shared_ptr<const engine::FrameSlot> slot,
                      std::shared_ptr<engine::StreamTarget> target,
                      std::shared_ptr<const engine::StopFlag> stop, std::uint32_t fps,
                      const ConnectionOptions& options = {});

}  // namespace kirova::stream
