// Colour swatches for face options: the fixed palette of seven colours with a dark and a light shade,
// the swatches a colour or choice option offers, and which swatch a value selects.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/faces.h"

namespace kirova::models {

struct Swatch {
  std::string value;  // what the option's value becomes when this swatch is chosen
  std::string label;
  std::string dark;   // "#rrggbb", lower case, for a dark appearance
  std::string light;  // the same for a light appearance

  // Built once, on first use, from any thread.
  static const std::vector<Swatch>& palette();
  // The row of swatches for an option with its current value; none when it is shown with its ordinary
  // control (toggles, texts, and choices that are not all palette colours).
  static std::optional<std::vector<Swatch>> choices(const FaceOption& option, std::string_view current);

  // Whether `value` selects this swatch: its value, or one of its shades, in any case.
  bool matches(std::string_view value) const;

  bool operator==(const Swatch&) const = default;
};

}  // namespace kirova::models
