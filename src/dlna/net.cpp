// IP literals, socket addresses, the OS error wording and the owned descriptor.
#include "dlna/net.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <unistd.h>

#include <charconv>
#include <cstring>

#include "base/log.h"

namespace kirova::dlna {

base::Result<IpAddress> parse_ip(std::string_view text) {
  if (auto ip = IpAddress::parse(text)) return *ip;
  return base::fail(fmt::format("\"{}\" is not an IP address", base::peer_text(text)));
}

sockaddr_storage socket_address(const IpAddress& ip, std::uint16_t port) {
  sockaddr_storage address{};
  if (ip.family == AF_INET6) {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    std::memcpy(&v6.sin6_addr, ip.bytes.data(), 16);
  } else {
    auto& v4 = reinterpret_cast<sockaddr_in&>(address);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    std::memcpy(&v4.sin_addr, ip.bytes.data(), 4);
  }
  return address;
}

socklen_t socket_address_size(const IpAddress& ip) {
  return ip.family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

base::Result<HostPort> parse_host_port(std::string_view text) {
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos)
    return base::fail(fmt::format("\"{}\" has no port", base::peer_text(text)));
  HostPort result;
  result.ip = KIROVA_TRY(parse_ip(text.substr(0, colon)));
  auto digits = text.substr(colon + 1);
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), result.port);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    return base::fail(fmt::format("\"{}\" has no valid port", base::peer_text(text)));
  }
  return result;
}

base::Error os_error(int number) {
  return base::Error(fmt::format("{} (os error {})", base::errno_text(number), number));
}

}  // namespace kirova::dlna
