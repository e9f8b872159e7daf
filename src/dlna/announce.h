// Renderers announcing themselves: the NOTIFY "ssdp:alive" datagrams a renderer sends to the SSDP
// group when it comes up (and again now and then), heard without sending a search.
#pragma once

#include <sys/socket.h>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "dlna/net.h"
#include "dlna/ssdp.h"

namespace kirova::dlna {

class AnnouncementListener {
 public:
  // Bound to the group's port and joined to the group on every multicast-capable IPv4 interface (the
  // system's choice when none is).
  static base::Result<AnnouncementListener> open(std::string_view group = kSsdpGroup);

  // The LOCATION of each media renderer that announced itself alive, after the first arrives (with any
  // already queued behind it), or none once `listening` has passed; at most kMaxCandidates, each once.
  base::Result<std::vector<std::string>> wait(std::chrono::milliseconds listening);

 private:
  explicit AnnouncementListener(Fd fd) : fd_(std::move(fd)) {}
  Fd fd_;
};

// Opens a listener and waits on it once.
base::Result<std::vector<std::string>> await_announcements(std::chrono::milliseconds listening);

namespace internal {

// The LOCATION of a NOTIFY saying a media renderer (any version) is alive, when it names the sender.
std::optional<std::string> announced_renderer(std::string_view datagram, const sockaddr_storage& sender);

}  // namespace internal

}  // namespace kirova::dlna
