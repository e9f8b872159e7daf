// Small text helpers of the face library: lists joined for messages and the option context (UTF-8
// checks are base/utf8.h's).
#pragma once

#include <string>
#include <string_view>

namespace kirova::faces::internal {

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

// "it has: a, b" or "it has none", for messages that list what would have been accepted.
template <class Items, class TextOf>
std::string it_has(const Items& items, TextOf text_of) {
  if (std::empty(items)) return "it has none";
  return "it has: " + join(items, ", ", text_of);
}

// The context put before the messages about one option: option "accent".
std::string option_context(std::string_view option_id);

}  // namespace kirova::faces::internal
