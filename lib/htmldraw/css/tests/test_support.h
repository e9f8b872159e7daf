// Small helpers shared by the CSS tests: component values from text.
#pragma once

#include <string_view>

#include "htmldraw/css/parser.h"
#include "htmldraw/css/tokenizer.h"

namespace htmldraw::css::testing {

inline ComponentValues values_of(std::string_view text) {
  std::vector<Token> tokens = tokenize(text);
  return parse_component_values(tokens, nullptr);
}

// The first non-white-space component value of the text.
inline ComponentValue value_of(std::string_view text) {
  for (ComponentValue& v : values_of(text)) {
    if (!v.is_whitespace()) return v;
  }
  return ComponentValue{};
}

}  // namespace htmldraw::css::testing
