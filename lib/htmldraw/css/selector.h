// Selectors (Selectors Level 4, the part a still picture needs): parsing, specificity and matching.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "htmldraw/css/parser.h"
#include "htmldraw/dom/document.h"

namespace htmldraw::css {

struct SelectorList;

enum class AttributeOperator : std::uint8_t {
  exists,     // [a]
  equals,     // [a=v]
  includes,   // [a~=v]
  dash,       // [a|=v]
  prefix,     // [a^=v]
  suffix,     // [a$=v]
  substring,  // [a*=v]
};

enum class PseudoClass : std::uint8_t {
  root,
  first_child,
  last_child,
  only_child,
  nth_child,
  nth_last_child,
  first_of_type,
  last_of_type,
  only_of_type,
  nth_of_type,
  nth_last_of_type,
  empty,
  not_,
  is,     // :is() and :where() (where has no specificity)
  never,  // interaction and other states a still picture never is in (:hover, :focus, :checked…)
};

struct SimpleSelector {
  enum class Kind : std::uint8_t { type, universal, id, class_, attribute, pseudo_class };
  Kind kind = Kind::universal;
  std::string name{};   // type (lower case), id, class or attribute name
  std::string value{};  // attribute value
  AttributeOperator op = AttributeOperator::exists;
  bool case_insensitive = false;  // [a=v i]
  PseudoClass pseudo = PseudoClass::never;
  int a = 0, b = 0;                                // An+B
  std::shared_ptr<const SelectorList> argument{};  // :not(), :is(), :where()
  bool zero_specificity = false;                   // :where()
};

enum class Combinator : std::uint8_t { none, descendant, child, next_sibling, subsequent_sibling };

struct CompoundSelector {
  std::vector<SimpleSelector> simple;
  Combinator combinator = Combinator::none;  // how this compound relates to the one on its left
};

struct Specificity {
  std::uint32_t ids = 0, classes = 0, types = 0;
  auto operator<=>(const Specificity&) const = default;
  std::uint32_t packed() const;
};

// The pseudo-elements the cascade styles; any other is kept as `other` and styles nothing.
enum class PseudoElement : std::uint8_t { none, before, after, marker, first_letter, first_line, other };

// A complex selector, compounds left to right.
struct Selector {
  std::vector<CompoundSelector> compounds;
  Specificity specificity;
  // Such selectors never match an element itself: the cascade matches them for the element's
  // pseudo-element of that kind.
  bool has_pseudo_element = false;
  PseudoElement pseudo_element = PseudoElement::none;
  std::string pseudo_element_name;  // lower case, without the colons
  // Hashes (selector_hash) of ids, classes and tags every matching element must have among its
  // ancestors, for AncestorFilter's quick "no".
  std::vector<std::uint32_t> ancestor_hashes;
};

struct SelectorList {
  std::vector<Selector> selectors;
};

// Parses a selector list; an invalid selector fails the whole list (with the reason).
std::optional<SelectorList> parse_selector_list(std::span<const ComponentValue> prelude, std::string* error);

// Looks for ancestors faster than walking them: a counting filter of ancestor names kept by the caller
// as it walks the tree. A "no" is certain; a "maybe" is checked by walking.
class AncestorFilter {
 public:
  void push(const dom::Node& element);
  void pop(const dom::Node& element);
  bool may_contain(std::uint32_t hash) const { return has(hash); }

 private:
  static constexpr std::size_t kSize = 4096;
  void add(std::uint32_t hash, int delta);
  bool has(std::uint32_t hash) const;
  std::vector<std::uint16_t> counts_ = std::vector<std::uint16_t>(kSize, 0);
};

// A hash of a name of one kind: '#' id, '.' class, 't' tag.
std::uint32_t selector_hash(char kind, std::string_view name);

// Whether the element matches the selector. `filter` (optional) must describe the element's ancestors.
bool matches(const Selector& selector, const dom::Document& document, dom::NodeId element,
             const AncestorFilter* filter = nullptr);
// Whether the element's pseudo-element `pseudo` matches the selector (a selector without one never does).
bool matches_pseudo_element(const Selector& selector, const dom::Document& document, dom::NodeId element,
                            const AncestorFilter* filter = nullptr);
bool matches_any(const SelectorList& list, const dom::Document& document, dom::NodeId element);

}  // namespace htmldraw::css
