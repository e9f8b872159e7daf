// An IP address as the core compares it: the family and its bytes. IPv4 and IPv6 never compare equal,
// not even an IPv4-mapped IPv6 address and its IPv4 address. Only literals: never a name look-up.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kirova::base {

struct IpAddress {
  int family = AF_INET;                  // AF_INET or AF_INET6
  std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first 4

  // An IPv4 or IPv6 literal (no brackets); anything else, host names included, is none.
  static std::optional<IpAddress> parse(std::string_view text);
  // None for a family other than the two.
  static std::optional<IpAddress> from_sockaddr(const sockaddr_storage& address);

  // 127.0.0.0/8 or ::1.
  bool is_loopback() const;
  // Dotted decimal for IPv4, the usual compressed form for IPv6.
  std::string to_string() const;

  bool operator==(const IpAddress&) const = default;
};

}  // namespace kirova::base
