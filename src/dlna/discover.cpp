// discover_tvs: a search followed by one description fetch per answer.
#include "dlna/discover.h"

#include "dlna/ssdp.h"

namespace kirova::dlna {

base::Result<std::vector<Tv>> discover_tvs(std::uint32_t timeout_ms) {
  auto locations = search(std::chrono::milliseconds(timeout_ms));
  if (!locations) return base::fail(locations.error().to_string());
  std::vector<Tv> tvs;
  for (const auto& location : *locations) {
    auto device = Device::fetch(location, std::chrono::seconds(10));
    if (!device) continue;
    tvs.push_back({device->friendly_name, device->ip.to_string(), location});
  }
  return tvs;
}

}  // namespace kirova::dlna
