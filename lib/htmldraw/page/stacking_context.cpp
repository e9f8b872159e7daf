// Stacking contexts and the containing-block chain that painting order and clipping follow.
#include "htmldraw/page/stacking_context.h"

#include <algorithm>

#include "htmldraw/layout/formatting_context.h"

namespace htmldraw::page {

// Decides which boxes form stacking contexts and sorts a context's descendants into layers below,
// at and above z-index zero. layering_for judges a single box, partly through
// has_transform_or_filter and clips_rect; collect_stacking_layers walks the tree with a
// caller-supplied layering function, visiting children through PaintingChildren.
// containing_block_ancestor stands apart from that walk and only climbs parent links.
bool has_transform_or_filter(const style::ComputedStyle& style) {
  return !style.transform.functions.empty() || !style.filter.functions.empty() ||
         !style.backdrop_filter.functions.empty() || style.perspective > 0 ||
         style.transform_style == css::keyword::TransformStyle::preserve_3d;
}

// sorted_ is filled only when a flex or grid container has a child with a non-zero order. The sort
// is stable, so orders 1, 0, 0 give the second child, the third, then the first. The pointers are
// borrowed from the box, which must outlive this object.
PaintingChildren::PaintingChildren(const layout::Box& box) : box_(box) {
  if (!box.is_flex_container() && !box.is_grid_container()) return;
  const auto& children = box.children();
  if (std::none_of(children.begin(), children.end(), [](const auto& c) { return c->style().order != 0; }))
    return;
  for (const auto& child : children) sorted_.push_back(child.get());
  std::stable_sort(sorted_.begin(), sorted_.end(), [](const layout::Box* a, const layout::Box* b) {
    return a->style().order < b->style().order;
  });
}

bool clips_rect(const style::ComputedStyle& style) {
  return style.clip.kind == css::ClipPath::Kind::rect && style.is_out_of_flow();
}

Layering layering_for(const layout::Box& box, const style::ComputedStyle& style, bool root) {
  Layering out;
  out.positioned = style.position != style::Position::static_;
  out.z = style.z_index_auto ? 0 : style.z_index;
  const layout::Box* parent = box.parent();
  // In-flow flex and grid items obey z-index even when they are not positioned.
  bool flex_item =
      parent && (parent->is_flex_container() || parent->is_grid_container()) && !box.is_out_of_flow();
  bool z_applies = out.positioned || flex_item;
  out.stacking_context =
      root || (z_applies && !style.z_index_auto) || style.position == style::Position::fixed ||
      style.position == style::Position::sticky || style.opacity < 1 || has_transform_or_filter(style) ||
      style.mix_blend_mode != css::keyword::BlendMode::normal ||
      style.isolation == css::keyword::Isolation::isolate ||
      style.clip_path.kind != css::ClipPath::Kind::none || style.is_masked() || clips_rect(style);
  // A static block with opacity 0.5 and z-index 5 still forms a context, but its z-index doesn't
  // apply, so it is layered at zero.
  if (!z_applies) out.z = 0;
  return out;
}

StackingLayers collect_stacking_layers(const layout::Box& root, const LayeringOf& layering_of) {
  StackingLayers out;
  std::vector<std::pair<const layout::Box*, int>> negative, positive;
  std::vector<const layout::Box*> pending;
  auto push_children = [&](const layout::Box& box) {
    // Pushed in reverse because the stack pops the last one first; boxes are thus visited in
    // painting order, which the lists and the stable sorts below rely on.
    PaintingChildren(box).each_reversed([&](const layout::Box& child) { pending.push_back(&child); });
  };
  push_children(root);
  while (!pending.empty()) {
    const layout::Box* box = pending.back();
    pending.pop_back();
    if (box->is_text() || box->is_line_break()) continue;
    Layering l = layering_of(*box);
    if (l.stacking_context) {
      if (l.z < 0) {
        negative.emplace_back(box, l.z);
      } else if (l.z > 0) {
        positive.emplace_back(box, l.z);
      } else {
        out.zero.push_back(box);
      }
      continue;  // what is inside belongs to that context
    }
    // A positioned box with automatic z-index is listed at zero without closing off its subtree:
    // contexts nested inside it still join this root's layers.
    if (l.positioned) out.zero.push_back(box);
    push_children(*box);
  }
  auto by_z = [](const auto& a, const auto& b) { return a.second < b.second; };
  // Equal values keep the order of the walk: 2, 1, 2 becomes 1, then the first 2, then the second.
  std::stable_sort(negative.begin(), negative.end(), by_z);
  std::stable_sort(positive.begin(), positive.end(), by_z);
  for (const auto& [box, z] : negative) out.negative.push_back(box);
  for (const auto& [box, z] : positive) out.positive.push_back(box);
  return out;
}

// An in-flow box answers with its parent. An out-of-flow box skips ancestors until one establishes
// the containing block for its kind, fixed or absolute; null means the climb passed the root
// without finding one.
const layout::Box* containing_block_ancestor(const layout::Box& box) {
  const layout::Box* up = box.parent();
  if (!box.is_out_of_flow()) return up;
  bool fixed = box.style().position == layout::Position::Fixed;
  for (; up; up = up->parent()) {
    if (fixed ? layout::establishes_fixed_containing_block(*up)
              : layout::establishes_absolute_containing_block(*up))
      return up;
  }
  return nullptr;
}

}  // namespace htmldraw::page
