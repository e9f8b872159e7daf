// A pass over HTML text before the parser that keeps nesting bounded: the parser's scope checks cost
// time in proportion to nesting depth, so hostile nesting would otherwise take quadratic time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace htmldraw::dom {

struct DepthLimited {
  std::string html;           // the text with the tags beyond the limit taken out
  std::uint32_t dropped = 0;  // start tags taken out
};

// Tags opened deeper than `max_depth` (as far as a light reading of the tags can tell) are removed
// with their end tags; their contents stay, inside the deepest kept element. Returns nothing when
// no tag had to go.
std::optional<DepthLimited> limit_depth(std::string_view html, std::uint32_t max_depth);

}  // namespace htmldraw::dom
