// Listening on the SSDP group for renderers that announce themselves.
#include "dlna/announce.h"

#include <fmt/format.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "dlna/xml.h"

namespace kirova::dlna {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kRendererType = "urn:schemas-upnp-org:device:MediaRenderer:";

// Joins the group on each IPv4 interface that can take multicast; a network with several interfaces
// (wired and wireless) hears renderers on all of them. False when none could be joined.
bool join_everywhere(int fd, const in_addr& group) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owned(list, &::freeifaddrs);
  bool joined = false;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    if (!(entry->ifa_flags & IFF_UP) || !(entry->ifa_flags & IFF_MULTICAST)) continue;
    ip_mreq request{};
    request.imr_multiaddr = group;
    request.imr_interface = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
    // EADDRINUSE: an interface with a second address is joined already.
    if (::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0 || errno == EADDRINUSE)
      joined = true;
  }
  return joined;
}

}  // namespace

namespace internal {

std::optional<std::string> announced_renderer(std::string_view datagram, const sockaddr_storage& sender) {
  if (!datagram.starts_with("NOTIFY ")) return std::nullopt;
  auto kind = header(datagram, "nts");
  auto type = header(datagram, "nt");
  if (!kind || !ascii_iequals(*kind, "ssdp:alive") || !type || !type->starts_with(kRendererType))
    return std::nullopt;
  auto location = header(datagram, "location");
  if (!location || !names_sender(*location, sender)) return std::nullopt;
  return location;
}

}  // namespace internal

base::Result<AnnouncementListener> AnnouncementListener::open(std::string_view group) {
  auto at = parse_host_port(group);
  if (!at) return base::fail(std::move(at).error().context(fmt::format("SSDP address \"{}\"", group)));
  Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd) return base::fail(os_error(errno));
  // Renderers on this computer, and other programs that listen too, hold the same port.
  int yes = 1;
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0)
    return base::fail(os_error(errno));
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(at->port);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0)
    return base::fail(os_error(errno));
  in_addr address{};
  std::copy_n(at->ip.bytes.begin(), 4, reinterpret_cast<std::uint8_t*>(&address));
  if (!join_everywhere(fd.get(), address)) {
    ip_mreq request{};
    request.imr_multiaddr = address;
    if (::setsockopt(fd.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0)
      return base::fail(os_error(errno).context(fmt::format("joining {}", group)));
  }
  return AnnouncementListener(std::move(fd));
}

base::Result<std::vector<std::string>> AnnouncementListener::wait(std::chrono::milliseconds listening) {
  const auto deadline = Clock::now() + listening;
  std::vector<std::string> locations;
  char buffer[4096];
  // Past the first renderer heard, a flood that goes on doesn't keep the wait open.
  constexpr int kMostReadsAfter = 64;
  int reads_after = 0;
  for (;;) {
    if (!locations.empty() && ++reads_after > kMostReadsAfter) break;
    // Once one renderer is heard, only what is queued already is read.
    int timeout = 0;
    if (locations.empty()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      timeout = static_cast<int>(std::min<long long>(left, 60'000));
    }
    pollfd ready{fd_.get(), POLLIN, 0};
    const int polled = ::poll(&ready, 1, timeout);
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) return base::fail(os_error(errno));
    if (polled == 0) {
      if (!locations.empty()) break;
      continue;
    }
    sockaddr_storage sender{};
    socklen_t sender_size = sizeof sender;
    const ssize_t got = ::recvfrom(fd_.get(), buffer, sizeof buffer, MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&sender), &sender_size);
    if (got < 0) continue;
    auto location = internal::announced_renderer(
        internal::utf8_lossy(std::string_view(buffer, static_cast<std::size_t>(got))), sender);
    if (!location || std::ranges::find(locations, *location) != locations.end()) continue;
    locations.push_back(std::move(*location));
    if (locations.size() >= kMaxCandidates) break;
  }
  return locations;
}

base::Result<std::vector<std::string>> await_announcements(std::chrono::milliseconds listening) {
  auto listener = KIROVA_TRY(AnnouncementListener::open());
  return listener.wait(listening);
}

}  // namespace kirova::dlna
