// Small text helpers of the face library: what a list offers, and the option context (joining lists is
// base/join.h's, UTF-8 checks base/utf8.h's).
#pragma once

#include <string>
#include <string_view>

#include "base/join.h"

namespace kirova::faces::internal {

// "it has: a, b" or "it has none", for messages that list what would have been accepted.
template <class Items, class TextOf>
std::string it_has(const Items& items, TextOf text_of) {
  if (std::empty(items)) return "it has none";
  return "it has: " + base::join(items, ", ", text_of);
}

// The context put before the messages about one option: option "accent".
std::string option_context(std::string_view option_id);

}  // namespace kirova::faces::internal
