// Rules indexed by the rightmost compound's id, class or tag, and the matched, ordered declarations
// of one element (CSS Cascading Level 4, section 6).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "htmldraw/css/selector.h"
#include "htmldraw/css/stylesheet.h"
#include "htmldraw/css/viewport.h"
#include "htmldraw/dom/document.h"

namespace htmldraw::style {

enum class Origin : std::uint8_t { user_agent, author, inline_style };

struct IndexedRule {
  const css::Selector* selector;
  const css::DeclarationBlock* declarations;
  Origin origin;
  std::uint32_t specificity;  // packed
  std::uint32_t order;        // the rule's position across all sheets
};

class RuleIndex {
 public:
  // An index of the rules for elements, or for one kind of pseudo-element of them.
  explicit RuleIndex(css::PseudoElement pseudo = css::PseudoElement::none) : pseudo_(pseudo) {}
  // Adds the rules of a sheet whose media match the viewport.
  void add(const css::StyleSheet& sheet, Origin origin, const css::Viewport& viewport);
  // The same for several indexes at once, each taking the rules of its kind: one walk, one media check.
  static void add_to(std::span<RuleIndex* const> indexes, const css::StyleSheet& sheet, Origin origin,
                     const css::Viewport& viewport);
  // The rules matching the element, in cascade order for normal declarations (lowest first).
  void match(const dom::Document& document, dom::NodeId element, const css::AncestorFilter& filter,
             std::vector<const IndexedRule*>& out) const;
  bool empty() const { return count_ == 0; }
  // False when no rule here can match the element, found without hashing its names where the index
  // is small (a pseudo-element's index is often a tag or two).
  bool may_match(const dom::Node& element) const;

 private:
  using Bucket = std::vector<IndexedRule>;
  void insert(const css::Selector& selector, const css::StyleRule& rule, Origin origin);
  std::unordered_map<std::string, Bucket> by_id_, by_class_, by_tag_;
  Bucket universal_;
  std::uint32_t order_ = 0;
  std::size_t count_ = 0;
  css::PseudoElement pseudo_;
};

// The element's declarations, lowest priority first: normal (UA, author, inline), then important
// (author, inline). Later ones win. The inline blocks are the style attribute's place in the cascade,
// in their order.
void order_declarations(std::span<const IndexedRule* const> rules,
                        std::span<const std::shared_ptr<const css::DeclarationBlock>> inline_style,
                        std::vector<const css::Declaration*>& out);

}  // namespace htmldraw::style
