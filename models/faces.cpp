// Option rules of faces: which saved values count, which style is in effect, which options it offers,
// and the JSON forms of the saved settings.
#include "models/faces.h"

#include <algorithm>

#include "models/json_read.h"

namespace kirova::models {

using internal::Json;

bool is_hex_colour(std::string_view text) {
  if (text.empty() || text.front() != '#') return false;
  auto digits = text.substr(1);
  if (digits.size() != 3 && digits.size() != 6) return false;
  return std::all_of(digits.begin(), digits.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

bool FaceOption::accepts(std::string_view value) const {
  switch (kind) {
    case Kind::toggle:
      return value == "true" || value == "false";
    case Kind::colour:
      return is_hex_colour(value);
    case Kind::text:
      return true;
    case Kind::choice:
      return std::any_of(choices.begin(), choices.end(), [&](const Choice& c) { return c.id == value; });
  }
  return false;
}

const std::map<std::string, std::map<std::string, std::set<std::string>>>& Face::style_only_options() {
  static const std::map<std::string, std::map<std::string, std::set<std::string>>> table = {
      {"agents", {{"show_activity", {"grid", "focus"}}, {"show_usage", {"grid", "focus"}}}},
      {"home", {{"show_reminders", {"morning"}}}},
  };
  return table;
}

Showing Face::showing(const FaceSettings& settings) const {
  Showing result{id, std::nullopt, {}};
  if (settings.style_id && std::any_of(styles.begin(), styles.end(),
                                       [&](const FaceStyle& s) { return s.id == *settings.style_id; }))
    result.style_id = settings.style_id;
  for (const auto& option : options) {
    auto saved = settings.options.find(option.id);
    if (saved != settings.options.end() && option.accepts(saved->second))
      result.options[option.id] = saved->second;
  }
  return result;
}

const FaceStyle* Face::style(const FaceSettings& settings) const {
  if (styles.empty()) return nullptr;
  auto style_id = showing(settings).style_id;
  if (style_id) {
    for (const auto& s : styles)
      if (s.id == *style_id) return &s;
  }
  return &styles.front();
}

std::string Face::value(const FaceOption& option, const FaceSettings& settings) const {
  auto shown = showing(settings);
  auto found = shown.options.find(option.id);
  return found != shown.options.end() ? found->second : option.default_value;
}

bool Face::applies(const FaceOption& option, const FaceStyle* style) const {
  const auto& table = style_only_options();
  auto face = table.find(id);
  if (face == table.end()) return true;
  auto styles_of_option = face->second.find(option.id);
  if (styles_of_option == face->second.end() || !style) return true;
  return styles_of_option->second.contains(style->id);
}

std::vector<FaceOption> Face::visible_options(const FaceSettings& settings) const {
  const FaceStyle* in_effect = style(settings);
  std::vector<FaceOption> visible;
  for (const auto& option : options)
    if (applies(option, in_effect)) visible.push_back(option);
  return visible;
}

namespace {

// An object of text values; any other member value makes it unreadable.
std::optional<OptionValues> option_values_from_json(const Json* json) {
  if (!json || !json->is_object()) return std::nullopt;
  OptionValues values;
  for (const auto& [key, value] : json->items()) {
    if (!value.is_string()) return std::nullopt;
    values[key] = value.get<std::string>();
  }
  return values;
}

// "styleID" may be missing or null; present with another kind it makes the value unreadable.
bool read_style_id(const Json& json, std::optional<std::string>& style_id) {
  if (!internal::member(json, "styleID")) return true;
  style_id = internal::text_member(json, "styleID");
  return style_id.has_value();
}

}  // namespace

Json to_json(const FaceSettings& settings) {
  Json json = {{"options", settings.options}};
  if (settings.style_id) json["styleID"] = *settings.style_id;
  return json;
}

std::optional<FaceSettings> face_settings_from_json(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  FaceSettings settings;
  if (!read_style_id(json, settings.style_id)) return std::nullopt;
  auto options = option_values_from_json(internal::member(json, "options"));
  if (!options) return std::nullopt;
  settings.options = std::move(*options);
  return settings;
}

Json to_json(const Showing& showing) {
  Json json = {{"faceID", showing.face_id}, {"options", showing.options}};
  if (showing.style_id) json["styleID"] = *showing.style_id;
  return json;
}

std::optional<Showing> showing_from_json(const Json& json) {
  auto face_id = internal::text_member(json, "faceID");
  if (!face_id) return std::nullopt;
  Showing showing{*face_id, std::nullopt, {}};
  if (!read_style_id(json, showing.style_id)) return std::nullopt;
  auto options = option_values_from_json(internal::member(json, "options"));
  if (!options) return std::nullopt;
  showing.options = std::move(*options);
  return showing;
}

}  // namespace kirova::models
