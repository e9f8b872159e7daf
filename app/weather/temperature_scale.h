// The temperature scale the user expects: Linux has no setting of its own for it, so the measurement
// system of the locale (LC_MEASUREMENT) decides.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "models/homedata/weather.h"

namespace kirova::app {

// Fahrenheit exactly when the locale of LC_ALL, LC_MEASUREMENT or LANG (the first set) measures in US units
// (the C and POSIX locales measure in metric, as the C library's do).
models::TemperatureScale temperature_scale(const std::function<std::optional<std::string>(const char*)>& env);
models::TemperatureScale temperature_scale();

}  // namespace kirova::app
