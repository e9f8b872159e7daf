// The Open-Meteo adapter against a local HTTP server answering in the services' documented shapes, and
// the weather feed on top of it: found, not found, failing with back-off, and stale after three hours.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include "models/homedata/documents.h"
#include "models/homedata/testing/wall_clock.h"
#include "weather/open_meteo.h"
#include "weather/temperature_scale.h"
#include "weather/weather_codes.h"

namespace kirova::app {
namespace {

using namespace std::chrono_literals;
using models::DateTime;
using models::Place;
using models::WeatherFeed;
using Status = WeatherFeed::Status;

const models::Calendar berlin_calendar{"Europe/Berlin", "en_GB", "gregorian"};

// Answers GET requests by path, one per connection, from a handler given the query.
class FakeOpenMeteo {
 public:
  struct Answer {
    int status = 200;
    std::string body;
  };
  using Handler = std::function<Answer(const QUrlQuery&)>;

  FakeOpenMeteo() {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      while (auto* socket = server_.nextPendingConnection()) {
        auto request = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
          *request += socket->readAll();
          if (request->indexOf("\r\n\r\n") < 0) return;
          const auto target = request->left(request->indexOf("\r\n")).split(' ').value(1);
          const QUrl url(QString::fromUtf8(target));
          queries[url.path()].push_back(QUrlQuery(url));
          const auto route = routes.find(url.path());
          const Answer answer = route != routes.end() ? route->second(QUrlQuery(url)) : Answer{404, "{}"};
          socket->write(QByteArray::fromStdString(
              fmt::format("HTTP/1.1 {} {}\r\nContent-Type: application/json\r\nContent-Length: "
                          "{}\r\nConnection: close\r\n\r\n",
                          answer.status, answer.status == 200 ? "OK" : "Failed", answer.body.size())));
          socket->write(QByteArray::fromStdString(answer.body));
          socket->disconnectFromHost();
        });
      }
    });
  }

  OpenMeteoUrls urls() const {
    const auto base = QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort());
    return {QUrl(base + "/v1/forecast"), QUrl(base + "/v1/search")};
  }
  std::size_t requests(const QString& path) const {
    const auto found = queries.find(path);
    return found == queries.end() ? 0 : found->second.size();
  }

  std::map<QString, Handler> routes;
  std::map<QString, std::vector<QUrlQuery>> queries;

 private:
  QTcpServer server_;
};

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
  QDeadlineTimer deadline(limit);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

template <class T>
std::optional<T> await(QCoro::Task<T> task) {
  std::optional<T> out;
  auto run = [](QCoro::Task<T> task, std::optional<T>* out) -> QCoro::Task<> {
    *out = co_await std::move(task);
  };
  run(std::move(task), &out);
  EXPECT_TRUE(wait_until([&] { return out.has_value(); }));
  return out;
}

std::int64_t unix_seconds(DateTime t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

const char* berlin_found =
    R"({"results":[{"id":2950159,"name":"Berlin","latitude":52.52437,"longitude":13.41053,
  "elevation":74.0,"feature_code":"PPLC","country_code":"DE","timezone":"Europe/Berlin","population":3426354,
  "country":"Germany","admin1":"Land Berlin"}],"generationtime_ms":0.6})";
const char* nothing_found = R"({"generationtime_ms":0.3})";

// A forecast for Berlin in the service's unixtime shape: `now` in the current block, three hours from the
// hour before it (one with a missing temperature), and two days from the day before `now`'s.
std::string berlin_forecast(DateTime now) {
  using models::testing::at;
  const auto parts = berlin_calendar.parts(now);
  const DateTime today = at(berlin_calendar, parts.year, parts.month, parts.day);
  const DateTime yesterday = berlin_calendar.add_days(today, -1).value();
  const auto hour = unix_seconds(berlin_calendar.start_of_hour(now).value());
  return fmt::format(
      R"({{"latitude":52.52,"longitude":13.419998,"generationtime_ms":0.2,"utc_offset_seconds":3600,
  "timezone":"Europe/Berlin","timezone_abbreviation":"CET","elevation":38.0,
  "current_units":{{"time":"unixtime","interval":"seconds","temperature_2m":"°C","weather_code":"wmo code","is_day":""}},
  "current":{{"time":{},"interval":900,"temperature_2m":3.4,"weather_code":61,"is_day":1}},
  "hourly_units":{{"time":"unixtime","temperature_2m":"°C","weather_code":"wmo code","is_day":""}},
  "hourly":{{"time":[{},{},{}],"temperature_2m":[2.9,3.6,null],"weather_code":[3,61,63],"is_day":[1,1,0]}},
  "daily_units":{{"time":"unixtime","weather_code":"wmo code","temperature_2m_max":"°C","temperature_2m_min":"°C",
    "precipitation_probability_max":"%","sunrise":"unixtime","sunset":"unixtime"}},
  "daily":{{"time":[{},{}],"weather_code":[0,61],"temperature_2m_max":[5.1,4.2],"temperature_2m_min":[-1.5,0.3],
    "precipitation_probability_max":[null,85],"sunrise":[{},{}],"sunset":[{},{}]}}}})",
      unix_seconds(now), hour - 3600, hour, hour + 3600, unix_seconds(yesterday), unix_seconds(today),
      unix_seconds(yesterday + 8h), unix_seconds(today + 8h + 2min), unix_seconds(yesterday + 16h),
      unix_seconds(today + 16h - 2min));
}

struct Fixture {
  FakeOpenMeteo server;
  DateTime wall_start = models::testing::at(berlin_calendar, 2026, 12, 15, 11, 20);
  std::shared_ptr<models::VirtualClock> clock = std::make_shared<models::VirtualClock>();
  models::Instant clock_start = clock->now();

  DateTime wall_now() const {
    return wall_start + std::chrono::duration_cast<std::chrono::milliseconds>(clock->now() - clock_start);
  }
  std::shared_ptr<OpenMeteo> service() {
    return std::make_shared<OpenMeteo>(server.urls(), [this] { return wall_now(); });
  }
};

TEST(WeatherCodes, DocumentedCodesMapOntoTheDocumentsConditionNames) {
  struct Case {
    long long code;
    std::string_view condition;
    std::string_view text;
  };
  const Case cases[] = {
      {0, "clear", "Clear sky"},
      {1, "mostlyClear", "Mainly clear"},
      {2, "partlyCloudy", "Partly cloudy"},
      {3, "cloudy", "Overcast"},
      {48, "foggy", "Depositing rime fog"},
      {57, "freezingDrizzle", "Dense freezing drizzle"},
      {65, "heavyRain", "Heavy rain"},
      {67, "freezingRain", "Heavy freezing rain"},
      {71, "flurries", "Slight snow fall"},
      {75, "heavySnow", "Heavy snow fall"},
      {82, "heavyRain", "Violent rain showers"},
      {95, "thunderstorms", "Thunderstorm"},
      {99, "hail", "Thunderstorm with heavy hail"},
  };
  for (const auto& c : cases) {
    const auto found = weather_code(c.code);
    ASSERT_TRUE(found) << c.code;
    EXPECT_EQ(found->condition, c.condition) << c.code;
    EXPECT_EQ(found->text, c.text) << c.code;
  }
  int documented = 0;
  for (long long code = -1; code <= 100; ++code) {
    const auto found = weather_code(code);
    if (!found) continue;
    ++documented;
    EXPECT_NE(models::WeatherSymbol::symbol(std::string(found->condition), true), "not-available")
        << code << " maps to a name the documents do not know";
  }
  EXPECT_EQ(documented, 28);
  for (long long code : {-1, 4, 50, 100}) EXPECT_FALSE(weather_code(code)) << code;
}

TEST(OpenMeteoLookUp, TheFirstMatchIsThePlace) {
  Fixture f;
  f.server.routes["/v1/search"] = [](const QUrlQuery&) { return FakeOpenMeteo::Answer{200, berlin_found}; };
  auto place = await(f.service()->look_up("Berlin & Brandenburg?"));
  ASSERT_TRUE(place && *place) << (place && !*place ? place->error().to_string() : "");
  EXPECT_EQ(**place, (Place{"Berlin", 52.52437, 13.41053, "Europe/Berlin"}));
  const auto& query = f.server.queries["/v1/search"].at(0);
  EXPECT_EQ(query.queryItemValue("name", QUrl::FullyDecoded), "Berlin & Brandenburg?");
  EXPECT_EQ(query.queryItemValue("count"), "1");
}

TEST(OpenMeteoLookUp, AnswersWithoutAUsableMatchAreNoPlace) {
  const std::string cases[] = {
      nothing_found,
      R"({"results":[]})",
      R"({"results":[{"name":"Nowhere","latitude":null,"longitude":3}],"generationtime_ms":1})",
  };
  for (const auto& body : cases) {
    Fixture f;
    f.server.routes["/v1/search"] = [body](const QUrlQuery&) { return FakeOpenMeteo::Answer{200, body}; };
    auto place = await(f.service()->look_up("Nowhere"));
    ASSERT_TRUE(place && *place) << body;
    EXPECT_EQ(**place, std::nullopt) << body;
  }
  // A match without a name keeps the text looked up; one without a zone has none.
  EXPECT_EQ(place_from_answer(R"({"results":[{"latitude":1.5,"longitude":2}]})", "Here").value(),
            (Place{"Here", 1.5, 2, std::nullopt}));
}

TEST(OpenMeteoLookUp, FailuresCarryTheServicesReason) {
  struct Case {
    int status;
    std::string_view body;
    std::string_view error;
  };
  const Case cases[] = {
      {400, R"({"error":true,"reason":"Parameter 'name' is required"})",
       "place lookup: Parameter 'name' is required"},
      {500, "oops", "server replied: Failed"},
      {200, "<html>", "place lookup: the answer is not a JSON object"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.server.routes["/v1/search"] =
        [answer = FakeOpenMeteo::Answer{c.status, std::string(c.body)}](const QUrlQuery&) { return answer; };
    auto place = await(f.service()->look_up("Berlin"));
    ASSERT_TRUE(place && !*place) << c.error;
    EXPECT_TRUE(place->error().to_string().starts_with("place lookup: ")) << place->error().to_string();
    EXPECT_TRUE(place->error().to_string().ends_with(c.error)) << place->error().to_string();
  }
}

TEST(OpenMeteoForecast, TheAnswerBecomesAReportWithTodaysSunTimes) {
  Fixture f;
  const DateTime now = f.wall_now();
  f.server.routes["/v1/forecast"] = [&](const QUrlQuery&) {
    return FakeOpenMeteo::Answer{200, berlin_forecast(now)};
  };
  const Place berlin{"Berlin", 52.52437, 13.41053, "Europe/Berlin"};
  auto report = await(f.service()->weather(berlin));
  ASSERT_TRUE(report && *report) << (report ? report->error().to_string() : "");
  const auto& r = **report;

  const auto& query = f.server.queries["/v1/forecast"].at(0);
  EXPECT_EQ(query.queryItemValue("latitude"), "52.52437");
  EXPECT_EQ(query.queryItemValue("timezone", QUrl::FullyDecoded), "Europe/Berlin");
  EXPECT_EQ(query.queryItemValue("timeformat"), "unixtime");
  EXPECT_TRUE(query.queryItemValue("daily", QUrl::FullyDecoded).contains("sunrise"));

  EXPECT_EQ(r.date, now);
  EXPECT_DOUBLE_EQ(r.temperature, 3.4);
  EXPECT_EQ(r.condition, "rain");
  EXPECT_EQ(r.condition_text, "Slight rain");
  EXPECT_TRUE(r.is_daylight);
  EXPECT_EQ(r.source, "Weather data by Open-Meteo.com");
  ASSERT_EQ(r.hours.size(), 2u) << "the hour without a temperature is left out";
  EXPECT_EQ(r.hours[1].condition, "rain");
  EXPECT_DOUBLE_EQ(r.hours[0].temperature, 2.9);
  ASSERT_EQ(r.days.size(), 2u);
  EXPECT_DOUBLE_EQ(r.days[0].precipitation_chance, 0);
  EXPECT_DOUBLE_EQ(r.days[1].precipitation_chance, 0.85);
  EXPECT_EQ(r.days[1].condition, "rain");
  EXPECT_DOUBLE_EQ(r.days[0].low, -1.5);
  // Today is the second day: its sun times, not the first day's.
  const auto parts = berlin_calendar.parts(now);
  const DateTime midnight = models::testing::at(berlin_calendar, parts.year, parts.month, parts.day);
  EXPECT_EQ(r.sunrise, midnight + 8h + 2min);
  EXPECT_EQ(r.sunset, midnight + 16h - 2min);
}

TEST(OpenMeteoForecast, WithoutTodayTheFirstDayGivesTheSunTimesAndAnUnknownZoneAsksForAuto) {
  Fixture f;
  const DateTime forecast_day = f.wall_now();
  f.clock->advance(72h);  // the forecast's days now all lie in the past
  f.server.routes["/v1/forecast"] = [&](const QUrlQuery&) {
    return FakeOpenMeteo::Answer{200, berlin_forecast(forecast_day)};
  };
  auto report = await(f.service()->weather(Place{"Berlin", 52.5, 13.4, "Not/AZone"}));
  ASSERT_TRUE(report && *report);
  const auto parts = berlin_calendar.parts(forecast_day);
  const DateTime day_before =
      berlin_calendar.add_days(models::testing::at(berlin_calendar, parts.year, parts.month, parts.day), -1)
          .value();
  EXPECT_EQ((*report)->sunrise, day_before + 8h);
  EXPECT_EQ(f.server.queries["/v1/forecast"].at(0).queryItemValue("timezone"), "auto");
}

TEST(OpenMeteoForecast, AnAnswerWithoutCurrentWeatherFails) {
  Fixture f;
  f.server.routes["/v1/forecast"] = [](const QUrlQuery&) {
    return FakeOpenMeteo::Answer{200, R"({"latitude":1,"hourly":{"time":[]}})"};
  };
  auto report = await(f.service()->weather(Place{"X", 1, 2, std::nullopt}));
  ASSERT_TRUE(report && !*report);
  EXPECT_EQ(report->error().to_string(), "weather forecast: the answer has no current weather");
}

TEST(OpenMeteoForecast, NumbersOutsideWhatTheServiceCanMeanReadAsMissing) {
  // Times from 1970 to the end of 9999, temperatures within 150 degrees, codes 0 to 99, chances in percent:
  // an entry with a time or temperature outside is left out, a code or chance outside is none.
  const std::string body = R"({"current":{"time":1743160000,"temperature_2m":3.4,"weather_code":1e300},
    "hourly":{"time":[-1e300,1743160000,1e300,-1,253402300800,1743163600,1743167200],
              "temperature_2m":[1,2,3,4,5,1e300,-151],"weather_code":[0,-1e300,0,0,0,0,0]},
    "daily":{"time":[1743120000,-9.3e18],"temperature_2m_max":[5,5],"temperature_2m_min":[-1,-1],
             "precipitation_probability_max":[1e300,50],"sunrise":[1e300,0],"sunset":[1743150000,0]}})";
  const Place berlin{"Berlin", 52.52437, 13.41053, "Europe/Berlin"};
  const auto now = DateTime(std::chrono::seconds(1743160000));
  const auto report = report_from_answer(body, berlin, now);
  ASSERT_TRUE(report) << report.error().to_string();
  ASSERT_EQ(report->hours.size(), 1u);
  EXPECT_EQ(report->hours[0].date, now);
  EXPECT_EQ(report->hours[0].condition, "") << "a code out of range is no condition";
  EXPECT_EQ(report->condition, "");
  ASSERT_EQ(report->days.size(), 1u);
  EXPECT_DOUBLE_EQ(report->days[0].precipitation_chance, 0);
  EXPECT_EQ(report->sunrise, std::nullopt);
  EXPECT_EQ(report->sunset, DateTime(std::chrono::seconds(1743150000)));

  // The documents built from it: one hour, the current one.
  const models::DataContext context{now, berlin_calendar, models::DayWords{}};
  const auto weather = models::HomeData::weather(*report, "Berlin", models::TemperatureScale::celsius,
                                                 context, berlin.time_zone);
  EXPECT_EQ(weather.hourly.size(), 1u);

  EXPECT_FALSE(report_from_answer(R"({"current":{"time":-1e300,"temperature_2m":3.4}})", berlin, now));
  EXPECT_FALSE(report_from_answer(R"({"current":{"time":1743160000,"temperature_2m":1e300}})", berlin, now));
}

TEST(TemperatureScale, TheLocalesMeasurementSystemDecides) {
  struct Case {
    std::map<std::string, std::string> env;
    models::TemperatureScale scale;
  };
  using models::TemperatureScale;
  const Case cases[] = {
      {{{"LANG", "en_US.UTF-8"}}, TemperatureScale::fahrenheit},
      {{{"LANG", "en_GB.UTF-8"}}, TemperatureScale::celsius},
      {{{"LANG", "en_US.UTF-8"}, {"LC_MEASUREMENT", "de_DE.UTF-8"}}, TemperatureScale::celsius},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_MEASUREMENT", "en_US.UTF-8"}}, TemperatureScale::fahrenheit},
      {{{"LC_ALL", "fi_FI"}, {"LC_MEASUREMENT", "en_US"}}, TemperatureScale::celsius},
      {{{"LANG", "C"}}, TemperatureScale::celsius},  // the POSIX locale measures in metric units
      {{}, TemperatureScale::celsius},
  };
  for (const auto& c : cases) {
    const auto scale = temperature_scale([&](const char* name) -> std::optional<std::string> {
      const auto found = c.env.find(name);
      return found == c.env.end() ? std::nullopt : std::optional(found->second);
    });
    EXPECT_EQ(scale, c.scale) << (c.env.empty() ? "no locale" : c.env.begin()->second);
  }
}

// The feed over the adapter over the local server: sleeps run on the virtual clock, requests on loopback.
struct FeedFixture : Fixture {
  std::shared_ptr<models::MemoryStore> settings = std::make_shared<models::MemoryStore>();
  std::vector<std::pair<std::string, std::optional<std::string>>> pushes;
  bool forecast_fails = false;
  std::unique_ptr<WeatherFeed> feed;

  FeedFixture() {
    server.routes["/v1/search"] = [](const QUrlQuery& query) {
      return FakeOpenMeteo::Answer{200,
                                   query.queryItemValue("name") == "Berlin" ? berlin_found : nothing_found};
    };
    server.routes["/v1/forecast"] = [this](const QUrlQuery&) {
      if (forecast_fails) return FakeOpenMeteo::Answer{503, R"({"error":true,"reason":"Too many requests"})"};
      return FakeOpenMeteo::Answer{200, berlin_forecast(wall_now())};
    };
    feed = std::make_unique<WeatherFeed>(
        service(), settings, models::DayWords{}, [] { return models::TemperatureScale::celsius; },
        models::WeatherTiming{}, [this] { return wall_now(); }, [] { return berlin_calendar; }, clock,
        [this](std::string key, std::optional<std::string> json) -> QCoro::Task<> {
          pushes.emplace_back(key, json);
          co_return;
        });
  }
  ~FeedFixture() {
    feed.reset();
    models::settle();
  }

  std::size_t forecasts() const { return server.requests("/v1/forecast"); }
  // The loop has finished the turn that made the n-th forecast request and sleeps again.
  bool turn_done(std::size_t n) {
    return wait_until([&] { return forecasts() == n && clock->sleepers() == 1; });
  }
};

TEST(WeatherFeedOverOpenMeteo, ACityFoundShowsItsWeather) {
  FeedFixture f;
  f.feed->set_city("Berlin");
  ASSERT_TRUE(f.turn_done(1));
  EXPECT_EQ(f.feed->status().kind, Status::Kind::updated);
  EXPECT_EQ(f.feed->place(), (Place{"Berlin", 52.52437, 13.41053, "Europe/Berlin"}));
  ASSERT_EQ(f.pushes.size(), 2u);
  EXPECT_EQ(f.pushes[0].first, "weather");
  EXPECT_NE(f.pushes[0].second->find(R"("city":"Berlin")"), std::string::npos) << *f.pushes[0].second;
  EXPECT_NE(f.pushes[0].second->find(R"("source":"Weather data by Open-Meteo.com")"), std::string::npos);
  EXPECT_NE(f.pushes[0].second->find(R"("temp":3)"), std::string::npos);
  EXPECT_EQ(f.pushes[1].first, "sun");
  EXPECT_NE(f.pushes[1].second->find(R"("sunrise":"08:02")"), std::string::npos) << *f.pushes[1].second;
}

TEST(WeatherFeedOverOpenMeteo, ACityNotFoundIsSaidSo) {
  FeedFixture f;
  f.feed->set_city("Atlantis");
  ASSERT_TRUE(wait_until([&] { return f.feed->status().kind == Status::Kind::not_found; }));
  EXPECT_EQ(f.feed->status(), Status::not_found("Atlantis"));
  EXPECT_EQ(f.feed->place(), std::nullopt);
  EXPECT_EQ(f.forecasts(), 0u);
}

TEST(WeatherFeedOverOpenMeteo, AFailingServiceIsRetriedWithGrowingWaitsAndGoesStaleAfterThreeHours) {
  FeedFixture f;
  f.feed->set_city("Berlin");
  ASSERT_TRUE(f.turn_done(1));
  f.forecast_fails = true;
  f.pushes.clear();

  // Due again 900 s after the good fetch; then 60 s, doubling, up to 900 s.
  std::vector<models::Duration> waits = {900s, 60s, 120s, 240s, 480s};
  for (models::Duration total = 1800s; total < 10800s; total += 900s) waits.push_back(900s);
  std::size_t n = 1;
  models::Duration age = 0s;
  for (const auto wait : waits) {
    f.clock->advance(wait - 1s);
    models::settle();
    ASSERT_EQ(f.forecasts(), n) << "no request before the wait is over";
    f.clock->advance(1s);
    ASSERT_TRUE(f.turn_done(++n)) << "a request once the wait is over";
    age += wait;
    EXPECT_EQ(f.feed->status(), Status::failed("weather forecast: Too many requests"));
    if (age < 10800s) {
      ASSERT_EQ(f.pushes.size(), 2u) << "at " << age.count() << ": the old report is shown again";
      EXPECT_TRUE(f.pushes[0].second && f.pushes[1].second);
      f.pushes.clear();
      continue;
    }
    ASSERT_EQ(f.pushes.size(), 2u) << "at " << age.count();
    EXPECT_EQ(f.pushes[0], (std::pair<std::string, std::optional<std::string>>{"weather", std::nullopt}));
    EXPECT_EQ(f.pushes[1], (std::pair<std::string, std::optional<std::string>>{"sun", std::nullopt}));
    break;
  }
  EXPECT_EQ(age, 10800s) << "forgotten at the first failure three hours after the good fetch";

  // The service recovers: the next attempt (900 s on) shows the weather again.
  f.forecast_fails = false;
  f.pushes.clear();
  f.clock->advance(900s);
  ASSERT_TRUE(f.turn_done(n + 1));
  EXPECT_EQ(f.feed->status().kind, Status::Kind::updated);
  EXPECT_EQ(f.pushes.size(), 2u);
}

}  // namespace
}  // namespace kirova::app
