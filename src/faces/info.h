// The records a face is described by (face, styles, options, choices), the selection the app asks
// for, and the checks of option values that turn them into what templates receive.
#pragma once

#include <array>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace kirova::faces {

// What a template receives for an option: a JSON boolean (toggle) or string (every other kind).
using TemplateValue = nlohmann::json;
// Option id to template value, in ascending byte order of the ids.
using TemplateOptions = std::map<std::string, TemplateValue>;
// Option id to a value in its string form, as selections and settings carry them.
using OptionValues = std::map<std::string, std::string>;

enum class OptionKind { choice, toggle, colour, text };

// The manifest's word for a kind: "choice", "toggle", "colour", "text".
std::string_view kind_word(OptionKind kind);

// The data the app provides to faces, in the order the settings window offers them.
inline constexpr std::array<std::string_view, 3> data_sources = {"calendar", "reminders", "weather"};

struct ChoiceInfo {
  std::string id{};
  std::string label{};
  bool operator==(const ChoiceInfo&) const = default;
};

struct StyleInfo {
  std::string id{};
  std::string name{};
  bool operator==(const StyleInfo&) const = default;
};

struct OptionInfo {
  std::string id{};
  std::string label{};
  OptionKind kind = OptionKind::text;
  std::vector<ChoiceInfo> choices{};  // empty for every kind but choice
  std::string default_value{};        // in the kind's string form
  std::vector<std::string> styles{};  // where the settings window shows it; empty means every style

  // Holds one value in string form to this option's kind; a toggle gives a boolean, the other
  // kinds the value itself as a string.
  base::Result<TemplateValue> check_value(std::string_view value) const;

  bool operator==(const OptionInfo&) const = default;
};

struct FaceInfo {
  std::string id{};  // the face folder's own name
  std::string name{};
  std::string description{};
  std::vector<StyleInfo> styles{};  // the first is the default style
  std::vector<OptionInfo> options{};
  std::vector<std::string> data{};  // entries of data_sources the face draws
  bool from_user = false;

  // Holds an options map to this face's options and fills in the defaults: every option of the
  // face gets its template value.
  base::Result<TemplateOptions> check_options(const OptionValues& options) const;

  bool operator==(const FaceInfo&) const = default;
};

// What the app asks to show: a face, optionally a style and option values.
struct FaceSelection {
  std::string face_id{};
  std::optional<std::string> style_id{};
  std::optional<OptionValues> options{};
  bool operator==(const FaceSelection&) const = default;
};

// The id rule every id of the system follows: a lowercase ASCII letter, then lowercase ASCII
// letters, digits and "_". `kind` names the id in the message ("face", "style", "data", ...).
base::Result<void> check_id(std::string_view kind, std::string_view id);

}  // namespace kirova::faces
