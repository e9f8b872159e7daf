// The weather service over Open-Meteo's keyless forecast and geocoding services: place names to places
// with their time zones, and forecasts with the current hour, hourly and daily entries and the sun times.
#pragma once

#include <QNetworkAccessManager>
#include <QUrl>
#include <functional>
#include <memory>
#include <string>

#include "models/weather/weather_feed.h"

namespace kirova::app {

// Where the two services answer; tests point them at a server of their own.
struct OpenMeteoUrls {
  QUrl forecast = QUrl(QStringLiteral("https://api.open-meteo.com/v1/forecast"));
  QUrl geocoding = QUrl(QStringLiteral("https://geocoding-api.open-meteo.com/v1/search"));
};

class OpenMeteo final : public models::WeatherService {
 public:
  // The attribution the service's licence asks every face showing its data to show.
  static constexpr const char* attribution = "Weather data by Open-Meteo.com";

  using Now = std::function<models::DateTime()>;

  explicit OpenMeteo(OpenMeteoUrls urls = {}, Now now = nullptr);

  QCoro::Task<base::Result<std::optional<models::Place>>> look_up(std::string city) override;
  QCoro::Task<base::Result<models::WeatherReport>> weather(models::Place place) override;

 private:
  std::shared_ptr<QNetworkAccessManager> network_;
  OpenMeteoUrls urls_;
  Now now_;
};

// The first match of a geocoding answer; none when there is none or it has no coordinates.
base::Result<std::optional<models::Place>> place_from_answer(std::string_view body, const std::string& city);
// A forecast answer (times as Unix seconds) as a report; today's sun times are those of the first day
// that falls on `now` in the place's zone (else the first day).
base::Result<models::WeatherReport> report_from_answer(std::string_view body, const models::Place& place,
                                                       models::DateTime now);

}  // namespace kirova::app
