// The id rule and the checks of option values by kind.
#include "faces/info.h"

#include <fmt/format.h>

#include <set>

#include "base/join.h"
#include "faces/internal/text.h"

namespace kirova::faces {

namespace {

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_colour(std::string_view value) {
  if (value.empty() || value[0] != '#' || (value.size() != 4 && value.size() != 7)) return false;
  for (char c : value.substr(1)) {
    if (!is_hex(c)) return false;
  }
  return true;
}

}  // namespace

std::string_view kind_word(OptionKind kind) {
  switch (kind) {
    case OptionKind::choice:
      return "choice";
    case OptionKind::toggle:
      return "toggle";
    case OptionKind::colour:
      return "colour";
    case OptionKind::text:
      return "text";
  }
  return "text";
}

base::Result<void> check_id(std::string_view kind, std::string_view id) {
  // Any byte outside ASCII belongs to a character outside the allowed ranges, so bytes suffice.
  bool good = !id.empty() && is_lower(id[0]);
  for (std::size_t i = 1; good && i < id.size(); ++i) {
    good = is_lower(id[i]) || is_digit(id[i]) || id[i] == '_';
  }
  if (good) return {};
  return base::fail(
      fmt::format("{} id \"{}\" must be lowercase letters, digits and _, starting with a letter", kind, id));
}

base::Result<TemplateValue> OptionInfo::check_value(std::string_view value) const {
  switch (kind) {
    case OptionKind::choice:
      for (const auto& choice : choices) {
        if (choice.id == value) return TemplateValue(std::string(value));
      }
      return base::fail(fmt::format("\"{}\" is not one of: {}", value,
                                    base::join(choices, ", ", [](const auto& c) { return c.id; })));
    case OptionKind::toggle:
      if (value == "true") return TemplateValue(true);
      if (value == "false") return TemplateValue(false);
      return base::fail(fmt::format("\"{}\" is not true or false", value));
    case OptionKind::colour:
      if (is_colour(value)) return TemplateValue(std::string(value));
      return base::fail(fmt::format("\"{}\" is not a colour like #fa4 or #ffaa44", value));
    case OptionKind::text:
      break;
  }
  return TemplateValue(std::string(value));
}

base::Result<TemplateOptions> FaceInfo::check_options(const OptionValues& values) const {
  std::set<std::string_view> known;
  for (const auto& option : options) known.insert(option.id);
  for (const auto& [key, value] : values) {
    if (!known.contains(key)) {
      return base::fail(fmt::format("face \"{}\" has no option \"{}\" ({})", id, key,
                                    internal::it_has(options, [](const auto& o) { return o.id; })));
    }
  }
  TemplateOptions result;
  for (const auto& option : options) {
    auto given = values.find(option.id);
    const std::string& value = given != values.end() ? given->second : option.default_value;
    result[option.id] = KIROVA_TRY_CONTEXT(option.check_value(value), internal::option_context(option.id));
  }
  return result;
}

}  // namespace kirova::faces
