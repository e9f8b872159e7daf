// Tailwind CSS v3 utility classes (the `tw` attribute) turned into CSS declarations. The parser stands on
// its own, so the face checker can tell which classes do nothing.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace htmldraw::css {

struct TailwindDeclaration {
  std::string property;  // a CSS property, or a "--tw-…" custom property as Tailwind names it
  std::string value;
  bool important = false;

  bool operator==(const TailwindDeclaration&) const = default;
};

struct TailwindStyle {
  // In the order they apply (later ones win), as Tailwind's own sheet would order the classes' rules.
  std::vector<TailwindDeclaration> declarations;
  // For each of the element's children after the first (children with the hidden attribute skipped):
  // what space-x/y make, as Tailwind's "> :not([hidden]) ~ :not([hidden])" rules.
  std::vector<TailwindDeclaration> between_children;
  std::vector<std::string> unknown;  // classes that make nothing, as written

  // The same style: the same declarations (which classes were unknown doesn't count), so a class that
  // parses equal to the empty text adds nothing.
  bool operator==(const TailwindStyle& other) const {
    return declarations == other.declarations && between_children == other.between_children;
  }
};

// One class's declarations, as Tailwind prints its rule (for space-x/y: those its rule gives the children);
// empty when the class is unknown. The custom-property defaults the rule relies on are not included.
std::vector<TailwindDeclaration> tailwind_class_declarations(std::string_view name);

// A whole attribute value: classes split at white space, their rules put in Tailwind's sheet order, and in
// front of them the custom-property defaults Tailwind sets on every element that those rules read.
TailwindStyle parse_tailwind(std::string_view classes);

// "property: value; property: value !important", for parse_declaration_list.
std::string declaration_text(std::span<const TailwindDeclaration> declarations);

}  // namespace htmldraw::css
