// Fuzz target: a remote host's reply stream (banner lines, the hello, data frames with transcript bytes,
// heartbeats) read into a host link's table, as a run reads ssh's output; then the sessions the scan would
// get. The table must stay within its bounds whatever the host sends.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "fuzz_target.h"
#include "loopback_peer.h"
#include "sessions/remote/link.h"

namespace remote = kirova::sessions::remote;

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  const int fd = kirova::fuzz::socket_holding(std::string_view(reinterpret_cast<const char*>(data), size));
  if (fd < 0) return 0;
  auto window = std::make_shared<remote::SharedWindow>(std::chrono::hours(2));
  remote::HostLink link("fuzz", std::nullopt, window);
  bool hello_seen = false;
  const auto refused = link.follow_replies(fd, hello_seen, [] {});
  ::close(fd);
  if (refused) (void)link.status();
  if (link.file_count() > remote::MAX_REMOTE_FILES) {
    std::fprintf(stderr, "the link follows %zu files\n", link.file_count());
    std::abort();
  }
  link.on_hello();
  (void)link.rewind_pending();
  std::vector<std::pair<double, kirova::sessions::SessionView>> views;
  link.append_sessions(0, 0, "fuzz", views);
  for (const auto& [time, view] : views) (void)view.serialize();
  return 0;
}
