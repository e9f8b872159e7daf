// The renderer's own lists of what it draws, kept beside the tables they describe.
#include "htmldraw/css/drawn.h"

#include <algorithm>
#include <array>

#include "htmldraw/css/keywords.h"

namespace htmldraw::css {
namespace {

constexpr std::array<std::string_view, 3> kDrawnPseudoElements = {"before", "after", "marker"};

}  // namespace

std::span<const std::string_view> drawn_pseudo_elements() { return kDrawnPseudoElements; }

bool draws_pseudo_element(std::string_view lower_name) {
  return std::find(kDrawnPseudoElements.begin(), kDrawnPseudoElements.end(), lower_name) !=
         kDrawnPseudoElements.end();
}

std::optional<std::string_view> undrawn_value(PropertyId id, const Value& value) {
  if (id != PropertyId::display || value.wide != Value::Wide::none || value.keyword < 0) return std::nullopt;
  using D = keyword::Display;
  switch (static_cast<D>(value.keyword)) {
    case D::table:
    case D::table_row:
    case D::table_cell:
      return "a table: its rows and cells stack as blocks";
    default:
      return std::nullopt;
  }
}

}  // namespace htmldraw::css
