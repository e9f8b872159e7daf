// The application's records of a face (its styles and options), of what the television shows and of what
// the user saved per face, and the rules that turn saved settings into what is shown.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kirova::models {

using OptionValues = std::map<std::string, std::string>;

struct FaceStyle {
  std::string id;
  std::string name;

  bool operator==(const FaceStyle&) const = default;
};

struct FaceOption {
  enum class Kind { choice, toggle, colour, text };
  struct Choice {
    std::string id;
    std::string label;

    bool operator==(const Choice&) const = default;
  };

  std::string id;
  std::string label;
  Kind kind = Kind::text;
  std::vector<Choice> choices;
  std::string default_value;

  // Whether `value` is valid for this option.
  bool accepts(std::string_view value) const;
  bool operator==(const FaceOption&) const = default;
};

// What the television is to show; an option left out takes its default, no style means the first.
struct Showing {
  std::string face_id;
  std::optional<std::string> style_id;
  OptionValues options;

  bool operator==(const Showing&) const = default;
};

// What the user saved for one face; saved values are kept even when they are not valid.
struct FaceSettings {
  std::optional<std::string> style_id;
  OptionValues options;

  bool operator==(const FaceSettings&) const = default;
};

struct FaceDeleteFailure {
  std::string name;
  std::string message;

  bool operator==(const FaceDeleteFailure&) const = default;
};

struct Face {
  std::string id;
  std::string name;
  std::string description;
  std::vector<FaceStyle> styles;
  std::vector<FaceOption> options;
  std::vector<std::string> data;
  bool from_user = false;

  // Face id, then option id, to the styles the option applies in; options not listed apply to every style.
  static const std::map<std::string, std::map<std::string, std::set<std::string>>>& style_only_options();

  Showing showing(const FaceSettings& settings) const;
  const FaceStyle* style(const FaceSettings& settings) const;
  // The value the option's control shows.
  std::string value(const FaceOption& option, const FaceSettings& settings) const;
  bool applies(const FaceOption& option, const FaceStyle* style) const;
  std::vector<FaceOption> visible_options(const FaceSettings& settings) const;

  bool operator==(const Face&) const = default;
};

// "#" and exactly 3 or 6 ASCII hex digits.
bool is_hex_colour(std::string_view text);

nlohmann::json to_json(const FaceSettings& settings);
std::optional<FaceSettings> face_settings_from_json(const nlohmann::json& json);
nlohmann::json to_json(const Showing& showing);
std::optional<Showing> showing_from_json(const nlohmann::json& json);

}  // namespace kirova::models
