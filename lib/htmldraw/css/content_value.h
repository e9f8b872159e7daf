// content as a typed value: normal, none, or the strings and attr() references to generate, in order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "htmldraw/css/parser.h"

namespace htmldraw::css {

struct ContentItem {
  enum class Kind : std::uint8_t { string, attribute };
  Kind kind = Kind::string;
  std::string text;  // the string, or the attribute's name
  bool operator==(const ContentItem&) const = default;
};

struct Content {
  enum class Kind : std::uint8_t { normal, none, items };
  Kind kind = Kind::normal;
  std::vector<ContentItem> items;
  bool operator==(const Content&) const = default;
};

std::optional<Content> parse_content(std::span<const ComponentValue> value);

}  // namespace htmldraw::css
