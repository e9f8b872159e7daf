// Style sheets and declaration blocks: parsed in lenient mode (what can't be read is dropped, as a
// browser does) or strict mode (the first problem is the error).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "htmldraw/css/media.h"
#include "htmldraw/css/parser.h"
#include "htmldraw/css/properties.h"
#include "htmldraw/css/selector.h"

namespace htmldraw::css {

// A declaration as the page wrote it, for what the renderer reports of it: the name (a shorthand's, for
// the longhands it sets) and the value, serialized.
struct WrittenDeclaration {
  std::string property;
  std::string value;
};

// One longhand declaration, its value still component values: it is parsed into a typed value when
// styles are computed, after var() substitution.
struct Declaration {
  std::string property;            // lower case longhand, or "--name" as written for custom properties
  std::optional<PropertyId> id{};  // absent for custom properties
  ComponentValues value{};
  bool important = false;
  // The parsed value when `value` holds no var(); otherwise parsed after substitution.
  std::shared_ptr<const Value> parsed{};
  // For a shorthand whose value holds var(): the shorthand's name; `value` is then the shorthand's
  // whole value, expanded after substitution.
  std::string pending_shorthand{};
  // Shared by the longhands of one written declaration; none for the user agent's own.
  std::shared_ptr<const WrittenDeclaration> written{};
};

using DeclarationBlock = std::vector<Declaration>;

struct StyleRule {
  SelectorList selectors;
  std::shared_ptr<const DeclarationBlock> declarations;
  // The @media rules around this one (all must match); empty when none.
  std::vector<std::shared_ptr<const MediaQueryList>> media{};
};

struct StyleSheet {
  std::vector<StyleRule> rules;
};

StyleSheet parse_stylesheet(std::string_view text);
std::expected<StyleSheet, SyntaxError> parse_stylesheet_strict(std::string_view text);

// A declaration list such as a style attribute. Unknown properties are dropped without an error in
// both modes (an empty block then says nothing of the text is kept); in strict mode a value that a
// known property can't take is an error.
DeclarationBlock parse_declaration_list(std::string_view text);
std::expected<DeclarationBlock, SyntaxError> parse_declaration_list_strict(std::string_view text);

}  // namespace htmldraw::css
