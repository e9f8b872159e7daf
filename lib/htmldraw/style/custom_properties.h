// Custom properties of one element and var() substitution over them.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "htmldraw/css/parser.h"

namespace htmldraw::style {

// Name to value; a value already holds no var(). Shared between elements until one declares its own.
using CustomProperties = std::map<std::string, css::ComponentValues, std::less<>>;

// Substitutes every var() in `value`. Fails (invalid at computed-value time) when a var() names an
// absent property and has no fallback, or the result grows beyond a sane size.
std::optional<css::ComponentValues> substitute_vars(std::span<const css::ComponentValue> value,
                                                    const CustomProperties& properties);

// The element's custom properties: the inherited ones overlaid with its declarations (in cascade
// order, last wins). Declared values holding var() are resolved against each other; a cycle makes
// every property in it invalid (absent).
std::shared_ptr<const CustomProperties> resolve_custom_properties(
    std::shared_ptr<const CustomProperties> inherited,
    std::span<const std::pair<std::string_view, const css::ComponentValues*>> declared);

}  // namespace htmldraw::style
