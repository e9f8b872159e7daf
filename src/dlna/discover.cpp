// discover_tvs: a search, then the candidates' descriptions fetched a few at once under one
// deadline, so no answer from the network can stretch the search.
#include "dlna/discover.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/log.h"
#include "dlna/http.h"
#include "dlna/ssdp.h"

namespace kirova::dlna {
namespace {

using Clock = std::chrono::steady_clock;

// Each host's first location, then each host's second, and so on (arrival order within a round):
// the fetches that start first then cover every host that answered.
std::vector<std::string> one_per_host_first(std::vector<std::string> locations) {
  std::vector<std::pair<std::size_t, std::string>> ranked;
  std::vector<std::pair<std::string, std::size_t>> hosts;  // locations seen per host
  for (auto& location : locations) {
    auto url = parse_url(location);
    const std::string host = url ? url->host : location;
    auto known = std::ranges::find(hosts, host, &std::pair<std::string, std::size_t>::first);
    if (known == hosts.end()) known = hosts.insert(hosts.end(), {host, 0});
    ranked.emplace_back(known->second++, std::move(location));
  }
  std::ranges::stable_sort(ranked, {}, &std::pair<std::size_t, std::string>::first);
  std::vector<std::string> ordered;
  for (auto& [rank, location] : ranked) ordered.push_back(std::move(location));
  return ordered;
}

// What each turned-down renderer was last said to answer, by description URL, so the app's searches
// every few seconds say it once per answer. Answers come from anyone, so only the latest few are kept.
class TurnedDownLog {
 public:
  void turned_down(const std::string& url, std::string_view name, const base::Error& error) {
    const std::string who = name.empty() ? std::string("a device") : base::peer_text(name);
    std::string line =
        fmt::format("{} at {}: {}", who, base::escape_for_log(url), base::escape_for_log(error.to_string()));
    std::lock_guard lock(mutex_);
    auto known = std::ranges::find(said_, url, &Said::url);
    if (known != said_.end()) {
      if (known->line == line) return;
      said_.erase(known);
    }
    base::log("dlna", line);
    said_.push_back({url, std::move(line)});
    if (said_.size() > kKept) said_.pop_front();
  }

  void taken(const std::string& url) {
    std::lock_guard lock(mutex_);
    std::erase_if(said_, [&](const Said& said) { return said.url == url; });
  }

 private:
  static constexpr std::size_t kKept = 64;
  struct Said {
    std::string url;
    std::string line;
  };
  std::mutex mutex_;
  std::deque<Said> said_;
};

TurnedDownLog& turned_down_log() {
  static TurnedDownLog log;
  return log;
}

}  // namespace

namespace internal {

std::vector<Tv> fetch_all(const std::vector<std::string>& locations, std::chrono::milliseconds fetch_limit,
                          std::size_t at_once) {
  const std::vector<std::string> order = one_per_host_first(locations);
  const Clock::time_point deadline = Clock::now() + fetch_limit;
  std::vector<std::optional<Tv>> found(order.size());
  std::atomic<std::size_t> next = 0;
  auto work = [&] {
    for (std::size_t i = next++; i < order.size(); i = next++) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left <= std::chrono::milliseconds(0)) return;
      std::string name;  // empty while no description was read
      auto device = Device::fetch(order[i], left, &name);
      if (device) {
        found[i] = Tv{device->friendly_name, device->ip.to_string(), order[i], device->udn};
        turned_down_log().taken(order[i]);
      } else {
        turned_down_log().turned_down(order[i], name, device.error());
      }
    }
  };
  std::vector<std::thread> workers;
  for (std::size_t i = 0; i < std::min(at_once, order.size()); ++i) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the workers already started share the list
    }
  }
  if (workers.empty()) work();
  for (auto& worker : workers) worker.join();

  // In the order the answers arrived.
  std::vector<Tv> tvs;
  for (const auto& location : locations) {
    auto at = std::ranges::find(order, location) - order.begin();
    if (found[static_cast<std::size_t>(at)]) tvs.push_back(*found[static_cast<std::size_t>(at)]);
  }
  return tvs;
}

base::Result<std::vector<Tv>> discover_at(std::string_view ssdp_addr, std::chrono::milliseconds listening,
                                          std::chrono::milliseconds fetch_limit) {
  auto locations = search(ssdp_addr, listening);
  if (!locations) return base::fail(locations.error().to_string());
  return fetch_all(*locations, fetch_limit, kFetchesAtOnce);
}

}  // namespace internal

base::Result<std::vector<Tv>> discover_tvs(std::uint32_t timeout_ms) {
  return internal::discover_at(kSsdpGroup, std::chrono::milliseconds(timeout_ms), std::chrono::seconds(10));
}

}  // namespace kirova::dlna
