// The palette, the swatch rows of colour and choice options, and matching values with the full Unicode
// lower-case mapping (ICU).
#include "models/settings/swatch.h"

#include <unicode/ucasemap.h>

#include <algorithm>
#include <memory>

namespace kirova::models {

namespace {

// The whole text lower-cased with the root locale's full mappings; unchanged when ICU refuses it.
std::string lower_case(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), ucasemap_close);
  if (U_FAILURE(status)) return std::string(text);
  std::string lowered(text.size() + 8, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    const auto length = ucasemap_utf8ToLower(map.get(), lowered.data(), static_cast<int32_t>(lowered.size()),
                                             text.data(), static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      lowered.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::string(text);
    lowered.resize(static_cast<std::size_t>(length));
    return lowered;
  }
  return std::string(text);
}

}  // namespace

const std::vector<Swatch>& Swatch::palette() {
  static const std::vector<Swatch> swatches = {
      {"blue", "Blue", "#0a84ff", "#007aff"},         {"purple", "Purple", "#bf5af2", "#9a3cc8"},
      {"pink", "Pink", "#ff375f", "#e0254d"},         {"yellow", "Yellow", "#ffd60a", "#a87c00"},
      {"green", "Green", "#30d158", "#248a3d"},       {"teal", "Teal", "#40c8e0", "#0e7f94"},
      {"graphite", "Graphite", "#a1a1a6", "#6e6e73"},
  };
  return swatches;
}

std::optional<std::vector<Swatch>> Swatch::choices(const FaceOption& option, std::string_view current) {
  const auto& colours = palette();
  switch (option.kind) {
    case FaceOption::Kind::choice: {
      if (option.choices.empty()) return std::nullopt;
      std::vector<Swatch> row;
      for (const auto& choice : option.choices) {
        auto colour = std::find_if(colours.begin(), colours.end(),
                                   [&](const Swatch& swatch) { return swatch.value == choice.id; });
        if (colour == colours.end()) return std::nullopt;
        row.push_back(Swatch{colour->value, choice.label, colour->dark, colour->light});
      }
      return row;
    }
    case FaceOption::Kind::colour: {
      std::vector<Swatch> row;
      // Choosing one writes a colour, as a colour option needs.
      for (const auto& colour : colours)
        row.push_back(Swatch{colour.dark, colour.label, colour.dark, colour.light});
      // A colour of the user's own that no swatch shows gets one of its own at the end.
      if (is_hex_colour(current) && std::none_of(row.begin(), row.end(), [&](const Swatch& swatch) {
            return swatch.matches(current);
          })) {
        const std::string own(current);
        row.push_back(Swatch{own, own, own, own});
      }
      return row;
    }
    case FaceOption::Kind::toggle:
    case FaceOption::Kind::text:
      return std::nullopt;
  }
  return std::nullopt;
}

bool Swatch::matches(std::string_view candidate) const {
  const auto lowered = lower_case(candidate);
  if (lowered == lower_case(value)) return true;
  if (!candidate.starts_with("#")) return false;
  return lowered == lower_case(dark) || lowered == lower_case(light);
}

}  // namespace kirova::models
