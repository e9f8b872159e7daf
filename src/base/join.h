// Lists joined for messages: each item turned to text, with a separator between them.
#pragma once

#include <string>
#include <string_view>

namespace kirova::base {

// The texts of `items` (each turned to text by `text_of`) joined by `separator`.
template <class Items, class TextOf>
std::string join(const Items& items, std::string_view separator, TextOf text_of) {
  std::string joined;
  bool first = true;
  for (const auto& item : items) {
    if (!first) joined += separator;
    joined += text_of(item);
    first = false;
  }
  return joined;
}

}  // namespace kirova::base
