// SSDP search: one M-SEARCH datagram, then listening for answers until a deadline.
#include "dlna/ssdp.h"

#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "dlna/xml.h"

namespace kirova::dlna {
namespace {

using Clock = std::chrono::steady_clock;

base::Result<Fd> open_search_socket() {
  Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd) return base::fail(os_error(errno));
  sockaddr_in any{};
  any.sin_family = AF_INET;
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0)
    return base::fail(os_error(errno));
  unsigned char ttl = 2;
  if (::setsockopt(fd.get(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0) {
    return base::fail(os_error(errno));
  }
  timeval timeout{0, 300'000};
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) {
    return base::fail(os_error(errno));
  }
  return fd;
}

}  // namespace

std::string m_search() {
  return fmt::format("M-SEARCH * HTTP/1.1\r\nHOST: {}\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\nST: {}\r\n\r\n",
                     kSsdpGroup, kMediaRenderer);
}

namespace internal {

bool names_sender(std::string_view location, const sockaddr_storage& sender) {
  auto url = parse_url(location);
  return url && url->ip == IpAddress::from_sockaddr(sender);
}

std::string_view usn_udn(std::string_view usn) { return usn.substr(0, usn.find("::")); }

base::Result<std::vector<Answer>> collect(std::string_view target, std::chrono::milliseconds listening,
                                          std::optional<std::string_view> stop_at_udn, std::size_t per_sender,
                                          std::size_t most) {
  auto to = parse_host_port(target);
  if (!to) return base::fail(std::move(to).error().context(fmt::format("SSDP address \"{}\"", target)));
  Fd fd = KIROVA_TRY(open_search_socket());
  auto address = socket_address(to->ip, to->port);
  std::string datagram = m_search();
  if (::sendto(fd.get(), datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&address),
               socket_address_size(to->ip)) < 0) {
    return base::fail(os_error(errno));
  }
  auto deadline = Clock::now() + listening;
  std::vector<Answer> answers;
  std::vector<std::pair<IpAddress, std::size_t>> senders;  // answers kept from each address
  char buffer[4096];
  // Past the deadline, answers that arrived in time but weren't read yet (a busy machine) still count;
  // a flood that goes on doesn't keep the search open.
  constexpr std::size_t kMostLateReads = 64;
  std::size_t late_reads = 0;
  for (;;) {
    const bool late = Clock::now() >= deadline;
    if (late && ++late_reads > kMostLateReads) break;
    sockaddr_storage sender{};
    socklen_t sender_size = sizeof sender;
    ssize_t got = ::recvfrom(fd.get(), buffer, sizeof buffer, late ? MSG_DONTWAIT : 0,
                             reinterpret_cast<sockaddr*>(&sender), &sender_size);
    if (got < 0 && late) break;
    if (got < 0) continue;
    std::string text = utf8_lossy(std::string_view(buffer, static_cast<std::size_t>(got)));
    auto location = header(text, "location");
    if (!location || !names_sender(*location, sender)) continue;
    auto usn = header(text, "usn").value_or("");
    // A renderer that answers again (or from a second location) is one renderer.
    if (std::ranges::any_of(answers, [&](const Answer& a) {
          return a.location == *location || (!usn.empty() && a.usn == usn);
        }))
      continue;
    bool wanted = stop_at_udn && usn_udn(usn) == *stop_at_udn;
    // A flood of answers must not crowd out the one renderer being looked for.
    if (answers.size() >= most && !wanted) continue;
    const auto from = IpAddress::from_sockaddr(sender);
    auto known = std::ranges::find(senders, from, &std::pair<IpAddress, std::size_t>::first);
    if (known == senders.end()) known = senders.insert(senders.end(), {*from, 0});
    if (known->second >= per_sender && !wanted) continue;
    ++known->second;
    answers.push_back({*location, std::move(usn)});
    if (wanted) break;
  }
  return answers;
}

}  // namespace internal

base::Result<std::vector<std::string>> search(std::chrono::milliseconds listening) {
  return search(kSsdpGroup, listening);
}

base::Result<std::vector<std::string>> search(std::string_view target, std::chrono::milliseconds listening) {
  auto answers = KIROVA_TRY(internal::collect(target, listening, std::nullopt, kMaxPerSender));
  std::vector<std::string> locations;
  for (auto& answer : answers) locations.push_back(std::move(answer.location));
  return locations;
}

base::Result<std::optional<Device>> find_by_udn(std::string_view udn, std::string_view ssdp_addr,
                                                std::chrono::milliseconds listening) {
  if (udn.empty()) return std::optional<Device>();
  return internal::choose(udn, KIROVA_TRY(internal::collect(ssdp_addr, listening, udn)));
}

namespace internal {

std::optional<Device> choose(std::string_view udn, const std::vector<Answer>& answers) {
  constexpr std::chrono::seconds kFetchLimit(4);
  auto named = std::ranges::find_if(answers, [&](const Answer& a) { return usn_udn(a.usn) == udn; });
  if (named != answers.end()) {
    auto device = Device::fetch(named->location, kFetchLimit);
    if (device && device->udn == udn) return std::move(*device);
    return std::nullopt;
  }
  for (const auto& answer : answers) {
    if (!answer.usn.empty()) continue;
    auto device = Device::fetch(answer.location, kFetchLimit);
    if (device && device->udn == udn) return std::move(*device);
  }
  return std::nullopt;
}

}  // namespace internal

base::Result<IpAddress> local_ip_for(const Device& device) {
  Fd fd(::socket(device.ip.family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd) return base::fail(os_error(errno));
  sockaddr_storage any{};
  any.ss_family = static_cast<sa_family_t>(device.ip.family);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&any), socket_address_size(device.ip)) != 0) {
    return base::fail(os_error(errno));
  }
  auto address = socket_address(device.ip, 1900);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), socket_address_size(device.ip)) != 0) {
    return base::fail(os_error(errno));
  }
  sockaddr_storage local{};
  socklen_t size = sizeof local;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &size) != 0)
    return base::fail(os_error(errno));
  // The socket is of the device's family, so its local address is too.
  return IpAddress::from_sockaddr(local).value_or(IpAddress{});
}

}  // namespace kirova::dlna
