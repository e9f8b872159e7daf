// Rule indexing and cascade ordering.
#include "htmldraw/style/cascade.h"

#include <algorithm>

namespace htmldraw::style {
namespace {

// Files each selector under one key taken from its rightmost compound, so an element is tested
// only against the buckets for its own id, classes and tag, plus the universal one. add_to drops
// rules by media and pseudo-element before insert files them, match scans the buckets and sorts
// the hits, and order_declarations flattens those hits and the inline blocks into one list where
// later entries win. Index entries are raw pointers into the sheet, so its rules must outlive the
// index. Sheets must be added in cascade order, since order_ breaks ties.
bool media_match(const css::StyleRule& rule, const css::Viewport& viewport) {
  for (const auto& m : rule.media) {
    if (!css::evaluate(*m, viewport)) return false;
  }
  return true;
}

}  // namespace

void RuleIndex::add(const css::StyleSheet& sheet, Origin origin, const css::Viewport& viewport) {
  RuleIndex* self = this;
  add_to(std::span(&self, 1), sheet, origin, viewport);
}

void RuleIndex::add_to(std::span<RuleIndex* const> indexes, const css::StyleSheet& sheet, Origin origin,
                       const css::Viewport& viewport) {
  for (const css::StyleRule& rule : sheet.rules) {
    // Counted before the media check, so skipped rules use up a number too and a rule keeps the
    // same position whatever the viewport.
    for (RuleIndex* index : indexes) ++index->order_;
    if (!media_match(rule, viewport)) continue;
    for (const css::Selector& sel : rule.selectors.selectors) {
      // insert calls back() on the compounds, which is undefined for an empty list.
      if (sel.compounds.empty()) continue;
      for (RuleIndex* index : indexes) {
        if (sel.pseudo_element == index->pseudo_) index->insert(sel, rule, origin);
      }
    }
  }
}

void RuleIndex::insert(const css::Selector& sel, const css::StyleRule& rule, Origin origin) {
  ++count_;
  IndexedRule entry{&sel, rule.declarations.get(), origin, sel.specificity.packed(), order_};
  const css::CompoundSelector& subject = sel.compounds.back();
  // One key is enough because the subject must satisfy its whole compound, and match tests the
  // full selector later. An id is preferred, then the first class, then the type: `p.note.big` is
  // filed under `note` alone, `p#x.note` under `x`.
  const css::SimpleSelector* key = nullptr;
  for (const css::SimpleSelector& s : subject.simple) {
    if (s.kind == css::SimpleSelector::Kind::id) key = &s;
  }
  if (key == nullptr) {
    for (const css::SimpleSelector& s : subject.simple) {
      if (s.kind == css::SimpleSelector::Kind::class_) {
        key = &s;
        break;
      }
    }
  }
  if (key == nullptr) {
    for (const css::SimpleSelector& s : subject.simple) {
      if (s.kind == css::SimpleSelector::Kind::type) key = &s;
    }
  }
  if (key == nullptr) {
    // With no id, class or type to look up, the entry is tested against every element that reaches
    // match.
    universal_.push_back(entry);
  } else if (key->kind == css::SimpleSelector::Kind::id) {
    by_id_[key->name].push_back(entry);
  } else if (key->kind == css::SimpleSelector::Kind::class_) {
    by_class_[key->name].push_back(entry);
  } else {
    by_tag_[key->name].push_back(entry);
  }
}

bool RuleIndex::may_match(const dom::Node& n) const {
  if (count_ == 0) return false;
  // Errs towards true: having an id or class while such buckets exist is enough, without comparing
  // names. Only tags are compared, one by one up to four and hashed beyond that.
  if (!universal_.empty() || (!n.id.empty() && !by_id_.empty()) || (!n.classes.empty() && !by_class_.empty()))
    return true;
  if (by_tag_.size() > 4) return by_tag_.contains(n.tag);
  for (const auto& [tag, bucket] : by_tag_) {
    if (tag == n.tag) return true;
  }
  return false;
}

void RuleIndex::match(const dom::Document& doc, dom::NodeId element, const css::AncestorFilter& filter,
                      std::vector<const IndexedRule*>& out) const {
  out.clear();
  const dom::Node& n = doc.node(element);
  auto scan = [&](const Bucket& bucket) {
    for (const IndexedRule& r : bucket) {
      const bool matched = pseudo_ == css::PseudoElement::none
                               ? css::matches(*r.selector, doc, element, &filter)
                               : css::matches_pseudo_element(*r.selector, doc, element, &filter);
      // Points into the bucket's vector, so adding to the index can leave earlier results
      // dangling.
      if (matched) out.push_back(&r);
    }
  };
  // Empty buckets are skipped without hashing the names: a pseudo-element's index often has only tags.
  if (!n.id.empty() && !by_id_.empty()) {
    if (auto it = by_id_.find(n.id); it != by_id_.end()) scan(it->second);
  }
  for (std::size_t i = 0; !by_class_.empty() && i < n.classes.size(); ++i) {
    // A class written twice in the attribute scans its bucket once.
    if (std::find(n.classes.begin(), n.classes.begin() + static_cast<std::ptrdiff_t>(i), n.classes[i]) !=
        n.classes.begin() + static_cast<std::ptrdiff_t>(i)) {
      continue;
    }
    if (auto it = by_class_.find(n.classes[i]); it != by_class_.end()) scan(it->second);
  }
  if (!by_tag_.empty()) {
    if (auto it = by_tag_.find(n.tag); it != by_tag_.end()) scan(it->second);
  }
  scan(universal_);
  // A rule whose list matches through two selectors is here twice; applying its declarations again at
  // the higher specificity gives the right winner.
  std::sort(out.begin(), out.end(), [](const IndexedRule* a, const IndexedRule* b) {
    if (a->origin != b->origin) return a->origin < b->origin;
    if (a->specificity != b->specificity) return a->specificity < b->specificity;
    return a->order < b->order;
  });
}

void order_declarations(std::span<const IndexedRule* const> rules,
                        std::span<const std::shared_ptr<const css::DeclarationBlock>> inline_style,
                        std::vector<const css::Declaration*>& out) {
  out.clear();
  for (const IndexedRule* r : rules) {
    for (const css::Declaration& d : *r->declarations) {
      if (!d.important) out.push_back(&d);
    }
  }
  // Placed after all rules, so a normal inline declaration beats even an id selector, yet loses to
  // an important one from any rule. The block pointers must not be null.
  for (const auto& block : inline_style) {
    for (const css::Declaration& d : *block) {
      if (!d.important) out.push_back(&d);
    }
  }
  // Important declarations: the user agent's would outrank authors', but ours has none.
  for (const IndexedRule* r : rules) {
    for (const css::Declaration& d : *r->declarations) {
      if (d.important) out.push_back(&d);
    }
  }
  for (const auto& block : inline_style) {
    for (const css::Declaration& d : *block) {
      if (d.important) out.push_back(&d);
    }
  }
}

}  // namespace htmldraw::style
