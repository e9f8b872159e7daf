// An IP address as the stream side compares it: the family and its bytes. IPv4 and IPv6 never compare
// equal, not even an IPv4-mapped IPv6 address and its IPv4 address.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kirova::engine {

struct IpAddress {
  enum class Family { V4, V6 };
  Family family = Family::V4;
  std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first 4

  static std::optional<IpAddress> parse(std::string_view text);
  static std::optional<IpAddress> from_sockaddr(const sockaddr_storage& address);

  // 127.0.0.0/8 or ::1.
  bool is_loopback() const;
  // Dotted decimal for IPv4, the usual compressed form for IPv6.
  std::string to_string() const;

  bool operator==(const IpAddress&) const = default;
};

}  // namespace kirova::engine
