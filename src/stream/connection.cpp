// serve_connection: head, route, answer; every failure goes to the log with its whole chain.
#include "stream/connection.h"

#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "base/log.h"
#include "base/socket.h"
#include "stream/live.h"
#include "stream/responses.h"

namespace kirova::stream {
namespace {

base::Result<engine::IpAddress> peer_of(int fd) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return base::fail(base::errno_error(errno).context("peer address"));
  }
  auto ip = engine::IpAddress::from_sockaddr(address);
  if (!ip) return base::fail("peer address: not an IP address");
  return *ip;
}

base::Result<void> send_text(int fd, std::string_view bytes, const char* what) {
  return base::with_context(base::send_all(fd, bytes), what);
}

base::Result<void> set_send_time_limit(int fd, std::chrono::seconds limit) {
  timeval time{.tv_sec = static_cast<time_t>(limit.count()), .tv_usec = 0};
  if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &time, sizeof time) != 0) {
    return base::fail(base::errno_error(errno).context("send time limit"));
  }
  return {};
}

// The kernel ends the connection once sent bytes stay unacknowledged, or unsent behind a closed
// receive window, for `limit`: a peer that stopped reading.
base::Result<void> set_stall_limit(int fd, std::chrono::milliseconds limit) {
  const auto milliseconds = static_cast<unsigned int>(limit.count());
  if (::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &milliseconds, sizeof milliseconds) != 0) {
    return base::fail(base::errno_error(errno).context("stall limit"));
  }
  return {};
}

base::Result<void> answer(int fd, const engine::IpAddress& peer, const engine::FrameSlot& slot,
                          const std::shared_ptr<engine::StreamTarget>& target, const engine::StopFlag& stop,
                          std::uint32_t fps, const ConnectionOptions& options) {
  const RequestHead head = KIROVA_TRY(read_request_head(fd, options.head));
  base::log("http", fmt::format("{} {} {}", peer.to_string(), escape_for_log(head.method),
                                escape_for_log(head.target)));
  const std::string_view route = route_of(head.target);
  const bool get = head.method == "GET";

  if (route == "/frame.jpg") {
    const std::shared_ptr<const video::Frame> frame = slot.current();
    KIROVA_TRY(frame_jpg_head(fd, frame->jpeg.size()));
    if (get) {
      KIROVA_TRY(
          send_text(fd, {reinterpret_cast<const char*>(frame->jpeg.data()), frame->jpeg.size()}, "frame"));
    }
    return {};
  }
  if (route == "/live.ts") {
    if (get && options.on_stream) options.on_stream();
    KIROVA_TRY(send_text(fd, LIVE_HEAD, "stream head"));
    if (!get) return {};
    const std::optional<StreamGuard> guard = register_connection(target, peer);
    KIROVA_TRY(set_send_time_limit(fd, options.send_time_limit));
    KIROVA_TRY(set_stall_limit(fd, options.stall_limit));
    const LiveEnd end = KIROVA_TRY(send_live(fd, slot, fps, stop, options.tick_wait));
    base::log("http", fmt::format("{} disconnected after {:.1f} MB{}", peer.to_string(),
                                  static_cast<double>(end.sent) / 1'000'000,
                                  end.broke ? " (the stream broke on our side)" : ""));
    if (end.broke && guard) target->stream_broke();
    return {};
  }
  return send_text(fd, NOT_FOUND, "not found");
}

}  // namespace

StreamGuard::~StreamGuard() {
  if (target_) unregister_connection(*target_);
}

std::optional<StreamGuard> register_connection(const std::shared_ptr<engine::StreamTarget>& target,
                                               const engine::IpAddress& peer) {
  if (peer != target->tv_addr()) return std::nullopt;
  target->change_streams(+1);
  return StreamGuard(target);
}

void unregister_connection(engine::StreamTarget& target) { target.change_streams(-1); }

base::Result<void> frame_jpg_head(int fd, std::size_t jpeg_length) {
  return send_text(fd,
                   fmt::format("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: {}\r\n"
                               "Connection: close\r\n\r\n",
                               jpeg_length),
                   "frame head");
}

void serve_connection(UniqueFd socket, std::shared_ptr<const engine::FrameSlot> slot,
                      std::shared_ptr<engine::StreamTarget> target,
                      std::shared_ptr<const engine::StopFlag> stop, std::uint32_t fps,
                      const ConnectionOptions& options) {
  auto result = [&]() -> base::Result<void> {
    const engine::IpAddress peer = KIROVA_TRY(peer_of(socket.get()));
    return answer(socket.get(), peer, *slot, target, *stop, fps, options);
  }();
  socket.reset();
  if (!result) base::log("http", result.error().to_string());
}

}  // namespace kirova::stream
