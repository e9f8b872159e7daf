// The stream port's acceptor: the allow rule, a cap on open connections, one thread per connection,
// and the loopback connection that wakes it when the cast stops.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/state/frame_slot.h"
#include "engine/state/stream_target.h"
#include "stream/connection.h"
#include "stream/fd.h"

namespace kirova::stream {

// Starts `body` on a thread of its own that nobody waits for; false when no thread could be started.
using ThreadStarter = std::function<bool(std::function<void()> body)>;

struct ServerOptions {
  // A television opens one or two streams; more than this many open connections get the 503 response.
  std::size_t max_connections = 8;
  ConnectionOptions connection;
  ThreadStarter start_thread;  // empty: a detached std::thread
};

// The television's current address, or any loopback address. Families never mix.
bool may_connect(const engine::IpAddress& peer, const engine::IpAddress& tv_addr);

// Accepts until it accepts a connection after the stop flag was set; then closes that connection and
// the listener and returns.
void accept_loop(UniqueFd listener, std::shared_ptr<const engine::FrameSlot> slot, std::uint32_t fps,
                 std::shared_ptr<engine::StreamTarget> target, std::shared_ptr<const engine::StopFlag> stop,
                 const ServerOptions& options = {});

// The acceptor thread's body.
void acceptor_thread(UniqueFd listener, std::shared_ptr<const engine::FrameSlot> slot, std::uint32_t fps,
                     std::shared_ptr<engine::StreamTarget> target,
                     std::shared_ptr<const engine::StopFlag> stop);

// Connects to 127.0.0.1:port within 200 ms and closes at once, so a blocked accept returns. Failures
// are ignored.
void wake_acceptor(std::uint16_t port);

}  // namespace kirova::stream
