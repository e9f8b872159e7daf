// The network basics of the DLNA side: IP literals (never host names, so talking to a renderer
// never starts a name look-up), socket addresses, the OS error wording and an owned descriptor.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace kirova::dlna {

struct IpAddress {
  int family = AF_INET;                  // AF_INET or AF_INET6
  std::array<std::uint8_t, 16> bytes{};  // the first 4 for IPv4

  // Dotted decimal for IPv4, the usual colon form for IPv6.
  std::string to_string() const;
  bool operator==(const IpAddress&) const = default;
};

// Parses an IPv4 or IPv6 literal (no brackets); anything else, host names included, fails.
base::Result<IpAddress> parse_ip(std::string_view text);

IpAddress ip_of(const sockaddr_storage& address);
sockaddr_storage socket_address(const IpAddress& ip, std::uint16_t port);
socklen_t socket_address_size(const IpAddress& ip);

// "host:port" with an IPv4 literal host, as the SSDP address is written.
struct HostPort {
  IpAddress ip;
  std::uint16_t port = 0;
};
base::Result<HostPort> parse_host_port(std::string_view text);

// An operating-system error worded as "<message> (os error <n>)", the form the application
// looks for (it recognises a refused network permission by its number).
base::Error os_error(int number);

// Owns one file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  int get() const { return fd_; }
  int release();
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace kirova::dlna
