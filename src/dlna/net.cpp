// IP literals, socket addresses, the OS error wording and the owned descriptor.
#include "dlna/net.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <unistd.h>

#include <charconv>
#include <cstring>

namespace kirova::dlna {

std::string IpAddress::to_string() const {
  char text[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(family, bytes.data(), text, sizeof text);
  return text;
}

base::Result<IpAddress> parse_ip(std::string_view text) {
  std::string copy(text);
  IpAddress ip;
  if (::inet_pton(AF_INET, copy.c_str(), ip.bytes.data()) == 1) return ip;
  ip.family = AF_INET6;
  if (::inet_pton(AF_INET6, copy.c_str(), ip.bytes.data()) == 1) return ip;
  return base::fail(fmt::format("\"{}\" is not an IP address", text));
}

IpAddress ip_of(const sockaddr_storage& address) {
  IpAddress ip;
  ip.family = address.ss_family;
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    std::memcpy(ip.bytes.data(), &v6.sin6_addr, 16);
  } else {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    std::memcpy(ip.bytes.data(), &v4.sin_addr, 4);
  }
  return ip;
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
  if (colon == std::string_view::npos) return base::fail(fmt::format("\"{}\" has no port", text));
  HostPort result;
  result.ip = KIROVA_TRY(parse_ip(text.substr(0, colon)));
  auto digits = text.substr(colon + 1);
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), result.port);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    return base::fail(fmt::format("\"{}\" has no valid port", text));
  }
  return result;
}

base::Error os_error(int number) {
  return base::Error(fmt::format("{} (os error {})", base::errno_text(number), number));
}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

int Fd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

}  // namespace kirova::dlna
