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
#include "base/ip_address.h"
#include "base/unique_fd.h"

namespace kirova::dlna {

using base::IpAddress;

// Parses an IPv4 or IPv6 literal (no brackets); anything else, host names included, fails.
base::Result<IpAddress> parse_ip(std::string_view text);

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

// The sockets' owner.
using Fd = base::UniqueFd;

}  // namespace kirova::dlna
