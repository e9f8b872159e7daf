// TV care: the pixel shift, night dimming and the cast schedule for a television that shows a face
// for hours. Settings arrive as options (strings); frames are cared for in place, in integers.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "faces/info.h"

namespace kirova::care {

struct Schedule {
  std::uint32_t from_hour = 7;
  std::uint32_t until_hour = 23;
  bool operator==(const Schedule&) const = default;
};

// The parsed TV care settings; the defaults are those of an empty options map.
struct CareConfig {
  std::optional<Schedule> schedule = std::nullopt;
  bool dim_at_night = true;
  std::uint8_t night_brightness = 50;  // percent: 30, 50 or 70
  bool pixel_shift = true;
  bool operator==(const CareConfig&) const = default;
};

// What one frame is drawn with; the default (0, 0, 100) means no care.
struct CareFrame {
  std::int32_t shift_x = 0;  // positive moves the picture right
  std::int32_t shift_y = 0;  // positive moves the picture down
  std::uint8_t brightness = 100;
  bool operator==(const CareFrame&) const = default;
  bool is_none() const { return *this == CareFrame{}; }
};

struct ScheduleWindow {
  bool within = true;
  std::uint32_t until_next_edge = 86400;  // seconds, 1 to 86,400
  bool operator==(const ScheduleWindow&) const = default;
};

struct ScheduleState {
  std::optional<std::string> resumes_at = std::nullopt;  // only outside the hours: the start hour's label
  std::chrono::seconds until_next_edge;
  bool operator==(const ScheduleState&) const = default;
};

// The Scene's data documents by key.
using DataMap = std::map<std::string, nlohmann::json>;

// The five options, labelled with the clock format in force now.
std::vector<faces::OptionInfo> options();
std::string percent_label(std::string_view id);
base::Result<CareConfig> parse_options(const faces::OptionValues& options);

// Care values for the present moment, or for `moment`.
CareFrame frame_care(const CareConfig& config, const DataMap& data);
CareFrame frame_care_at(const CareConfig& config, const DataMap& data, std::time_t moment);

// The (x, y) offset of the pixel-shift path at `step` (taken modulo 8).
CareFrame shift_step(std::uint64_t step);

// "HH:MM" of `data.sun`'s `field` as minutes of the day, or nothing when it doesn't read as one.
std::optional<std::uint64_t> sun_minutes(const nlohmann::json* sun, std::string_view field);

// Shifts and dims a width × height RGBA frame in place. Refuses (leaving it untouched) a buffer
// that doesn't hold exactly width × height pixels.
base::Result<void> apply(const CareFrame& care, std::span<std::uint8_t> rgba, std::uint32_t width,
                         std::uint32_t height);

// Rows [first, end) of `target` become what apply makes of them from `source` (both width × height
// RGBA), the other rows left alone.
base::Result<void> apply_rows(const CareFrame& care, std::span<const std::uint8_t> source,
                              std::span<std::uint8_t> target, std::uint32_t width, std::uint32_t height,
                              std::uint32_t first, std::uint32_t end);

// Writes row `y` of a width × height RGBA picture (width × 4 bytes) to `out`.
using SourceRow = std::function<void(std::uint32_t y, std::uint8_t* out)>;

// apply_rows for pictures that are never held whole: the source read a row at a time, and `rows`
// holding only the rows [first, end) made.
base::Result<void> apply_rows(const CareFrame& care, const SourceRow& source, std::span<std::uint8_t> rows,
                              std::uint32_t width, std::uint32_t height, std::uint32_t first,
                              std::uint32_t end);

ScheduleWindow schedule_window(std::uint32_t from_hour, std::uint32_t until_hour,
                               std::uint32_t second_of_day);
std::optional<ScheduleState> schedule_state(const CareConfig& config);
std::optional<ScheduleState> schedule_state_at(const CareConfig& config, std::time_t moment);

}  // namespace kirova::care
