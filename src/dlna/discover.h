// The list of televisions the application offers: every renderer that answers a search and
// whose description can be read.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace kirova::dlna {

// The core interface's record of one television.
struct Tv {
  std::string name;             // the friendly name
  std::string host;             // the IP address as text
  std::string description_url;  // given back later to start a cast
  std::string udn;              // the set's own name for itself, kept when its address or port changes
  bool operator==(const Tv&) const = default;
};

// Listens `timeout_ms` for answers, then reads the descriptions, a few at once, within 10 s in
// all; unreadable ones, and those not read by then, are left out. A renderer turned down is logged
// ("[dlna] <name> at <description URL>: <error>") once until its answer changes. A search error's
// whole chain is the error text.
base::Result<std::vector<Tv>> discover_tvs(std::uint32_t timeout_ms);

namespace internal {

inline constexpr std::size_t kFetchesAtOnce = 8;

// The television behind each location that can be read within `fetch_limit` of the start, at
// most `at_once` fetches running together; in the locations' order.
std::vector<Tv> fetch_all(const std::vector<std::string>& locations, std::chrono::milliseconds fetch_limit,
                          std::size_t at_once);

// discover_tvs with the search sent to `ssdp_addr` ("host:port") and its own fetch limit.
base::Result<std::vector<Tv>> discover_at(std::string_view ssdp_addr, std::chrono::milliseconds listening,
                                          std::chrono::milliseconds fetch_limit);

}  // namespace internal

}  // namespace kirova::dlna
