// Both services answer JSON; a failed request's body often says why ({"error": true, "reason": ...}), and
// that reason is the error's text. Missing numbers (null in the arrays) leave an entry out rather than
// show a zero.
#include "weather/open_meteo.h"

#include <QUrlQuery>
#include <algorithm>
#include <cmath>

#include "models/json_read.h"
#include "updates/fetch.h"
#include "weather/weather_codes.h"

namespace kirova::app {

using models::DateTime;
using models::Place;
using models::WeatherReport;
using models::internal::Json;

namespace {

constexpr std::int64_t geocoding_limit = 1 << 20;
constexpr std::int64_t forecast_limit = 8 << 20;

QCoro::Task<base::Result<std::string>> get(std::shared_ptr<QNetworkAccessManager> network, QUrl url,
                                           std::int64_t limit) {
  std::string body;
  auto fetched = co_await fetch(*network, url, limit, [&body](const QByteArray& piece) -> base::Result<void> {
    body.append(piece.constData(), static_cast<std::size_t>(piece.size()));
    return {};
  });
  if (!fetched) {
    const Json answer = models::internal::parse(body);
    if (auto reason = answer.is_object() ? models::internal::text_member(answer, "reason") : std::nullopt)
      co_return base::fail(*reason);
    co_return std::unexpected(fetched.error());
  }
  co_return body;
}

base::Result<Json> parse_object(std::string_view body) {
  Json json = models::internal::parse(body);
  if (!json.is_object()) return base::fail("the answer is not a JSON object");
  return json;
}

// What the service can mean by its numbers; anything outside is read as missing, so that no later sum or
// conversion meets a number it can't hold.
struct Bounds {
  double low;
  double high;
};
constexpr Bounds unix_time{0, 253'402'300'799};  // 1970 to the end of 9999
constexpr Bounds degrees{-150, 150};             // Celsius, far past any reading on Earth
constexpr Bounds weather_codes{0, 99};           // WMO weather codes
constexpr Bounds flag{0, 1};
constexpr Bounds percent{0, 100};

std::optional<double> within(std::optional<double> number, Bounds bounds) {
  if (!number || !(*number >= bounds.low && *number <= bounds.high)) return std::nullopt;
  return number;
}

DateTime from_unix(double seconds) {
  return DateTime(std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(seconds * 1000))));
}

// The i-th number of a named array within its bounds, none when the array, the entry or its number is
// missing or out of bounds.
std::optional<double> number_at(const Json& block, const char* name, std::size_t i, Bounds bounds) {
  const Json* values = models::internal::member(block, name);
  if (!values || !values->is_array() || i >= values->size()) return std::nullopt;
  const Json& value = (*values)[i];
  if (!value.is_number()) return std::nullopt;
  return within(value.get<double>(), bounds);
}

std::optional<double> number_in(const Json& block, const char* name, Bounds bounds) {
  return within(models::internal::number_member(block, name), bounds);
}

std::size_t length(const Json& block) {
  const Json* times = models::internal::member(block, "time");
  return times && times->is_array() ? times->size() : 0;
}

std::string condition(std::optional<double> code) {
  if (!code) return "";
  const auto known = weather_code(std::llround(*code));
  return known ? std::string(known->condition) : "";
}

}  // namespace

OpenMeteo::OpenMeteo(OpenMeteoUrls urls, Now now)
    : network_(std::make_shared<QNetworkAccessManager>()), urls_(std::move(urls)), now_(std::move(now)) {
  if (!now_) {
    now_ = [] {
      return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    };
  }
}

QCoro::Task<base::Result<std::optional<Place>>> OpenMeteo::look_up(std::string city) {
  QUrl url = urls_.geocoding;
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("name"), QString::fromStdString(city));
  query.addQueryItem(QStringLiteral("count"), QStringLiteral("1"));
  query.addQueryItem(QStringLiteral("format"), QStringLiteral("json"));
  url.setQuery(query);
  auto body = co_await get(network_, url, geocoding_limit);
  if (!body) co_return base::fail(std::move(body.error()).context("place lookup"));
  co_return base::with_context(place_from_answer(*body, city), "place lookup");
}

QCoro::Task<base::Result<WeatherReport>> OpenMeteo::weather(Place place) {
  const auto zone = models::place_zone(place);
  QUrl url = urls_.forecast;
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("latitude"), QString::number(place.latitude, 'g', 10));
  query.addQueryItem(QStringLiteral("longitude"), QString::number(place.longitude, 'g', 10));
  query.addQueryItem(QStringLiteral("current"), QStringLiteral("temperature_2m,weather_code,is_day"));
  query.addQueryItem(QStringLiteral("hourly"), QStringLiteral("temperature_2m,weather_code,is_day"));
  query.addQueryItem(QStringLiteral("daily"),
                     QStringLiteral("weather_code,temperature_2m_max,temperature_2m_min,"
                                    "precipitation_probability_max,sunrise,sunset"));
  // Days are cut at the place's midnight; without a known zone the service finds it from the coordinates.
  query.addQueryItem(QStringLiteral("timezone"),
                     zone ? QString::fromStdString(*zone) : QStringLiteral("auto"));
  query.addQueryItem(QStringLiteral("timeformat"), QStringLiteral("unixtime"));
  query.addQueryItem(QStringLiteral("forecast_days"), QStringLiteral("7"));
  url.setQuery(query);
  auto now = now_;
  auto body = co_await get(network_, url, forecast_limit);
  if (!body) co_return base::fail(std::move(body.error()).context("weather forecast"));
  co_return base::with_context(report_from_answer(*body, place, now()), "weather forecast");
}

base::Result<std::optional<Place>> place_from_answer(std::string_view body, const std::string& city) {
  const Json answer = KIROVA_TRY(parse_object(body));
  const Json* results = models::internal::member(answer, "results");
  if (!results || !results->is_array() || results->empty()) return std::optional<Place>();
  const Json& first = results->front();
  if (!first.is_object()) return std::optional<Place>();
  const auto latitude = models::internal::number_member(first, "latitude");
  const auto longitude = models::internal::number_member(first, "longitude");
  if (!latitude || !longitude) return std::optional<Place>();
  const auto name = models::internal::text_member(first, "name");
  return std::optional(Place{name && !name->empty() ? *name : city, *latitude, *longitude,
                             models::internal::text_member(first, "timezone")});
}

base::Result<WeatherReport> report_from_answer(std::string_view body, const Place& place, DateTime now) {
  const Json answer = KIROVA_TRY(parse_object(body));
  const Json* current = models::internal::member(answer, "current");
  if (!current || !current->is_object()) return base::fail("the answer has no current weather");
  const auto time = number_in(*current, "time", unix_time);
  const auto temperature = number_in(*current, "temperature_2m", degrees);
  if (!time || !temperature) return base::fail("the current weather has no time or temperature");

  WeatherReport report;
  report.date = from_unix(*time);
  report.temperature = *temperature;
  const auto code = number_in(*current, "weather_code", weather_codes);
  const auto known = code ? weather_code(std::llround(*code)) : std::nullopt;
  report.condition = known ? std::string(known->condition) : "";
  report.condition_text = known ? std::string(known->text) : "";
  report.is_daylight = number_in(*current, "is_day", flag).value_or(0) != 0;
  report.source = OpenMeteo::attribution;

  if (const Json* hourly = models::internal::member(answer, "hourly"); hourly && hourly->is_object()) {
    for (std::size_t i = 0; i < length(*hourly); ++i) {
      const auto at = number_at(*hourly, "time", i, unix_time);
      const auto temperature = number_at(*hourly, "temperature_2m", i, degrees);
      if (!at || !temperature) continue;
      report.hours.push_back({from_unix(*at), *temperature,
                              condition(number_at(*hourly, "weather_code", i, weather_codes)),
                              number_at(*hourly, "is_day", i, flag).value_or(0) != 0});
    }
  }

  struct SunTimes {
    std::optional<DateTime> sunrise, sunset;
  };
  std::vector<SunTimes> sun;
  if (const Json* daily = models::internal::member(answer, "daily"); daily && daily->is_object()) {
    for (std::size_t i = 0; i < length(*daily); ++i) {
      const auto at = number_at(*daily, "time", i, unix_time);
      const auto high = number_at(*daily, "temperature_2m_max", i, degrees);
      const auto low = number_at(*daily, "temperature_2m_min", i, degrees);
      if (!at || !high || !low) continue;
      const double chance = number_at(*daily, "precipitation_probability_max", i, percent).value_or(0) / 100;
      report.days.push_back({from_unix(*at), *high, *low,
                             condition(number_at(*daily, "weather_code", i, weather_codes)), chance});
      auto moment = [&](const char* name) -> std::optional<DateTime> {
        const auto seconds = number_at(*daily, name, i, unix_time);
        return seconds ? std::optional(from_unix(*seconds)) : std::nullopt;
      };
      sun.push_back({moment("sunrise"), moment("sunset")});
    }
  }

  models::Calendar calendar = models::Calendar::current();
  if (const auto zone = models::place_zone(place)) calendar.time_zone = *zone;
  std::size_t today = 0;
  for (std::size_t i = 0; i < report.days.size(); ++i) {
    if (calendar.same_day(report.days[i].date, now)) {
      today = i;
      break;
    }
  }
  if (!sun.empty()) {
    report.sunrise = sun[today].sunrise;
    report.sunset = sun[today].sunset;
  }
  return report;
}

}  // namespace kirova::app
