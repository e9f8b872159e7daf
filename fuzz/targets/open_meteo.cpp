// Fuzz target: a forecast answer (and, after a NUL byte, a geocoding answer) from the weather service, made
// into the weather and sun documents the faces read.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz_target.h"
#include "models/homedata/documents.h"
#include "weather/open_meteo.h"

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  using namespace kirova;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto split = text.find('\0');
  const std::string_view forecast = text.substr(0, split);
  static const models::Calendar local{"Europe/Helsinki", "en_GB", "gregorian"};
  static const auto now = *local.at(2026, 3, 27, 9, 41);
  const models::DataContext context{now, local, models::DayWords{}};
  const models::Place place{"Helsinki", 60.17, 24.94, "Europe/Helsinki"};

  if (const auto report = app::report_from_answer(forecast, place, now)) {
    for (const auto scale : {models::TemperatureScale::celsius, models::TemperatureScale::fahrenheit})
      (void)models::HomeData::encode(
          models::HomeData::weather(*report, place.name, scale, context, place.time_zone));
    (void)models::HomeData::encode(models::HomeData::sun(*report, context, place.time_zone));
    (void)models::HomeData::encode(models::HomeData::sun(*report, context, std::nullopt));
  }
  if (split != std::string_view::npos) (void)app::place_from_answer(text.substr(split + 1), "Helsinki");
  return 0;
}
