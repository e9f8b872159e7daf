// The weather feed on a fake service and the virtual clock: finding a place, the loop's waits (sun events,
// refresh, back-off), stale reports, the time-zone fill and outcomes overtaken by newer intent.
#include <gtest/gtest.h>

#include "models/homedata/testing/wall_clock.h"
#include "models/weather/testing/fake_weather_service.h"
#include "models/weather/weather_feed.h"

namespace kirova::models {
namespace {

using namespace std::chrono_literals;
using testing::at;
using testing::FakeWeatherService;
using Status = WeatherFeed::Status;

const Calendar london{"Europe/London", "en_GB", "gregorian"};
const Place helsinki{"Helsinki", 60.17, 24.94, "Europe/Helsinki"};
const Place oslo{"Oslo", 59.91, 10.75, "Europe/Oslo"};

struct Pushed {
  std::string key;
  std::optional<std::string> json;
};

QCoro::Task<> run_turn(WeatherFeed* feed, std::optional<Duration>* out) {
  *out = co_await feed->refresh_once();
}

struct Fixture {
  std::shared_ptr<FakeWeatherService> service = std::make_shared<FakeWeatherService>();
  std::shared_ptr<MemoryStore> settings = std::make_shared<MemoryStore>();
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  DateTime wall_start = at(london, 2026, 10, 14, 10, 0);
  Instant clock_start = clock->now();
  std::vector<Pushed> pushes;
  std::optional<Completion> push_gate;  // when set, every push waits for it after being recorded
  std::unique_ptr<WeatherFeed> feed;

  ~Fixture() {
    feed.reset();
    service->end_outstanding();
    if (push_gate) push_gate->complete();
    settle();
  }

  DateTime wall_now() const {
    return wall_start + std::chrono::duration_cast<std::chrono::milliseconds>(clock->now() - clock_start);
  }

  WeatherFeed& make(WeatherTiming timing = {}) {
    feed = std::make_unique<WeatherFeed>(
        service, settings, DayWords{}, [] { return TemperatureScale::celsius; }, timing,
        [this] { return wall_now(); }, [] { return london; }, clock,
        [this](std::string key, std::optional<std::string> json) -> QCoro::Task<> {
          return push(key, json);
        });
    return *feed;
  }

  QCoro::Task<> push(std::string key, std::optional<std::string> json) {
    pushes.push_back({key, json});
    if (push_gate) {
      auto gate = *push_gate;
      co_await gate.wait();
    }
  }

  WeatherReport report(std::optional<DateTime> sunrise = std::nullopt,
                       std::optional<DateTime> sunset = std::nullopt) const {
    WeatherReport r;
    r.date = wall_now() - 5min;
    r.temperature = 14;
    r.condition = "cloudy";
    r.condition_text = "Cloudy";
    r.is_daylight = true;
    r.sunrise = sunrise;
    r.sunset = sunset;
    r.source = "Weather data by Open-Meteo.com";
    return r;
  }

  // Starts one turn of the loop by hand; its wait lands in `turn_wait` when the turn ends.
  std::optional<Duration> turn_wait;
  void turn() {
    turn_wait.reset();
    run_turn(feed.get(), &turn_wait);
    settle();
  }

  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    for (const auto& p : pushes) out.push_back(p.key + (p.json ? "" : "=none"));
    return out;
  }

  // True when the loop starts a fetch exactly `wait` after now: not a millisecond before.
  bool fetches_after(Duration wait) {
    const auto before = service->fetches.size();
    clock->advance(wait - 1ms);
    if (service->fetches.size() != before) return false;
    clock->advance(1ms);
    return service->fetches.size() == before + 1;
  }
};

TEST(WeatherFeed, AFoundPlaceIsStoredAndFetchedAtOnce) {
  Fixture f;
  auto& feed = f.make();
  EXPECT_EQ(feed.status(), Status::off());

  feed.set_city("  Helsinki \n");
  ASSERT_EQ(f.service->lookups.size(), 1u);
  EXPECT_EQ(f.service->lookups[0].city, "Helsinki");
  EXPECT_EQ(feed.status(), Status::locating());
  f.service->answer_lookup(std::optional<Place>(helsinki));
  settle();
  EXPECT_EQ(feed.place(), helsinki);
  EXPECT_EQ(f.settings->weather_place(), helsinki);
  EXPECT_EQ(feed.status(), Status::loading());
  ASSERT_EQ(f.service->pending_fetches(), 1u);
  EXPECT_EQ(f.service->fetches[0].place, helsinki);
  EXPECT_EQ(f.service->lookups.size(), 1u) << "the lookup's zone needs no second lookup";

  // Sunrise in Helsinki's own clock, not London's.
  const auto report = f.report(at(london, 2026, 10, 15, 6, 12));
  f.service->answer_fetch(report);
  settle();
  EXPECT_EQ(feed.status(), Status::updated(report.date));
  ASSERT_EQ(f.keys(), (std::vector<std::string>{"weather", "sun"}));
  EXPECT_NE(f.pushes[0].json->find(R"("city":"Helsinki")"), std::string::npos) << *f.pushes[0].json;
  EXPECT_NE(f.pushes[0].json->find(R"("source":"Weather data by Open-Meteo.com")"), std::string::npos);
  EXPECT_NE(f.pushes[1].json->find(R"("sunrise":"08:12")"), std::string::npos) << *f.pushes[1].json;
}

TEST(WeatherFeed, BlankTextClearsEverythingWithoutALookup) {
  Fixture f;
  f.settings->set_weather_place(helsinki);
  auto& feed = f.make();
  feed.start();
  settle();
  f.service->answer_fetch(f.report());
  settle();
  f.pushes.clear();

  feed.set_city(" \n\t ");
  settle();
  EXPECT_TRUE(f.service->lookups.empty());
  EXPECT_EQ(feed.place(), std::nullopt);
  EXPECT_EQ(f.settings->weather_place(), std::nullopt);
  EXPECT_EQ(feed.status(), Status::off());
  EXPECT_EQ(f.keys(), (std::vector<std::string>{"weather=none", "sun=none"}));
  // The loop is gone: no fetch however long we wait, and nothing to hand over again.
  f.clock->advance(24h);
  EXPECT_EQ(f.service->fetches.size(), 1u);
  feed.repush();
  settle();
  EXPECT_EQ(f.pushes.size(), 2u);
}

TEST(WeatherFeed, ALookupThatFindsNothingOrFailsKeepsThePlaceAndItsLoop) {
  struct Case {
    FakeWeatherService::LookupResult answer;
    Status status;
  };
  const Case cases[] = {
      {std::optional<Place>(), Status::not_found("Atlantis")},
      {base::fail("geocoding: the server answered 503"),
       Status::failed("geocoding: the server answered 503")},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.settings->set_weather_place(helsinki);
    auto& feed = f.make();
    feed.start();
    settle();
    f.service->answer_fetch(f.report());
    settle();

    feed.set_city(" Atlantis ");
    f.service->answer_lookup(c.answer);
    settle();
    EXPECT_EQ(feed.status(), c.status);
    EXPECT_EQ(feed.place(), helsinki);
    EXPECT_EQ(f.settings->weather_place(), helsinki);
    EXPECT_TRUE(f.fetches_after(900s)) << "the old loop runs on";
  }
}

// A city typed while the service can't be reached isn't thrown away: it is kept, looked up again with the
// fetches' back-off until the service answers, and again at the next launch.
TEST(WeatherFeed, ACityTypedWhileTheLookupFailsIsKeptAndLookedUpAgain) {
  Fixture f;
  auto& feed = f.make();
  feed.start();
  spawn([&feed] { return feed.set_city(" Berlin "); });
  settle();
  f.service->answer_lookup(base::fail("place lookup: Host geocoding-api.open-meteo.com not found"));
  settle();
  EXPECT_EQ(feed.status(), Status::failed("place lookup: Host geocoding-api.open-meteo.com not found"));
  EXPECT_EQ(feed.pending_city(), "Berlin");
  EXPECT_EQ(f.settings->weather_pending(), "Berlin");
  EXPECT_FALSE(feed.place());

  // Looked up again 60 s on, then 120 s after that failure.
  f.clock->advance(60s - 1ms);
  EXPECT_EQ(f.service->lookups.size(), 1u);
  f.clock->advance(1ms);
  settle();
  ASSERT_EQ(f.service->lookups.size(), 2u);
  EXPECT_EQ(f.service->lookups.back().city, "Berlin");
  f.service->answer_lookup(base::fail("no network"));
  settle();
  f.clock->advance(120s);
  settle();
  ASSERT_EQ(f.service->lookups.size(), 3u);

  // A relaunch meanwhile shows the name and looks it up at once.
  {
    Fixture relaunch;
    relaunch.settings->set_weather_pending("Berlin");
    auto& again = relaunch.make();
    EXPECT_EQ(again.pending_city(), "Berlin");
    again.start();
    settle();
    ASSERT_EQ(relaunch.service->lookups.size(), 1u);
    EXPECT_EQ(relaunch.service->lookups.back().city, "Berlin");
  }

  f.service->answer_lookup(std::optional<Place>(oslo));
  settle();
  EXPECT_EQ(feed.place(), oslo);
  EXPECT_FALSE(feed.pending_city());
  EXPECT_FALSE(f.settings->weather_pending());
  EXPECT_EQ(f.settings->weather_place(), oslo);
  EXPECT_EQ(f.service->pending_fetches(), 1u) << "the weather of the place found is fetched at once";
  f.clock->advance(3600s);
  settle();
  EXPECT_EQ(f.service->lookups.size(), 3u) << "no lookups once found";
}

// A name the service knows no place for stays in the field, and is not asked again and again.
TEST(WeatherFeed, ANameWithNoPlaceStaysPendingWithoutRetries) {
  Fixture f;
  auto& feed = f.make();
  spawn([&feed] { return feed.set_city("Atlantis"); });
  settle();
  f.service->answer_lookup(std::optional<Place>());
  settle();
  EXPECT_EQ(feed.pending_city(), "Atlantis");
  f.clock->advance(3600s);
  settle();
  EXPECT_EQ(f.service->lookups.size(), 1u);
  spawn([&feed] { return feed.set_city(""); });
  settle();
  EXPECT_FALSE(feed.pending_city());
  EXPECT_FALSE(f.settings->weather_pending());
}

TEST(WeatherFeed, FailedFetchesBackOffFrom60sDoublingTo900s) {
  Fixture f;
  f.settings->set_weather_place(helsinki);
  auto& feed = f.make();
  feed.start();
  settle();
  for (auto wait : {60s, 120s, 240s, 480s, 900s, 900s}) {
    f.service->answer_fetch(base::fail("forecast: the server answered 500"));
    settle();
    EXPECT_EQ(feed.status(), Status::failed("forecast: the server answered 500"));
    ASSERT_TRUE(f.fetches_after(wait)) << "after a wait of " << wait.count() << " s";
  }
  EXPECT_TRUE(f.pushes.empty()) << "no report yet, nothing to hand over";

  // A success resets the count: the next failure waits 60 s again.
  f.service->answer_fetch(f.report());
  settle();
  EXPECT_EQ(feed.status().kind, Status::Kind::updated);
  ASSERT_TRUE(f.fetches_after(900s));
  f.service->answer_fetch(base::fail("offline"));
  settle();
  EXPECT_TRUE(f.fetches_after(60s));
}

TEST(WeatherFeed, RetryWaitsAreCappedAndTheDoublingStopsGrowing) {
  Fixture f;
  auto& feed = f.make({3600s, 1s, 10800s});
  EXPECT_EQ(feed.retry_wait(1), 1s);
  EXPECT_EQ(feed.retry_wait(11), 1024s);
  EXPECT_EQ(feed.retry_wait(60), 1024s) << "the exponent stops at 10";
  auto& shipped = f.make();
  EXPECT_EQ(shipped.retry_wait(1'000'000), 900s);
}

TEST(WeatherFeed, AReportIsShownAgainUntilItIsThreeHoursOld) {
  Fixture f;
  f.settings->set_weather_place(helsinki);
  auto& feed = f.make();
  f.turn();
  f.service->answer_fetch(f.report());
  settle();
  ASSERT_EQ(f.pushes.size(), 2u);
  f.pushes.clear();

  f.clock->advance(10799s);
  f.turn();
  f.service->answer_fetch(base::fail("offline"));
  settle();
  EXPECT_EQ(f.turn_wait, 60s);
  EXPECT_EQ(f.keys(), (std::vector<std::string>{"weather", "sun"})) << "10799 s old: shown again";

  f.pushes.clear();
  f.clock->advance(1s);
  f.turn();
  f.service->answer_fetch(base::fail("offline"));
  settle();
  EXPECT_EQ(f.turn_wait, 120s);
  EXPECT_EQ(f.keys(), (std::vector<std::string>{"weather=none", "sun=none"})) << "10800 s old: forgotten";

  f.pushes.clear();
  f.turn();
  EXPECT_EQ(feed.status(), Status::loading()) << "with no report the next turn loads";
  f.service->answer_fetch(base::fail("offline"));
  settle();
  EXPECT_TRUE(f.pushes.empty());
  feed.repush();
  settle();
  EXPECT_TRUE(f.pushes.empty()) << "nothing left to hand over again";
}

TEST(WeatherFeed, TheWaitAfterAReportRunsToTheNextSunEventOrTheRefresh) {
  Fixture f;
  auto& feed = f.make();
  const DateTime now = f.wall_now();
  struct Case {
    const char* name;
    std::optional<DateTime> sunrise, sunset;
    std::chrono::milliseconds age;
    Duration wait;
  };
  const Case cases[] = {
      {"both past", now - 5h, now - 1h, 100s, 800s},
      {"sunset ahead", now - 5h, now + 5min, 0s, 301s},
      {"sunrise ahead, sunset later", now + 2min, now + 9h, 60s, 121s},
      {"sunrise 0.2 s ahead", now + 200ms, std::nullopt, 0s, 1200ms},
      {"an event exactly now is past", now, std::nullopt, 0s, 900s},
      {"no events", std::nullopt, std::nullopt, 300s, 600s},
      {"overdue report", std::nullopt, std::nullopt, 2000s, 1s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(feed.next_wait(f.report(c.sunrise, c.sunset), now - c.age), c.wait) << c.name;
  }
}

TEST(WeatherFeed, ASunEventHandsTheSameReportOverWithoutFetching) {
  Fixture f;
  f.settings->set_weather_place(helsinki);
  auto& feed = f.make();
  feed.start();
  settle();
  f.service->answer_fetch(f.report(f.wall_now() - 5h, f.wall_now() + 5min));
  settle();
  f.pushes.clear();

  f.clock->advance(301s);
  EXPECT_EQ(f.keys(), (std::vector<std::string>{"weather", "sun"}));
  EXPECT_EQ(f.service->fetches.size(), 1u);
  EXPECT_NE(f.pushes[1].json->find(R"("is_day":false)"), std::string::npos) << "after the sunset";
  EXPECT_TRUE(f.fetches_after(599s)) << "the report is due 900 s after it was fetched";
  EXPECT_EQ(feed.status().kind, Status::Kind::updated) << "a report in hand: no loading while fetching";
}

TEST(WeatherFeed, AFetchOvertakenByANewPlaceIsDropped) {
  Fixture f;
  f.settings->set_weather_place(helsinki);
  auto& feed = f.make();
  feed.start();
  settle();
  ASSERT_EQ(f.service->pending_fetches(), 1u);

  feed.set_city("Oslo");
  f.service->answer_fetch(f.report());
  settle();
  EXPECT_TRUE(f.pushes.empty()) << "the old fetch's report is not handed over";
  EXPECT_EQ(f.service->fetches.size(), 2u) << "the old loop went straight into its next turn";

  f.service->answer_lookup(std::optional<Place>(oslo));
  settle();
  EXPECT_EQ(feed.place(), oslo);
  ASSERT_EQ(f.service->fetches.size(), 3u);
  EXPECT_EQ(f.service->fetches[2].place, oslo);
  f.service->answer_fetch(f.report());  // the old loop's second fetch
  settle();
  EXPECT_TRUE(f.pushes.empty());
  f.service->answer_fetch(f.report());
  settle();
  ASSERT_EQ(f.pushes.size(), 2u);
  EXPECT_NE(f.pushes[0].json->find(R"("city":"Oslo")"), std::string::npos);
}

TEST(WeatherFeed, OnlyTheLatestOfTwoLookupsCounts) {
  for (bool first_answers_last : {true, false}) {
    Fixture f;
    auto& feed = f.make();
    feed.set_city("Helsinki");
    feed.set_city("Oslo");
    ASSERT_EQ(f.service->lookups.size(), 2u);
    auto& first = f.service->lookups[0].reply;
    auto& second = f.service->lookups[1].reply;
    if (first_answers_last) {
      second.complete(std::optional<Place>(oslo));
      settle();
      first.complete(std::optional<Place>(helsinki));
    } else {
      first.complete(std::optional<Place>(helsinki));
      settle();
      EXPECT_EQ(feed.place(), std::nullopt);
      EXPECT_EQ(feed.status(), Status::locating());
      second.complete(std::optional<Place>(oslo));
    }
    settle();
    EXPECT_EQ(feed.place(), oslo);
    EXPECT_EQ(f.settings->weather_place(), oslo);
  }
}

TEST(WeatherFeed, AMissingZoneIsLookedUpOncePerRun) {
  const Place zoneless{"Helsinki", 60.17, 24.94, std::nullopt};
  struct Case {
    const char* name;
    FakeWeatherService::LookupResult answer;
    Place expected;
  };
  const Case cases[] = {
      {"zone found", std::optional<Place>(Place{"Helsingfors", 1, 2, "Europe/Helsinki"}),
       Place{"Helsinki", 60.17, 24.94, "Europe/Helsinki"}},
      {"found without zone", std::optional<Place>(Place{"Helsinki", 1, 2, std::nullopt}), zoneless},
      {"nothing found", std::optional<Place>(), zoneless},
      {"lookup failed", base::fail("offline"), zoneless},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.settings->set_weather_place(zoneless);
    auto& feed = f.make();
    feed.start();
    settle();
    ASSERT_EQ(f.service->lookups.size(), 1u) << c.name;
    EXPECT_EQ(f.service->lookups[0].city, "Helsinki");
    EXPECT_TRUE(f.service->fetches.empty()) << "the zone comes first";
    f.service->answer_lookup(c.answer);
    settle();
    EXPECT_EQ(feed.place(), c.expected) << c.name;
    EXPECT_EQ(f.settings->weather_place(), c.expected) << c.name;
    f.service->answer_fetch(f.report());
    settle();
    ASSERT_TRUE(f.fetches_after(900s)) << c.name;
    EXPECT_EQ(f.service->lookups.size(), 1u) << c.name << ": no second attempt in this run";
  }
}

TEST(WeatherFeed, AZoneFoundAfterThePlaceChangedIsDropped) {
  Fixture f;
  f.settings->set_weather_place(Place{"Helsinki", 60.17, 24.94, std::nullopt});
  auto& feed = f.make();
  feed.start();
  settle();
  feed.set_city("Oslo");
  f.service->answer_lookup(std::optional<Place>(Place{"Helsinki", 60.17, 24.94, "Europe/Helsinki"}));
  settle();
  EXPECT_EQ(feed.place(), (Place{"Helsinki", 60.17, 24.94, std::nullopt}));
  f.service->answer_lookup(std::optional<Place>(oslo));
  settle();
  EXPECT_EQ(feed.place(), oslo);
}

TEST(WeatherFeed, RepushHandsTheLastReportOverWithCurrentLabels) {
  Fixture f;
  f.settings->set_weather_place(helsinki);
  auto& feed = f.make();
  feed.repush();
  settle();
  EXPECT_TRUE(f.pushes.empty()) << "no report yet";

  f.turn();
  f.service->answer_fetch(f.report());
  settle();
  f.pushes.clear();
  feed.repush();
  settle();
  EXPECT_EQ(f.keys(), (std::vector<std::string>{"weather", "sun"}));
  EXPECT_EQ(f.service->fetches.size(), 1u);
}

TEST(WeatherFeed, ANewIntentBetweenTheTwoDocumentsHoldsBackTheSun) {
  Fixture f;
  f.settings->set_weather_place(helsinki);
  auto& feed = f.make();
  f.turn();
  f.service->answer_fetch(f.report());
  settle();
  f.pushes.clear();

  f.push_gate = Completion();
  feed.repush();
  settle();
  ASSERT_EQ(f.keys(), (std::vector<std::string>{"weather"}));
  feed.set_city("Oslo");  // its lookup stays outstanding
  f.push_gate->complete();
  settle();
  EXPECT_EQ(f.keys(), (std::vector<std::string>{"weather"}));
}

TEST(WeatherFeed, StartWithoutAPlaceIsOff) {
  Fixture f;
  auto& feed = f.make();
  feed.start();
  settle();
  EXPECT_EQ(feed.status(), Status::off());
  f.clock->advance(1h);
  EXPECT_TRUE(f.service->fetches.empty());
  EXPECT_TRUE(f.service->lookups.empty());
}

TEST(WeatherFeed, OnlyKnownZonesAreUsed) {
  EXPECT_EQ(place_zone(helsinki), "Europe/Helsinki");
  EXPECT_EQ(place_zone(Place{"x", 0, 0, "Mars/Olympus_Mons"}), std::nullopt);
  EXPECT_EQ(place_zone(Place{"x", 0, 0, std::nullopt}), std::nullopt);
}

}  // namespace
}  // namespace kirova::models
