// The page's CSS as the renderer takes it: style texts that don't parse, the page's CSS cut into simple
// declarations, and declarations the renderer keeps nothing of.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "check/findings.h"

namespace kirova::check {

// A problem the page lint found; the driver files it under the page's place.
struct LintItem {
  std::string_view rule;
  Level level = Level::Warning;
  std::string message;
  bool operator==(const LintItem&) const = default;
};

struct Declaration {
  std::string property;  // lower case, ASCII letters, digits and "-"
  std::string value;     // trimmed, without a trailing "!important"
  bool operator==(const Declaration&) const = default;
};

// An error for each style block that doesn't parse as a sheet and each inline style that doesn't parse
// as a declaration list, with the parser's text on one line.
std::vector<LintItem> css_syntax_items(const std::vector<std::string>& blocks,
                                       const std::vector<std::string>& inline_styles);

std::vector<Declaration> css_declarations(const std::vector<std::string>& blocks,
                                          const std::vector<std::string>& inline_styles);

// A warning for each declaration (custom properties aside) the renderer's inline parser keeps nothing of,
// and for each it keeps but doesn't draw as a browser does (display: table).
std::vector<LintItem> ignored_property_items(const std::vector<Declaration>& declarations);

// A warning for each selector in the style blocks whose pseudo-element the renderer draws nothing for.
std::vector<LintItem> pseudo_element_items(const std::vector<std::string>& blocks);

}  // namespace kirova::check
