// The forecast service's WMO weather codes as the condition names the face data documents know, with the
// service's own words for each.
#pragma once

#include <optional>
#include <string_view>

namespace kirova::app {

struct WeatherCode {
  std::string_view condition;  // one of the documents' condition names
  std::string_view text;       // how the service describes it
};

// None for a code the service does not document.
std::optional<WeatherCode> weather_code(long long code);

}  // namespace kirova::app
