// ICU's locale data knows each region's measurement system, so no installed system locale is needed.
#include "weather/temperature_scale.h"

#include <unicode/ulocdata.h>

#include <cstdlib>

#include "models/locale/desktop.h"

namespace kirova::app {

models::TemperatureScale temperature_scale(
    const std::function<std::optional<std::string>(const char*)>& env) {
  const std::string locale = models::locale_id_from_environment("LC_MEASUREMENT", env);
  // ICU takes the POSIX locale for American English; the C library's POSIX locale measures in metric.
  if (locale == "en_US_POSIX") return models::TemperatureScale::celsius;
  UErrorCode status = U_ZERO_ERROR;
  const UMeasurementSystem system = ulocdata_getMeasurementSystem(locale.c_str(), &status);
  if (U_FAILURE(status)) return models::TemperatureScale::celsius;
  return system == UMS_US ? models::TemperatureScale::fahrenheit : models::TemperatureScale::celsius;
}

models::TemperatureScale temperature_scale() {
  return temperature_scale([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
}

}  // namespace kirova::app
