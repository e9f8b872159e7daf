// A weather service for the feed's tests: every lookup and fetch is recorded and stays outstanding until
// the test answers it, so a test can hold a call while the feed's intent changes.
#pragma once

#include <deque>
#include <stdexcept>
#include <string>

#include "models/testing/fakes.h"
#include "models/weather/weather_feed.h"

namespace kirova::models::testing {

class FakeWeatherService final : public WeatherService {
 public:
  using LookupResult = base::Result<std::optional<Place>>;
  using FetchResult = base::Result<WeatherReport>;

  struct Lookup {
    std::string city;
    Reply<LookupResult> reply;
  };
  struct Fetch {
    Place place;
    Reply<FetchResult> reply;
  };

  std::deque<Lookup> lookups;  // every call, oldest first
  std::deque<Fetch> fetches;

  // Ends every outstanding call with an error and lets the waiting tasks finish, so none outlives the
  // test (their frames hold the service, so its destructor cannot do this).
  void end_outstanding() {
    for (auto& lookup : lookups)
      if (!lookup.reply.done()) lookup.reply.complete(base::fail("the test ended"));
    for (auto& fetch : fetches)
      if (!fetch.reply.done()) fetch.reply.complete(base::fail("the test ended"));
    settle();
  }

  QCoro::Task<LookupResult> look_up(std::string city) override {
    lookups.push_back({city, {}});
    auto reply = lookups.back().reply;
    co_return co_await reply.result();
  }
  QCoro::Task<FetchResult> weather(Place place) override {
    fetches.push_back({place, {}});
    auto reply = fetches.back().reply;
    co_return co_await reply.result();
  }

  std::size_t pending_lookups() const { return pending(lookups); }
  std::size_t pending_fetches() const { return pending(fetches); }

  // Answers the oldest outstanding call.
  void answer_lookup(LookupResult result) { oldest(lookups).reply.complete(std::move(result)); }
  void answer_fetch(FetchResult result) { oldest(fetches).reply.complete(std::move(result)); }

 private:
  template <class Calls>
  static std::size_t pending(const Calls& calls) {
    std::size_t count = 0;
    for (const auto& call : calls) count += call.reply.done() ? 0 : 1;
    return count;
  }
  template <class Calls>
  static typename Calls::value_type& oldest(Calls& calls) {
    for (auto& call : calls)
      if (!call.reply.done()) return call;
    throw std::logic_error("no outstanding call to answer");
  }
};

}  // namespace kirova::models::testing
