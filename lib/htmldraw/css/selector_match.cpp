// Selector matching, right to left, with an ancestor filter that turns most failing descendant
// selectors into a constant-time "no".
#include <algorithm>

#include "htmldraw/css/selector.h"

namespace htmldraw::css {
namespace {

using dom::Document;
using dom::Node;
using dom::NodeId;

bool equals_maybe_ignoring_case(std::string_view a, std::string_view b, bool ignore_case) {
  return ignore_case ? equals_ignoring_case(a, b) : a == b;
}

// An empty `p` is a prefix of everything here, so callers for which an empty value must fail test
// for that themselves.
bool starts_with(std::string_view s, std::string_view p, bool ic) {
  return s.size() >= p.size() && equals_maybe_ignoring_case(s.substr(0, p.size()), p, ic);
}

// The size test has to come first: `s.size() - p.size()` is unsigned and would wrap if `p` were
// the longer string.
bool ends_with(std::string_view s, std::string_view p, bool ic) {
  return s.size() >= p.size() && equals_maybe_ignoring_case(s.substr(s.size() - p.size()), p, ic);
}

bool contains(std::string_view s, std::string_view p, bool ic) {
  if (!ic) return s.find(p) != std::string_view::npos;
  std::string ls = to_lower_ascii(s), lp = to_lower_ascii(p);
  return ls.find(lp) != std::string::npos;
}

// A null pointer from `attribute()` fails every operator, so `exists` needs no test of its own
// beyond reaching the switch.
bool attribute_matches(const SimpleSelector& s, const Node& n) {
  const std::string* value = n.attribute(s.name);
  if (value == nullptr) return false;
  const std::string& v = *value;
  bool ic = s.case_insensitive;
  switch (s.op) {
    case AttributeOperator::exists:
      return true;
    case AttributeOperator::equals:
      return equals_maybe_ignoring_case(v, s.value, ic);
    case AttributeOperator::includes: {
      // The attribute is split at whitespace, so no single word can be empty or contain a space;
      // such a selector value can be refused before scanning.
      if (s.value.empty() || s.value.find_first_of(" \t\n\r\f") != std::string::npos) return false;
      std::size_t i = 0;
      while (i < v.size()) {
        while (i < v.size() && std::string_view(" \t\n\r\f").find(v[i]) != std::string_view::npos) ++i;
        std::size_t start = i;
        while (i < v.size() && std::string_view(" \t\n\r\f").find(v[i]) == std::string_view::npos) ++i;
        // The word is empty only when the value ends in whitespace. For "a  bc" the words start at
        // 0 and 3 and end at 1 and 5.
        if (i > start &&
            equals_maybe_ignoring_case(std::string_view(v).substr(start, i - start), s.value, ic)) {
          return true;
        }
      }
      return false;
    }
    case AttributeOperator::dash:
      // With the value "en", both "en" and "en-US" match but "english" does not, since its third
      // character is not a hyphen. The size comparison keeps the index inside `v`.
      return equals_maybe_ignoring_case(v, s.value, ic) ||
             (starts_with(v, s.value, ic) && v.size() > s.value.size() && v[s.value.size()] == '-');
    case AttributeOperator::prefix:
      // An empty value matches nothing for the prefix, suffix and substring operators, though the
      // helpers alone would accept it.
      return !s.value.empty() && starts_with(v, s.value, ic);
    case AttributeOperator::suffix:
      return !s.value.empty() && ends_with(v, s.value, ic);
    case AttributeOperator::substring:
      return !s.value.empty() && contains(v, s.value, ic);
  }
  return false;
}

// Whether the 1-based position fits An+B.
bool nth(int a, int b, int position) {
  // Handled apart because the remainder and division below would divide by zero.
  if (a == 0) return position == b;
  int diff = position - b;
  // The n in An+B must be a whole number, zero or more. For 2n+1, position 5 gives 4 / 2 = 2 and
  // fits. For -n+3, position 2 gives -1 / -1 = 1 and fits, while position 4 gives 1 / -1 = -1 and
  // does not.
  return diff % a == 0 && diff / a >= 0;
}

// The element's 1-based position among its element siblings that satisfy `keep`, from the start or end.
template <typename Keep>
int position_among(const Document& doc, NodeId id, bool from_end, Keep keep) {
  const Node& n = doc.node(id);
  if (n.parent == dom::kNoNode) return 1;
  const std::vector<NodeId>& siblings = doc.node(n.parent).children;
  int position = 0;
  // Counts first and then reports whether `id` was reached, so the element is included in its own
  // position. That holds only if the element itself satisfies `keep`, which callers must ensure.
  auto visit = [&](NodeId s) {
    const Node& sn = doc.node(s);
    if (sn.is_element() && keep(sn)) ++position;
    return s == id;
  };
  if (from_end) {
    for (auto it = siblings.rbegin(); it != siblings.rend(); ++it) {
      if (visit(*it)) break;
    }
  } else {
    for (NodeId s : siblings) {
      if (visit(s)) break;
    }
  }
  return position;
}

// Declared early because matching is recursive: :not() and :is() go through `matches_any` and
// `match_from` back to `compound_matches`.
bool simple_matches(const SimpleSelector& s, const Document& doc, NodeId id);

bool compound_matches(const CompoundSelector& c, const Document& doc, NodeId id) {
  for (const SimpleSelector& s : c.simple) {
    if (!simple_matches(s, doc, id)) return false;
  }
  return true;
}

bool simple_matches(const SimpleSelector& s, const Document& doc, NodeId id) {
  const Node& n = doc.node(id);
  switch (s.kind) {
    case SimpleSelector::Kind::universal:
      return true;
    case SimpleSelector::Kind::type:
      return equals_ignoring_case(n.tag, s.name);
    case SimpleSelector::Kind::id:
      // An element with an empty id matches no id selector, whatever name the selector holds.
      return !n.id.empty() && n.id == s.name;
    case SimpleSelector::Kind::class_:
      return n.has_class(s.name);
    case SimpleSelector::Kind::attribute:
      return attribute_matches(s, n);
    case SimpleSelector::Kind::pseudo_class:
      break;
  }
  auto same_type = [&](const Node& other) { return other.tag == n.tag; };
  switch (s.pseudo) {
    case PseudoClass::root:
      return id == doc.root;
    case PseudoClass::first_child:
      return n.parent != dom::kNoNode && n.element_index == 1;
    case PseudoClass::last_child:
      return n.parent != dom::kNoNode && n.element_index == n.element_count;
    case PseudoClass::only_child:
      return n.parent != dom::kNoNode && n.element_count == 1;
    case PseudoClass::nth_child:
    case PseudoClass::nth_last_child: {
      if (n.parent == dom::kNoNode) return false;
      bool from_end = s.pseudo == PseudoClass::nth_last_child;
      if (s.argument) {
        // The element must be in the list itself; otherwise `position_among` would return the
        // count of the listed siblings before it, which could fit An+B by accident.
        if (!matches_any(*s.argument, doc, id)) return false;
        auto in_list = [&](const Node& other) {
          // The node's index is recovered from its address, so `other` must be a reference into
          // `doc.nodes`; a copy would give a meaningless id.
          return matches_any(*s.argument, doc, static_cast<NodeId>(&other - doc.nodes.data()));
        };
        return nth(s.a, s.b, position_among(doc, id, from_end, in_list));
      }
      // `element_index` is 1-based, so the second of five elements is 5 - 2 + 1 = 4th from the
      // end. No sibling walk is needed here, unlike the of-type cases.
      int position = from_end ? static_cast<int>(n.element_count - n.element_index + 1)
                              : static_cast<int>(n.element_index);
      return nth(s.a, s.b, position);
    }
    case PseudoClass::first_of_type:
      return n.parent != dom::kNoNode && position_among(doc, id, false, same_type) == 1;
    case PseudoClass::last_of_type:
      return n.parent != dom::kNoNode && position_among(doc, id, true, same_type) == 1;
    case PseudoClass::only_of_type:
      // Being first of its tag from both ends means no sibling shares the tag.
      return n.parent != dom::kNoNode && position_among(doc, id, false, same_type) == 1 &&
             position_among(doc, id, true, same_type) == 1;
    case PseudoClass::nth_of_type:
      return n.parent != dom::kNoNode && nth(s.a, s.b, position_among(doc, id, false, same_type));
    case PseudoClass::nth_last_of_type:
      return n.parent != dom::kNoNode && nth(s.a, s.b, position_among(doc, id, true, same_type));
    case PseudoClass::empty:
      // Children of any kind count, not just elements.
      return n.children.empty();
    case PseudoClass::not_:
      // `argument` is dereferenced without a test, here and for `is`, so a selector of either kind
      // must carry a list. With an empty list, `not_` matches and `is` does not.
      return !matches_any(*s.argument, doc, id);
    case PseudoClass::is:
      return matches_any(*s.argument, doc, id);
    case PseudoClass::never:
      return false;
  }
  return false;
}

enum class Result : std::uint8_t {
  matched,
  fails_here,        // another candidate for a combinator further right may still match
  fails_completely,  // no candidate higher up the tree can match either
};

// Matches compounds[0..=index] with compounds[index] against `id`, right to left. Descendant and
// subsequent-sibling combinators try each candidate in turn; once the ancestors run out, no higher
// candidate can do better, which keeps the work linear in depth instead of exponential.
Result match_from(const Selector& sel, std::size_t index, const Document& doc, NodeId id) {
  const CompoundSelector& c = sel.compounds[index];
  if (!compound_matches(c, doc, id)) return Result::fails_here;
  if (index == 0) return Result::matched;
  switch (c.combinator) {
    case Combinator::child: {
      NodeId parent = doc.node(id).parent;
      // An element without a parent is already at the top, so an enclosing descendant loop has no
      // higher candidate to try.
      if (parent == dom::kNoNode) return Result::fails_completely;
      return match_from(sel, index - 1, doc, parent);
    }
    case Combinator::next_sibling: {
      NodeId sibling = doc.previous_element_sibling(id);
      // Only this candidate fails: an ancestor further up may still have the sibling that is
      // wanted.
      if (sibling == dom::kNoNode) return Result::fails_here;
      return match_from(sel, index - 1, doc, sibling);
    }
    case Combinator::descendant:
      for (NodeId a = doc.node(id).parent; a != dom::kNoNode; a = doc.node(a).parent) {
        Result r = match_from(sel, index - 1, doc, a);
        // Both a match and a complete failure end the search. In "x y z" with nested y elements
        // and no x, the inner y exhausts the ancestors, and the outer y is never tried because its
        // ancestors are a subset of those.
        if (r != Result::fails_here) return r;
      }
      return Result::fails_completely;
    case Combinator::subsequent_sibling:
      for (NodeId s = doc.previous_element_sibling(id); s != dom::kNoNode;
           s = doc.previous_element_sibling(s)) {
        Result r = match_from(sel, index - 1, doc, s);
        // Siblings share their ancestors, so a complete failure from one holds for the rest.
        if (r != Result::fails_here) return r;
      }
      return Result::fails_here;
    case Combinator::none:
      return Result::matched;
  }
  return Result::fails_here;
}

}  // namespace

// The kind is hashed as if it were the first character, so an id and a class of the same name
// differ. Bytes are hashed as they are, so names differing in case give different hashes.
std::uint32_t selector_hash(char kind, std::string_view name) {
  // FNV-1a
  std::uint32_t h = 2166136261u ^ static_cast<unsigned char>(kind);
  h *= 16777619u;
  for (char c : name) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

// Each hash counts in two slots, chosen by its low 12 bits and by bits 16 to 27. If both pick the
// same slot it changes twice, on adding and removing alike.
void AncestorFilter::add(std::uint32_t hash, int delta) {
  std::uint16_t& a = counts_[hash % kSize];
  std::uint16_t& b = counts_[(hash >> 16) % kSize];
  // Saturated counters stay put, so a "maybe" is never lost.
  if (a != 0xffff) a = static_cast<std::uint16_t>(a + delta);
  if (b != 0xffff) b = static_cast<std::uint16_t>(b + delta);
}

// One zero slot proves the name was not pushed. Two nonzero slots may come from other names that
// share them.
bool AncestorFilter::has(std::uint32_t hash) const {
  return counts_[hash % kSize] != 0 && counts_[(hash >> 16) % kSize] != 0;
}

void AncestorFilter::push(const dom::Node& e) {
  add(selector_hash('t', e.tag), 1);
  if (!e.id.empty()) add(selector_hash('#', e.id), 1);
  for (const std::string& c : e.classes) add(selector_hash('.', c), 1);
}

// Must mirror `push` exactly, with the tag, id and classes unchanged in between; otherwise counts
// drift, and a slot still in use could reach zero and give a false "no".
void AncestorFilter::pop(const dom::Node& e) {
  add(selector_hash('t', e.tag), -1);
  if (!e.id.empty()) add(selector_hash('#', e.id), -1);
  for (const std::string& c : e.classes) add(selector_hash('.', c), -1);
}

bool matches(const Selector& selector, const Document& doc, NodeId element, const AncestorFilter* filter) {
  // The test for no compounds also protects `size() - 1` below from wrapping.
  if (selector.has_pseudo_element || selector.compounds.empty()) return false;
  if (filter != nullptr) {
    for (std::uint32_t h : selector.ancestor_hashes) {
      if (!filter->may_contain(h)) return false;
    }
  }
  return match_from(selector, selector.compounds.size() - 1, doc, element) == Result::matched;
}

// Matches the compounds against the element that owns the pseudo-element. The kind in
// `pseudo_element` is not compared here, so the caller has to tell ::before from ::after.
bool matches_pseudo_element(const Selector& selector, const Document& doc, NodeId element,
                            const AncestorFilter* filter) {
  if (!selector.has_pseudo_element || selector.compounds.empty()) return false;
  if (filter != nullptr) {
    for (std::uint32_t h : selector.ancestor_hashes) {
      if (!filter->may_contain(h)) return false;
    }
  }
  return match_from(selector, selector.compounds.size() - 1, doc, element) == Result::matched;
}

// An empty list matches nothing. No filter is passed, since this also runs for siblings and
// ancestors of the element being styled, whose own ancestors a filter would have to describe.
bool matches_any(const SelectorList& list, const Document& doc, NodeId element) {
  return std::any_of(list.selectors.begin(), list.selectors.end(),
                     [&](const Selector& s) { return matches(s, doc, element); });
}

}  // namespace htmldraw::css
