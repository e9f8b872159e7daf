// Small helpers shared by the CSS tests and the stages after: component values and typed property values
// from text.
#pragma once

#include <optional>
#include <string_view>
#include <variant>

#include "htmldraw/css/parser.h"
#include "htmldraw/css/properties.h"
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

// A longhand's typed value as its declaration reads it; nothing when the declaration is invalid.
template <class T>
std::optional<T> typed_value(PropertyId id, std::string_view text) {
  auto v = parse_longhand(id, values_of(text));
  if (!v || !v->typed) return std::nullopt;
  return std::get<T>(*v->typed);
}

}  // namespace htmldraw::css::testing
