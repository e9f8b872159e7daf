// Care for one frame: the pixel-shift step by UTC minute, and night by the sun times, the sun's
// is_day or else the clock (22:00 to 07:00).
#include <array>

#include "care/care.h"
#include "clock/current.h"

namespace kirova::care {
namespace {

// One diagonal pixel per step, never more than 2 off on an axis; 8 steps of 3 minutes each.
constexpr std::array<std::array<std::int32_t, 2>, 8> SHIFT_PATH = {
    {{0, 0}, {1, -1}, {2, 0}, {1, 1}, {0, 2}, {-1, 1}, {-2, 0}, {-1, -1}}};

constexpr std::uint64_t NIGHT_ENDS = 7 * 60;
constexpr std::uint64_t NIGHT_BEGINS = 22 * 60;

// A non-empty run of decimal digits after at most one "+", fitting 32 bits unsigned.
std::optional<std::uint64_t> read_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return value;
}

bool is_night(const DataMap& data, std::uint64_t minute_of_day) {
  const auto sun = data.find("sun");
  const nlohmann::json* sun_value = sun == data.end() ? nullptr : &sun->second;
  const auto sunrise = sun_minutes(sun_value, "sunrise");
  const auto sunset = sun_minutes(sun_value, "sunset");
  if (sunrise && sunset) return minute_of_day < *sunrise || minute_of_day >= *sunset;
  if (sun_value && sun_value->is_object()) {
    const auto is_day = sun_value->find("is_day");
    if (is_day != sun_value->end() && is_day->is_boolean()) return !is_day->get<bool>();
  }
  return minute_of_day < NIGHT_ENDS || minute_of_day >= NIGHT_BEGINS;
}

}  // namespace

CareFrame shift_step(std::uint64_t step) {
  const auto& [x, y] = SHIFT_PATH[step % SHIFT_PATH.size()];
  return CareFrame{x, y, 100};
}

std::optional<std::uint64_t> sun_minutes(const nlohmann::json* sun, std::string_view field) {
  if (!sun || !sun->is_object()) return std::nullopt;
  const auto value = sun->find(field);
  if (value == sun->end() || !value->is_string()) return std::nullopt;
  const auto& text = value->get_ref<const std::string&>();
  const auto colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const auto hours = read_number(std::string_view(text).substr(0, colon));
  const auto minutes = read_number(std::string_view(text).substr(colon + 1));
  if (!hours || !minutes) return std::nullopt;
  // In 64 bits: 32-bit hours times 60 would wrap.
  return *hours * 60 + *minutes;
}

CareFrame frame_care_at(const CareConfig& config, const DataMap& data, std::time_t moment) {
  CareFrame frame;
  if (config.pixel_shift) {
    const std::uint64_t minutes = moment < 0 ? 0 : static_cast<std::uint64_t>(moment) / 60;
    frame = shift_step(minutes / 3);
  }
  if (config.dim_at_night) {
    const clock::LocalTime local = clock::local_time(moment);
    if (is_night(data, local.second_of_day / 60)) frame.brightness = config.night_brightness;
  }
  return frame;
}

CareFrame frame_care(const CareConfig& config, const DataMap& data) {
  return frame_care_at(config, data, std::time(nullptr));
}

}  // namespace kirova::care
