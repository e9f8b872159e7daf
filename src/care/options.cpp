// TV care's settings as options in the shape of a face's, and their parsing into a CareConfig.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <charconv>

#include "care/care.h"
#include "clock/current.h"

namespace kirova::care {
namespace {

constexpr std::array<std::string_view, 5> OPTION_IDS = {"dim_at_night", "night_brightness", "cast_schedule",
                                                        "cast_from", "cast_until"};

std::vector<faces::ChoiceInfo> hour_choices() {
  std::vector<faces::ChoiceInfo> choices;
  for (std::uint32_t hour = 0; hour < 24; ++hour) {
    choices.push_back({std::to_string(hour), clock::hour_label(hour)});
  }
  return choices;
}

// A choice id that check_value accepted is a small decimal number.
std::uint32_t number_of(const nlohmann::json& value) {
  const auto& text = value.get_ref<const std::string&>();
  std::uint32_t number = 0;
  std::from_chars(text.data(), text.data() + text.size(), number);
  return number;
}

}  // namespace

std::string percent_label(std::string_view id) { return fmt::format("{} %", id); }

std::vector<faces::OptionInfo> options() {
  using faces::OptionKind;
  std::vector<faces::ChoiceInfo> brightness;
  for (std::string_view id : {"30", "50", "70"}) brightness.push_back({std::string(id), percent_label(id)});
  return {
      {"dim_at_night", "Dim at night", OptionKind::toggle, {}, "true", {}},
      {"night_brightness", "Night brightness", OptionKind::choice, std::move(brightness), "50", {}},
      {"cast_schedule", "Cast only between set hours", OptionKind::toggle, {}, "false", {}},
      {"cast_from", "From", OptionKind::choice, hour_choices(), "7", {}},
      {"cast_until", "Until", OptionKind::choice, hour_choices(), "23", {}},
  };
}

base::Result<CareConfig> parse_options(const faces::OptionValues& values) {
  for (const auto& [key, value] : values) {
    if (std::ranges::find(OPTION_IDS, key) == OPTION_IDS.end()) {
      return base::fail(
          fmt::format("TV care has no option \"{}\" (it has: {})", key, fmt::join(OPTION_IDS, ", ")));
    }
  }
  faces::FaceInfo care_as_face;
  care_as_face.options = options();
  const faces::TemplateOptions checked = KIROVA_TRY(care_as_face.check_options(values));
  CareConfig config;
  config.dim_at_night = checked.at("dim_at_night").get<bool>();
  config.night_brightness = static_cast<std::uint8_t>(number_of(checked.at("night_brightness")));
  if (checked.at("cast_schedule").get<bool>()) {
    config.schedule = Schedule{number_of(checked.at("cast_from")), number_of(checked.at("cast_until"))};
  }
  config.pixel_shift = true;
  return config;
}

}  // namespace kirova::care
