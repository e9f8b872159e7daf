// Fuzz target: a client's request head as the stream server reads it, its route and its log form.
#include <unistd.h>

#include <string_view>

#include "fuzz_target.h"
#include "loopback_peer.h"
#include "stream/request.h"

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  int fd = kirova::fuzz::socket_holding(std::string_view(reinterpret_cast<const char*>(data), size));
  if (fd < 0) return 0;
  auto head = kirova::stream::read_request_head(fd, {});
  ::close(fd);
  if (head) {
    (void)kirova::stream::route_of(head->target);
    (void)kirova::stream::escape_for_log(head->target);
    (void)kirova::stream::escape_for_log(head->method);
  } else {
    (void)head.error().to_string();
  }
  return 0;
}
