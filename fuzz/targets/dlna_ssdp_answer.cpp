// Fuzz target: one SSDP answer datagram read the way discovery reads it: its LOCATION and USN headers, the
// device id in the USN and the description URL.
#include <algorithm>
#include <string>
#include <string_view>

#include "dlna/http.h"
#include "dlna/net.h"
#include "dlna/ssdp.h"
#include "dlna/xml.h"
#include "fuzz_target.h"

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  // A datagram is at most what discovery's buffer takes.
  std::string_view bytes(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 4096));
  std::string text = kirova::dlna::internal::utf8_lossy(bytes);
  auto location = kirova::dlna::header(text, "location");
  auto usn = kirova::dlna::header(text, "usn").value_or("");
  (void)kirova::dlna::internal::usn_udn(usn);
  if (location) {
    (void)kirova::dlna::parse_url(*location);
    (void)kirova::dlna::parse_host_port(*location);
  }
  return 0;
}
