// The list of televisions the application offers: every renderer that answers a search and
// whose description can be read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace kirova::dlna {

// The core interface's record of one television.
struct Tv {
  std::string name;             // the friendly name
  std::string host;             // the IP address as text
  std::string description_url;  // given back later to start a cast
  bool operator==(const Tv&) const = default;
};

// Listens `timeout_ms` for answers, then reads each description (10 s each); unreadable ones
// are left out. A search error's whole chain is the error text.
base::Result<std::vector<Tv>> discover_tvs(std::uint32_t timeout_ms);

}  // namespace kirova::dlna
