// From the laid-out box tree to drawing records, in CSS painting order (CSS 2 Appendix E): per stacking
// context its background, negative z-index contexts, in-flow block backgrounds, inline content, then the
// positioned layer by z-index. Overflow clips follow the containing-block chain.
#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "htmldraw/layout/block_formatting_context.h"
#include "htmldraw/layout/box_slots.h"
#include "htmldraw/layout/table_grid.h"
#include "htmldraw/page/box_effects.h"
#include "htmldraw/page/glyph_runs.h"
#include "htmldraw/page/images.h"
#include "htmldraw/page/pipeline.h"
#include "htmldraw/page/stacking_context.h"
#include "htmldraw/page/text_decorations.h"

namespace htmldraw::page {

namespace {

// One side of a border drawn alone along `rect` (0 top, 1 right, 2 bottom, 3 left), snapped to whole
// pixels as the reference engine paints them, so a 1 px line stays crisp: a collapsed table border or a
// column rule. Both follow the collapsing border model (CSS 2 17.6.2.1), where inset draws as ridge and
// outset as groove.
void add_border_line(paint::DisplayList& list, paint::Rect rect, style::BorderSide from, int drawn_side) {
  if (from.style == style::BorderStyle::inset) from.style = style::BorderStyle::ridge;
  if (from.style == style::BorderStyle::outset) from.style = style::BorderStyle::groove;
  const float x0 = std::round(rect.x), y0 = std::round(rect.y);
  rect = {x0, y0, std::max(std::round(rect.x + rect.width) - x0, rect.width > 0 ? 1.f : 0.f),
          std::max(std::round(rect.y + rect.height) - y0, rect.height > 0 ? 1.f : 0.f)};
  const paint::BorderStyle style = paint_border_style(from.style);
  if (style == paint::BorderStyle::solid) {
    list.add(paint::FillRect{rect, color_of(from.color)});
    return;
  }
  const float width = drawn_side == 0 || drawn_side == 2 ? rect.height : rect.width;
  const paint::BorderSide line{width, style, color_of(from.color)};
  // A side is painted within its wedge of the box, which reaches only to the box's middle: the box goes
  // on as far again beyond the line, so the wedge holds all of it.
  paint::Rect box = rect;
  (drawn_side == 0 || drawn_side == 2 ? box.height : box.width) += width;
  if (drawn_side == 1) box.x -= width;
  if (drawn_side == 2) box.y -= width;
  paint::DrawBorder border{{box, {}}, {}, {}, {}, {}};
  (drawn_side == 0   ? border.top
   : drawn_side == 1 ? border.right
   : drawn_side == 2 ? border.bottom
                     : border.left) = line;
  list.add(border);
}

class DisplayListBuilder {
 public:
  DisplayListBuilder(LaidOutPage& page, paint::DisplayList& list)
      : page_(page),
        list_(list),
        origins_(whole_tree(page)),
        layering_(whole_tree(page)),
        clip_inside_(whole_tree(page)) {}

  void paint_canvas_background(const Viewport& viewport) {
    viewport_ = viewport;
    // The root's background, or the body's when the root has none (neither colour nor picture), covers
    // the whole canvas.
    const auto& root = page_.styled.node(page_.styled.root);
    style::Color background = root.style->background_color;
    const auto& layers = root.style->background_image.layers;
    const bool root_has_picture =
        std::any_of(layers.begin(), layers.end(), [](const css::Image& layer) { return !layer.is_none(); });
    if (background.is_transparent() && !root_has_picture) {
      for (auto child : root.children) {
        const auto& node = page_.styled.node(child);
        if (!node.is_text && !page_.styled.is_pseudo(child) && page_.styled.dom_node(child).tag == "body") {
          background = node.style->background_color;
          body_ = child;
          break;
        }
      }
    } else {
      root_background_painted_ = true;
    }
    if (!background.is_transparent()) {
      list_.items.push_back(
          paint::FillRect{{0, 0, static_cast<float>(viewport.width), static_cast<float>(viewport.height)},
                          color_of(background)});
    }
    canvas_background_from_ = root_background_painted_ ? page_.styled.root : body_;
  }

  // CSS 2 Appendix E from the root's stacking context down. Depth is bounded by the box tree's depth cap,
  // so recursion here is safe.
  void paint_root(const layout::Box& root) {
    place(root, {0, 0});
    paint_layer(root);
    set_clip(-1);
  }

 private:
  // A box in the positioned layer: its own stacking context, or painted as if it had one (positioned
  // boxes with z-index auto, inline-blocks and flex items) with its positioned descendants left to the
  // enclosing context.
  void paint_layer(const layout::Box& box) {
    if (page_.state.past_ellipsis(box)) return;
    const style::ComputedStyle* style = element_style(box);
    Layering layering = layering_of(box);
    if (!layering.stacking_context) {
      paint_contents(box);
      return;
    }
    if (style && style->opacity <= 0) return;
    // Group effects wrap the whole context: transform outermost, then clip-path, then opacity (with the
    // blend), then filter, so the element is filtered first, then clipped, then faded.
    set_clip(clip_of(box));
    EffectGroups effects;
    std::optional<paint::PushFilter> filter;
    if (style) {
      std::optional<paint::PushMask> mask;
      if (style->is_masked())
        mask = box_mask(*style, box_shapes(*style, box), value_context(*style), images());
      effects = push_effect_groups(list_, *style, box_shapes(*style, box), value_context(*style),
                                   parent_perspective(box, *style), std::move(mask));
      if (effects.hidden) return;
      filter = filter_group(*style, value_context(*style));
    }
    bool effect_group = effects.transform || effects.clip || effects.mask;
    if (effect_group) group_floors_.push_back(pushed_clips_.size());
    // A context is an isolated group: one that holds a box that blends gets a layer of its own
    // unless its filter gave it one.
    bool blends = style && style->mix_blend_mode != css::keyword::BlendMode::normal;
    bool group = style && (style->opacity < 1 || blends ||
                           (!filter && &box != page_.boxes.root.get() && blends_inside(box)));
    if (group) begin_group(paint::PushOpacity{style->opacity, paint_blend_mode(style->mix_blend_mode)});
    const bool filtered = filter.has_value();
    if (filter) begin_group(std::move(*filter));
    if (style) {
      add_backdrop(list_, *style, border_box_shape(*style, page_.state.get(box), origin_of(box)),
                   value_context(*style), int{effects.mask} + int{filtered} + int{group});
    }
    StackingLayers layers =
        collect_stacking_layers(box, [this](const layout::Box& b) { return layering_of(b); });
    paint_own_background(box);
    for (const auto* child : layers.negative) paint_layer(*child);
    paint_block_backgrounds(box);
    paint_foreground(box);
    for (const auto* child : layers.zero) paint_layer(*child);
    for (const auto* child : layers.positive) paint_layer(*child);
    paint_outlines(box);
    if (filtered) end_group(paint::PopFilter{});
    if (group) end_group(paint::PopOpacity{});
    if (effect_group) {
      close_clips_to(group_floors_.back());
      group_floors_.pop_back();
      pop_effect_groups(list_, effects);
    }
  }

  // The perspective of the element the box is drawn in, which a 3D transform is seen through.
  Perspective parent_perspective(const layout::Box& box, const style::ComputedStyle& style) {
    if (style.transform.functions.empty()) return {};
    for (const layout::Box* p = box.parent(); p; p = p->parent()) {
      const style::ComputedStyle* s = element_style(*p);
      if (!s) continue;
      return box_perspective(*s, border_box_shape(*s, page_.state.get(*p), origin_of(*p)).rect,
                             value_context(*s));
    }
    return {};
  }

  // Steps 2, 4 and 7 of a context: all a box painted atomically paints.
  void paint_contents(const layout::Box& box) {
    if (page_.state.past_ellipsis(box)) return;
    paint_own_background(box);
    paint_block_backgrounds(box);
    paint_foreground(box);
  }

  // Whether a box this context paints blends with what is beneath it (nested contexts keep theirs).
  bool blends_inside(const layout::Box& box) {
    for (const auto& child : box.children()) {
      if (child->is_text() || child->is_line_break()) continue;
      const style::ComputedStyle* style = element_style(*child);
      if (style && style->mix_blend_mode != css::keyword::BlendMode::normal) return true;
      if (!layering_of(*child).stacking_context && blends_inside(*child)) return true;
    }
    return false;
  }

  // Step 10: the outlines of the boxes this context paints, in tree order, over all it painted.
  void paint_outlines(const layout::Box& box) {
    if (page_.state.past_ellipsis(box)) return;
    const style::ComputedStyle* style = element_style(box);
    if (style && style->outline.style != style::BorderStyle::none &&
        style->visibility == style::Visibility::visible) {
      set_clip(clip_of(box));
      if (is_inline_box(box)) {
        paint_inline_outline(box, *style);
      } else {
        add_outline(list_, *style, border_box_shape(*style, page_.state.get(box), origin_of(box)));
      }
    }
    PaintingChildren(box).each([&](const layout::Box& child) {
      if (child.is_text() || child.is_line_break() || layering_of(child).stacking_context) return;
      paint_outlines(child);
    });
  }

  // An inline box's outline goes round its parts on the lines it spans: each part's own while none of
  // them meet, else one around them all.
  void paint_inline_outline(const layout::Box& box, const style::ComputedStyle& style) {
    const layout::Box* lines = box.parent();
    while (lines && !page_.state.fragments(*lines)) lines = lines->parent();
    const auto* parts = lines ? page_.state.inline_box_parts(*lines) : nullptr;
    if (!parts) return;
    const layout::Point origin = moved_by_relative(origin_of(*lines), box, *lines);
    std::vector<paint::Rect> rects;
    for (const auto& part : *parts) {
      if (part.box != &box) continue;
      // On whole pixels, as the reference snaps each part.
      rects.push_back(
          snapped(paint::RoundedRect{
                      {static_cast<float>(origin.x + part.rect.x), static_cast<float>(origin.y + part.rect.y),
                       static_cast<float>(part.rect.width), static_cast<float>(part.rect.height)},
                      {}})
              .rect);
    }
    if (rects.size() == 1) {
      // On one line it follows the box's corners, as a block's does.
      const paint::Rect& r = rects[0];
      auto corner = [&](const style::CornerRadius& c) {
        return paint::CornerRadius{std::max(0.f, c.horizontal.resolve(r.width)),
                                   std::max(0.f, c.vertical.resolve(r.height))};
      };
      add_outline(list_, style,
                  {r,
                   {corner(style.radius_top_left), corner(style.radius_top_right),
                    corner(style.radius_bottom_right), corner(style.radius_bottom_left)}});
      return;
    }
    const float out = style.outline_offset + style.outline.width;
    auto meet = [out](const paint::Rect& a, const paint::Rect& b) {
      return a.x - out <= b.x + b.width + out && b.x - out <= a.x + a.width + out &&
             a.y - out <= b.y + b.height + out && b.y - out <= a.y + a.height + out;
    };
    bool apart = true;
    for (std::size_t i = 0; i < rects.size() && apart; ++i) {
      for (std::size_t j = i + 1; j < rects.size() && apart; ++j) apart = !meet(rects[i], rects[j]);
    }
    if (apart) {
      for (const paint::Rect& r : rects) add_outline(list_, style, {r, {}});
    } else if (style.outline.width > 0 && style.outline.color.a > 0) {
      list_.add(paint::DrawUnionOutline{std::move(rects), style.outline_offset, style.outline.width,
                                        color_of(style.outline.color)});
    }
  }

  // Boxes painted in the positioned layer, or atomically within the inline content, not in their
  // parent's passes.
  bool painted_apart(const layout::Box& box) {
    if (box.is_text() || box.is_line_break()) return true;
    Layering l = layering_of(box);
    return l.stacking_context || l.positioned;
  }
  bool painted_atomically(const layout::Box& box) const {
    const layout::Box* parent = box.parent();
    return box.is_atomic_inline() || (parent && (parent->is_flex_container() || parent->is_grid_container()));
  }
  bool is_inline_box(const layout::Box& box) const {
    return box.kind() == layout::Box::Kind::Element && box.style().display == layout::Display::Inline &&
           !box.is_atomic_inline();
  }

  void paint_own_background(const layout::Box& box) {
    using Part = layout::Box::TablePart;
    const Part part = box.table_part();
    // CSS 2 §17.5.1: rows, row groups, columns and their groups paint their backgrounds behind each cell
    // they hold, under the cell's own, and never in the spacing between cells.
    if (part == Part::Row || part == Part::RowGroup || part == Part::Column || part == Part::ColumnGroup)
      return;
    const style::ComputedStyle* style = element_style(box);
    if (part == Part::Cell) {
      paint_cell_backgrounds(box, style);
      return;
    }
    if (!style || style->visibility != style::Visibility::visible || is_inline_box(box)) return;
    set_clip(clip_of(box));
    paint_background_and_border(box, *style, page_.state.get(box), origin_of(box));
  }

  // Step 4: backgrounds and borders of the in-flow block-level descendants, in tree order; a collapsing
  // table's borders over its cells' backgrounds.
  void paint_block_backgrounds(const layout::Box& box) {
    PaintingChildren(box).each([&](const layout::Box& child) {
      if (painted_apart(child) || painted_atomically(child) || is_inline_box(child)) return;
      paint_own_background(child);
      paint_block_backgrounds(child);
    });
    if (box.style().is_table() && box.style().table.border_collapse == layout::BorderCollapse::Collapse)
      paint_collapsed_borders(box);
  }

  const layout::Box* table_of(const layout::Box& cell) const {
    for (const layout::Box* b = cell.parent(); b; b = b->parent())
      if (b->style().is_table()) return b;
    return nullptr;
  }

  // The column boxes of a table that have a background to paint, and where they are.
  const std::vector<const layout::Box*>& painted_columns(const layout::Box& table) {
    auto [it, added] = painted_columns_.try_emplace(&table);
    if (!added) return it->second;
    for (const auto& child : table.children()) {
      auto consider = [&](const layout::Box& b) {
        const auto* s = element_style(b);
        if (s && (!s->background_color.is_transparent() || !s->background_image.layers.empty()))
          it->second.push_back(&b);
      };
      const auto part = child->table_part();
      if (part == layout::Box::TablePart::ColumnGroup) {
        consider(*child);
        for (const auto& col : child->children()) consider(*col);
      } else if (part == layout::Box::TablePart::Column) {
        consider(*child);
      }
    }
    return it->second;
  }

  // 17.6.1.1: a cell is empty when it holds nothing in flow but white space that collapses away.
  static bool is_empty_cell(const layout::Box& cell) {
    return std::all_of(cell.children().begin(), cell.children().end(), [](const auto& child) {
      if (child->is_out_of_flow()) return true;
      if (!child->is_text()) return false;
      const auto ws = child->style().white_space;
      if (ws == layout::WhiteSpace::Pre || ws == layout::WhiteSpace::PreWrap) return child->text().empty();
      return child->text().find_first_not_of(" \t\n\r\f") == std::string::npos;
    });
  }

  void paint_cell_backgrounds(const layout::Box& cell, const style::ComputedStyle* style) {
    const layout::Box* table = table_of(cell);
    if (!table) return;
    const bool collapse = table->style().table.border_collapse == layout::BorderCollapse::Collapse;
    // 17.6.1.1: empty-cells: hide leaves an empty cell's background and border out (separated borders).
    if (!collapse && cell.style().table.empty_cells == layout::EmptyCells::Hide && is_empty_cell(cell))
      return;
    const auto& used = page_.state.get(cell);
    const layout::Point origin = origin_of(cell);
    set_clip(clip_of(cell));
    const paint::RoundedRect rect{{origin.x.to_float(), origin.y.to_float(),
                                   used.border_box_width().to_float(), used.border_box_height().to_float()},
                                  {}};
    const ImageLookup images = this->images();
    // A column's, group's or row's background is placed in that part's own area (17.5.1) and shows
    // through each cell it spans, so a picture runs on across the cells instead of starting in each.
    auto paint_behind = [&](const layout::Box& part) {
      const auto* s = element_style(part);
      if (!s || s->visibility != style::Visibility::visible) return;
      if (&part == &cell) {
        add_background(list_, *s, {rect, rect, rect, rect.rect}, value_context(*s), true, images);
        return;
      }
      const layout::Point at = origin_of(part);
      const auto& pu = page_.state.get(part);
      const paint::RoundedRect area{{at.x.to_float(), at.y.to_float(), pu.border_box_width().to_float(),
                                     pu.border_box_height().to_float()},
                                    {}};
      list_.add(paint::PushClip{rect});
      add_background(list_, *s, {area, area, area, area.rect}, value_context(*s), true, images);
      list_.add(paint::PopClip{});
    };
    // Column groups, columns, row groups, rows: bottom to top.
    const float x = rect.rect.x + 0.5f;
    for (int pass = 0; pass < 2; ++pass) {
      for (const layout::Box* col : painted_columns(*table)) {
        const bool group = col->table_part() == layout::Box::TablePart::ColumnGroup;
        if (group != (pass == 0)) continue;
        const layout::Point at = origin_of(*col);
        const auto& cu = page_.state.get(*col);
        if (x >= at.x.to_float() && x < (at.x + cu.border_box_width()).to_float()) paint_behind(*col);
      }
    }
    if (const layout::Box* row = cell.parent()) {
      if (const layout::Box* group = row->parent(); group && group != table) paint_behind(*group);
      paint_behind(*row);
    }
    if (collapse) {
      paint_behind(cell);  // its border is drawn with the table's collapsed borders
      return;
    }
    if (!style || style->visibility != style::Visibility::visible) return;
    paint_background_and_border(cell, *style, used, origin);
  }

  // 17.6.2: each cell's resolved borders, centred on the grid lines between cells, in the style and
  // colour of the box whose border won.
  void paint_collapsed_borders(const layout::Box& table) {
    std::vector<const layout::Box*> pending{&table};
    while (!pending.empty()) {
      const layout::Box* box = pending.back();
      pending.pop_back();
      for (const auto& child : box->children()) {
        if (child->table_part() != layout::Box::TablePart::Cell) {
          if (child->table_part() != layout::Box::TablePart::None) pending.push_back(child.get());
          continue;
        }
        if (const auto* borders = page_.state.collapsed_borders(*child)) paint_cell_borders(*child, *borders);
      }
    }
  }

  void paint_cell_borders(const layout::Box& cell, const layout::Edges<layout::CollapsedBorder>& b) {
    const auto& used = page_.state.get(cell);
    const layout::Point origin = origin_of(cell);
    const float left = origin.x.to_float(), top = origin.y.to_float();
    const float right = left + used.border_box_width().to_float();
    const float bottom = top + used.border_box_height().to_float();
    auto outside = [](const layout::CollapsedBorder& side) {
      return layout::border_start_half(side.width).to_float();
    };
    auto draw = [&](const layout::CollapsedBorder& side, paint::Rect rect, int drawn_side) {
      if (!side.from || side.width <= 0) return;
      const auto* s = element_style(*side.from);
      if (!s) return;
      const style::BorderSide& from = side.side == 0   ? s->border_top
                                      : side.side == 1 ? s->border_right
                                      : side.side == 2 ? s->border_bottom
                                                       : s->border_left;
      add_border_line(list_, rect, from, drawn_side);
    };
    const float w_top = b.top.width.to_float(), w_bottom = b.bottom.width.to_float();
    const float w_left = b.left.width.to_float(), w_right = b.right.width.to_float();
    // Horizontal borders run across the corners; vertical ones between them.
    const float x0 = left - outside(b.left), x1 = right - outside(b.right) + w_right;
    draw(b.top, {x0, top - outside(b.top), x1 - x0, w_top}, 0);
    draw(b.bottom, {x0, bottom - outside(b.bottom), x1 - x0, w_bottom}, 2);
    const float y0 = top - outside(b.top) + w_top, y1 = bottom - outside(b.bottom);
    draw(b.left, {left - outside(b.left), y0, w_left, std::max(0.f, y1 - y0)}, 3);
    draw(b.right, {right - outside(b.right), y0, w_right, std::max(0.f, y1 - y0)}, 1);
  }

  // Step 7: inline boxes' backgrounds, then the lines of text, with atomic inlines painted whole.
  void paint_foreground(const layout::Box& box) {
    if (page_.state.fragments(box)) {
      paint_first_line_background(box);
      paint_inline_backgrounds(box, box, nullptr);
      set_clip(clip_inside(box));
      paint_text(box, origin_of(box), nullptr);
    } else if (is_inline_box(box) && painted_apart(box)) {
      // A positioned inline box, or one with a context of its own, paints its parts of the lines it sits
      // on in its own layer, the text in it too.
      const layout::Box* lines = box.parent();
      while (lines && !page_.state.fragments(*lines)) lines = lines->parent();
      if (lines) {
        paint_inline_box(box, *lines);
        paint_inline_backgrounds(box, *lines, &box);
        set_clip(clip_inside(*lines));
        paint_text(*lines, origin_of(*lines), &box);
      }
    }
    PaintingChildren(box).each([&](const layout::Box& child) {
      if (painted_apart(child)) return;
      if (painted_atomically(child)) {
        paint_contents(child);
      } else {
        paint_foreground(child);
      }
    });
  }

  // The ::first-line box's background, under the inline boxes on that line: its style is the one the
  // lines' block (an anonymous block's parent) gives its first line.
  void paint_first_line_background(const layout::Box& lines) {
    const auto* parts = page_.state.inline_box_parts(lines);
    if (!parts) return;
    for (const auto& part : *parts) {
      if (part.box == &lines || &part.box->shown() != &lines) continue;
      const layout::Box* block = &lines;
      while (block && block->node() < 0) block = block->parent();
      if (!block) return;
      const auto* style = page_.styled.node(static_cast<style::StyledId>(block->node())).first_line_style;
      if (!style) return;
      set_clip(clip_inside(lines));
      layout::UsedValues used;
      used.content_width = part.rect.width;
      used.content_height = part.rect.height;
      const layout::Point origin = origin_of(lines);
      paint_background_and_border(lines, *style, used, {origin.x + part.rect.x, origin.y + part.rect.y});
      return;
    }
  }

  // Inline boxes: their text is drawn with the lines they sit on, so their backgrounds go under it. Those
  // painted apart (and what they hold) wait for their own layer.
  void paint_inline_backgrounds(const layout::Box& box, const layout::Box& lines, const layout::Box* layer) {
    for (const auto& child_ptr : box.children()) {
      const layout::Box& child = *child_ptr;
      if (!is_inline_box(child) || painted_apart(child)) continue;
      paint_inline_box(child, lines);
      paint_inline_backgrounds(child, lines, layer);
    }
  }

  // CSS Fragmentation 3 box-decoration-break. Each line's part is drawn as a box of its own: sliced, the
  // start edge's border, padding and corners only on the first part and the end edge's on the last;
  // cloned, every part whole, the edges a line lacks added outside it.
  void paint_inline_box(const layout::Box& box, const layout::Box& lines) {
    const auto* style = element_style(box);
    const auto* parts = page_.state.inline_box_parts(lines);
    if (!style || style->visibility != style::Visibility::visible || !parts) return;
    set_clip(clip_of(box));
    const layout::Point origin = moved_by_relative(origin_of(lines), box, lines);
    for (const auto& part : *parts) {
      if (part.box != &box) continue;
      layout::UsedValues used = page_.state.get(box);
      layout::Rect rect = part.rect;
      std::optional<style::ComputedStyle> sliced;  // made only for a part that lacks an edge
      const style::ComputedStyle* drawn = style;
      if (style->box_decoration_break == style::BoxDecorationBreak::clone) {
        const layout::CSSPixels start = used.border.left + used.padding.left;
        if (!part.first) rect = {rect.x - start, rect.y, rect.width + start, rect.height};
        if (!part.last) rect.width += used.border.right + used.padding.right;
      } else if (!part.first || !part.last) {
        drawn = &sliced.emplace(*style);
        if (!part.first) {
          used.border.left = used.padding.left = 0;
          sliced->border_left.width = 0;
          sliced->radius_top_left = sliced->radius_bottom_left = {};
        }
        if (!part.last) {
          used.border.right = used.padding.right = 0;
          sliced->border_right.width = 0;
          sliced->radius_top_right = sliced->radius_bottom_right = {};
        }
      }
      used.content_width = std::max<layout::CSSPixels>(
          0, rect.width - used.border.left - used.border.right - used.padding.left - used.padding.right);
      used.content_height = std::max<layout::CSSPixels>(
          0, rect.height - used.border.top - used.border.bottom - used.padding.top - used.padding.bottom);
      paint_background_and_border(box, *drawn, used, {origin.x + rect.x, origin.y + rect.y});
    }
  }

  // `point` moved as position: relative moved `box` and the inline boxes around it inside `lines`: the
  // lines keep where layout put them before the move.
  layout::Point moved_by_relative(layout::Point point, const layout::Box& box,
                                  const layout::Box& lines) const {
    layout::UsedValues moved;
    moved.offset = point;
    const layout::CSSPixels width = page_.state.get(lines).content_width;
    for (const layout::Box* b = &box; b && b != &lines; b = b->parent()) {
      layout::apply_relative_offset(*b, moved, width, std::nullopt);
    }
    return moved.offset;
  }

  // The innermost inline box around a text that paints in a layer of its own, or none.
  const layout::Box* layer_of_text(const layout::Box& text, const layout::Box& lines) {
    for (const layout::Box* b = text.parent(); b && b != &lines; b = b->parent()) {
      if (is_inline_box(b->shown()) && painted_apart(b->shown())) return &b->shown();
    }
    return nullptr;
  }

  Layering layering_of(const layout::Box& box) {
    if (const auto* known = layering_.find(box)) return *known;
    Layering l;
    if (const auto* style = element_style(box)) l = layering_for(box, *style, &box == page_.boxes.root.get());
    layering_[box] = l;
    return l;
  }

  // Canvas origins of every box's border box.
  void place(const layout::Box& box, layout::Point parent_origin) {
    const auto& used = page_.state.get(box);
    layout::Point origin{parent_origin.x + used.offset.x, parent_origin.y + used.offset.y};
    origins_[box] = origin;
    for (const auto& child : box.children()) place(*child, origin);
  }
  layout::Point origin_of(const layout::Box& box) const {
    const auto* origin = origins_.find(box);
    return origin ? *origin : layout::Point{};
  }

  // Overflow clips: a chain of padding-box shapes per box, shared through the containing-block chain.
  struct ClipNode {
    int parent;
    paint::RoundedRect shape;
  };
  // The clips that apply to `box` itself.
  int clip_of(const layout::Box& box) {
    const layout::Box* up = containing_block_ancestor(box);
    return up ? clip_inside(*up) : -1;
  }
  // The clips that apply to what is inside `box`: its own, when it clips, over those of its chain.
  int clip_inside(const layout::Box& box) {
    if (const auto* known = clip_inside_.find(box)) return *known;
    int node = clip_of(box);
    const style::ComputedStyle* style = element_style(box);
    if (style && style->clips_overflow()) {
      paint::RoundedRect shape = padding_box_shape(*style, page_.state.get(box), origin_of(box));
      const bool x_clips = style->overflow_x != style::Overflow::visible;
      const bool y_clips = style->overflow_y != style::Overflow::visible;
      if (!x_clips || !y_clips) {
        // overflow: clip on one axis only: the other reaches as far as anything is drawn, and the corners
        // aren't rounded, as browsers clip it.
        constexpr float kFar = 1e6f;
        shape.radii = {};
        if (!x_clips) shape.rect.x -= kFar, shape.rect.width += 2 * kFar;
        if (!y_clips) shape.rect.y -= kFar, shape.rect.height += 2 * kFar;
      }
      clips_.push_back({node, shape});
      node = static_cast<int>(clips_.size()) - 1;
    }
    clip_inside_[box] = node;
    return node;
  }

  // Brings the pushed clips to the chain ending at `node`; clips pushed outside the open group stay.
  void set_clip(int node) {
    std::vector<int> wanted;
    for (int n = node; n >= 0; n = clips_[n].parent) wanted.push_back(n);
    std::reverse(wanted.begin(), wanted.end());
    std::size_t floor = group_floors_.empty() ? 0 : group_floors_.back();
    std::size_t keep = 0;
    while (keep < pushed_clips_.size() && keep < wanted.size() && pushed_clips_[keep] == wanted[keep]) ++keep;
    keep = std::max(keep, floor);
    while (pushed_clips_.size() > keep) {
      list_.add(paint::PopClip{});
      pushed_clips_.pop_back();
    }
    for (std::size_t i = std::min(keep, wanted.size()); i < wanted.size(); ++i) {
      list_.add(paint::PushClip{clips_[wanted[i]].shape});
      pushed_clips_.push_back(wanted[i]);
    }
  }
  template <class Push>
  void begin_group(Push push) {
    list_.add(std::move(push));
    group_floors_.push_back(pushed_clips_.size());
  }
  template <class Pop>
  void end_group(Pop pop) {
    close_clips_to(group_floors_.back());
    group_floors_.pop_back();
    list_.add(std::move(pop));
  }
  void close_clips_to(std::size_t floor) {
    while (pushed_clips_.size() > floor) {
      list_.add(paint::PopClip{});
      pushed_clips_.pop_back();
    }
  }

  // The border, padding and content boxes.
  BoxShapes box_shapes(const style::ComputedStyle& s, const layout::UsedValues& used,
                       layout::Point origin) const {
    BoxShapes shapes{border_box_shape(s, used, origin), padding_box_shape(s, used, origin), {}, {}};
    const paint::Rect& border = shapes.border_box.rect;
    shapes.margin_box = {border.x - used.margin.left.to_float(), border.y - used.margin.top.to_float(),
                         border.width + (used.margin.left + used.margin.right).to_float(),
                         border.height + (used.margin.top + used.margin.bottom).to_float()};
    shapes.content_box =
        inset_shape(shapes.padding_box, used.padding.top.to_float(), used.padding.right.to_float(),
                    used.padding.bottom.to_float(), used.padding.left.to_float());
    return shapes;
  }
  BoxShapes box_shapes(const style::ComputedStyle& s, const layout::Box& box) const {
    return box_shapes(s, page_.state.get(box), origin_of(box));
  }

  // The pictures url() names: the page's resources and data: URLs.
  ImageLookup images() const {
    return [this](const std::string& url) { return find_image(url, page_.resources); };
  }

  // The padding box: the border box shrunk by the border, radii reduced alike.
  paint::RoundedRect padding_box_shape(const style::ComputedStyle& style, const layout::UsedValues& used,
                                       layout::Point origin) const {
    return inset_shape(border_box_shape(style, used, origin), static_cast<float>(used.border.top),
                       static_cast<float>(used.border.right), static_cast<float>(used.border.bottom),
                       static_cast<float>(used.border.left));
  }

  style::ValueContext value_context(const style::ComputedStyle& s) const {
    return page::value_context(s, page_.styled.node(page_.styled.root).style->font_size, viewport_);
  }

  const style::ComputedStyle* element_style(const layout::Box& box) const {
    if (box.node() < 0 || box.is_text()) return nullptr;
    return page_.styled.node(static_cast<style::StyledId>(box.node())).style;
  }

  // Text that its block's first line restyles takes its element's style there.
  const style::ComputedStyle* text_style(const layout::Box& text_box) const {
    const bool on_first_line = &text_box.shown() != &text_box;
    for (const layout::Box* b = text_box.parent(); b; b = b->parent()) {
      if (const auto* s = element_style(*b)) {
        const auto* first_line = page_.styled.node(static_cast<style::StyledId>(b->node())).first_line_style;
        return on_first_line && first_line ? first_line : s;
      }
    }
    return nullptr;
  }

  paint::RoundedRect border_box_shape(const style::ComputedStyle& s, const layout::UsedValues& used,
                                      layout::Point origin) const {
    float w = static_cast<float>(used.border_box_width());
    float h = static_cast<float>(used.border_box_height());
    auto corner = [&](const style::CornerRadius& r) {
      return paint::CornerRadius{std::max(0.f, r.horizontal.resolve(w)),
                                 std::max(0.f, r.vertical.resolve(h))};
    };
    return {{static_cast<float>(origin.x), static_cast<float>(origin.y), w, h},
            {corner(s.radius_top_left), corner(s.radius_top_right), corner(s.radius_bottom_right),
             corner(s.radius_bottom_left)}};
  }

  void paint_background_and_border(const layout::Box& box, const style::ComputedStyle& s,
                                   const layout::UsedValues& used, layout::Point origin) {
    // A table with captions paints around its grid; a collapsing one leaves its border to its cells.
    const bool table = box.style().is_table();
    if (const layout::Rect* grid = table ? page_.state.table_grid_rect(box) : nullptr) {
      layout::UsedValues around = used;
      around.content_height = grid->height - around.padding.top - around.padding.bottom - around.border.top -
                              around.border.bottom;
      around.first_baseline.reset();
      paint_box_decorations(box, s, around, {origin.x + grid->x, origin.y + grid->y}, true);
      return;
    }
    const bool own_border = !table || box.style().table.border_collapse != layout::BorderCollapse::Collapse;
    if (const auto* pieces = page_.state.column_pieces(box)) {
      // Cut between columns: the whole box in each column, showing only that column's piece of it.
      constexpr float kWide = 1e5f;
      for (const layout::ColumnPiece& piece : *pieces) {
        const float top = (origin.y + piece.top).to_float();
        list_.add(paint::PushClip{{{(origin.x + piece.shift.x).to_float() - kWide, top,
                                    used.border_box_width().to_float() + 2 * kWide, piece.height.to_float()},
                                   {}}});
        paint_box_decorations(box, s, used, {origin.x + piece.shift.x, origin.y + piece.shift.y}, own_border);
        list_.add(paint::PopClip{});
      }
      return;
    }
    paint_box_decorations(box, s, used, origin, own_border);
  }

  void paint_box_decorations(const layout::Box& box, const style::ComputedStyle& s,
                             const layout::UsedValues& used, layout::Point origin, bool own_border) {
    const BoxShapes shapes = box_shapes(s, used, origin);
    const paint::RoundedRect& shape = shapes.border_box;
    bool background_on_canvas = static_cast<style::StyledId>(box.node()) == canvas_background_from_;
    const ImageLookup images = this->images();
    if (clips_to_text(s)) {
      // background-clip: text: the background shows only through the glyphs of the box's text.
      auto content = std::make_shared<paint::DisplayList>();
      add_background(*content, s, shapes, value_context(s), !background_on_canvas, images);
      if (!content->items.empty()) list_.add(paint::FillThroughGlyphs{text_mask(box), std::move(content)});
    } else {
      add_background(list_, s, shapes, value_context(s), !background_on_canvas, images);
    }
    auto side = [](const style::BorderSide& b) {
      return paint::BorderSide{b.width, paint_border_style(b.style), color_of(b.color)};
    };
    if (own_border && (s.border_top.width > 0 || s.border_right.width > 0 || s.border_bottom.width > 0 ||
                       s.border_left.width > 0)) {
      list_.items.push_back(paint::DrawBorder{shape, side(s.border_top), side(s.border_right),
                                              side(s.border_bottom), side(s.border_left)});
    }
    paint_column_rules(box, s, origin);
    if (box.is_replaced()) paint_replaced_content(box, s, shapes.content_box);
  }

  // CSS Multi-column 1 §4.2: a rule down the middle of each gap between two columns with content, as tall
  // as their row, drawn as a border's left side.
  void paint_column_rules(const layout::Box& box, const style::ComputedStyle& s, layout::Point origin) {
    const style::BorderSide& rule = s.column_rule;
    if (rule.style == style::BorderStyle::none || rule.style == style::BorderStyle::hidden ||
        !(rule.width > 0))
      return;
    const auto* rows = page_.state.column_rows(box);
    if (!rows) return;
    for (const layout::ColumnRow& row : *rows) {
      const layout::CSSPixels gap = (row.step < 0 ? -row.step : row.step) - row.column_width;
      for (int k = 0; k + 1 < row.count; ++k) {
        layout::CSSPixels start = row.x + row.step * k;
        layout::CSSPixels gap_left = row.step < 0 ? start - gap : start + row.column_width;
        const float middle = (origin.x + gap_left + gap / 2).to_float();
        add_border_line(
            list_,
            {middle - rule.width / 2, (origin.y + row.y).to_float(), rule.width, row.height.to_float()}, rule,
            3);
      }
    }
  }

  // The picture inside the content box, placed by object-fit and clipped to the box where it spills; a
  // rounded box clips its picture to its corners, as browsers do.
  void paint_replaced_content(const layout::Box& box, const style::ComputedStyle& s,
                              const paint::RoundedRect& content_box) {
    auto it = page_.boxes.images.find(box.node());
    if (it == page_.boxes.images.end()) return;
    const paint::Image& image = *it->second;
    const paint::Rect& content = content_box.rect;
    if (content.width <= 0 || content.height <= 0) return;
    paint::Rect target = place_picture(image, content, s, value_context(s));
    // A bitmap filling its box is drawn on whole pixels, as backgrounds are: a box 3.78 px wide shows
    // 4 whole columns, not 3 and a faint one.
    const paint::CornerRadii& r = content_box.radii;
    bool rounded = r.top_left.x > 0 || r.top_right.x > 0 || r.bottom_right.x > 0 || r.bottom_left.x > 0;
    if (image.kind == paint::Image::Kind::bitmap && s.object_fit == style::ObjectFit::fill && !rounded) {
      list_.add(paint::DrawImage{snapped(paint::RoundedRect{target, {}}).rect, it->second});
      return;
    }
    bool spills = target.x < content.x || target.y < content.y ||
                  target.x + target.width > content.x + content.width ||
                  target.y + target.height > content.y + content.height;
    bool clip = rounded || spills;
    if (clip) list_.add(paint::PushClip{rounded ? content_box : paint::RoundedRect{content, {}}});
    list_.add(paint::DrawImage{target, it->second});
    if (clip) list_.add(paint::PopClip{});
  }

  // The lines' text, but for that of inline boxes painted apart; or, given `layer`, only that box's.
  void paint_text(const layout::Box& container, layout::Point lines_origin, const layout::Box* layer) {
    const auto* fragments = page_.state.fragments(container);
    if (!fragments) return;
    for (const auto& f : *fragments) {
      if (f.text.empty() || layer_of_text(*f.box, container) != layer) continue;
      const layout::Point origin = moved_by_relative(lines_origin, *f.box->parent(), container);
      const auto* s = text_style(*f.box);
      if (!s || s->visibility != style::Visibility::visible) continue;
      // -webkit-text-fill-color, when set, fills the glyphs instead of color.
      const style::Color fill = s->text_fill_color_set ? s->text_fill_color : s->color;
      const bool stroked = s->text_stroke_width > 0;
      if (fill.is_transparent() && !stroked && s->applied_decorations.empty()) continue;
      if (f.box->parent() && f.box->parent()->style().marker_symbol != layout::MarkerSymbol::None) {
        paint_marker_symbol(*f.box->parent(), f, origin, color_of(s->color));
        continue;
      }
      float base_x = static_cast<float>(origin.x + f.rect.x);
      float baseline = static_cast<float>(origin.y + f.rect.y + f.baseline);
      std::vector<paint::GlyphRun> runs = glyph_runs(*page_.measurer, f, origin, color_of(fill));
      // Shadows go beneath all of the fragment's glyphs, and underlines and overlines beneath the
      // glyphs themselves; lines through over them.
      for (const auto& r : runs) add_text_shadows(list_, *s, r, value_context(*s));
      const DecoratedText decorated{
          *s, f.box->style().font, base_x, static_cast<float>(f.rect.width), baseline, runs};
      add_text_decorations(list_, *page_.measurer, decorated, DecorationLayer::beneath_text);
      if (stroked) {
        const style::Color stroke = s->text_stroke_color_set ? s->text_stroke_color : s->color;
        for (const auto& r : runs) {
          list_.add(r);
          paint::GlyphRun outline = r;
          outline.color = color_of(stroke);
          list_.add(paint::StrokeGlyphs{std::move(outline), s->text_stroke_width});
        }
      } else {
        // (Lines through skip no ink, so the runs can be given away first.)
        for (auto& r : runs) list_.add(std::move(r));
      }
      add_text_decorations(list_, *page_.measurer, decorated, DecorationLayer::over_text);
    }
  }

  static bool clips_to_text(const style::ComputedStyle& s) {
    return std::any_of(s.background_clip.boxes.begin(), s.background_clip.boxes.end(),
                       [](auto box) { return box == css::keyword::BackgroundBox::text; });
  }

  // The glyphs of all the text inside `box`, for a background clipped to them: the lines of the block
  // containers in it, or for an inline box, its share of its block's lines.
  std::vector<paint::GlyphRun> text_mask(const layout::Box& box) {
    std::vector<paint::GlyphRun> mask;
    auto inside = [&box](const layout::Box* b) {
      for (; b; b = b->parent()) {
        if (b == &box) return true;
      }
      return false;
    };
    auto take = [&](const layout::Box& container, bool all) {
      const auto* fragments = page_.state.fragments(container);
      if (!fragments) return;
      for (const auto& f : *fragments) {
        if (f.text.empty() || (!all && !inside(f.box))) continue;
        for (auto& r : glyph_runs(*page_.measurer, f, origin_of(container), paint::Color{255, 255, 255, 255}))
          mask.push_back(std::move(r));
      }
    };
    const layout::Box* container = &box;
    while (container && !page_.state.fragments(*container)) container = container->parent();
    if (container && container != &box) take(*container, false);
    std::vector<const layout::Box*> stack{&box};
    while (!stack.empty()) {
      const layout::Box* b = stack.back();
      stack.pop_back();
      if (b != container || b == &box) take(*b, true);
      for (const auto& child : b->children()) stack.push_back(child.get());
    }
    return mask;
  }

  // A bullet, circle or square marker is a shape, not its glyph: a square of two thirds of the
  // ascent, halved, 1 px into the marker's text and lowered by half the rest of the ascent, on whole
  // pixels, as the reference engine draws it. A circle is a 1 px line centred on that square's edge.
  void paint_marker_symbol(const layout::Box& marker, const layout::TextFragment& f, layout::Point origin,
                           paint::Color color) {
    const auto ascent =
        static_cast<float>(std::floor(page_.measurer->metrics(marker.style().font).ascent + 0.5));
    const int a = static_cast<int>(ascent);
    const auto size = static_cast<float>((a * 2 / 3 + 1) / 2);
    const float x = std::round(static_cast<float>(origin.x + f.rect.x) + 1);
    const float top = static_cast<float>(origin.y + f.rect.y + f.baseline) - ascent;
    const float y = std::round(top + static_cast<float>(3 * (a - a * 2 / 3) / 2));
    const paint::Rect rect{x, y, size, size};
    const paint::CornerRadius round{size / 2, size / 2};
    switch (marker.style().marker_symbol) {
      case layout::MarkerSymbol::Disc:
        list_.add(paint::FillRoundedRect{{rect, {round, round, round, round}}, color});
        break;
      case layout::MarkerSymbol::Circle: {
        const paint::Rect outer{x - 0.5f, y - 0.5f, size + 1, size + 1};
        const paint::CornerRadius r{outer.width / 2, outer.height / 2};
        const paint::BorderSide side{1, paint::BorderStyle::solid, color};
        list_.add(paint::DrawBorder{{outer, {r, r, r, r}}, side, side, side, side});
        break;
      }
      case layout::MarkerSymbol::Square:
        list_.add(paint::FillRect{rect, color});
        break;
      case layout::MarkerSymbol::None:
        break;
    }
  }

  LaidOutPage& page_;
  paint::DisplayList& list_;
  Viewport viewport_;
  style::StyledId body_ = style::kNoStyled;
  style::StyledId canvas_background_from_ = style::kNoStyled;
  bool root_background_painted_ = false;
  // The per-box tables below hold every box of the tree by its number.
  static layout::BoxRange whole_tree(const LaidOutPage& page) {
    return page.boxes.root ? layout::BoxRange::subtree_of(*page.boxes.root) : layout::BoxRange{};
  }
  layout::BoxSlots<layout::Point> origins_;
  layout::BoxSlots<Layering> layering_;
  layout::BoxSlots<int> clip_inside_;
  std::unordered_map<const layout::Box*, std::vector<const layout::Box*>> painted_columns_;
  std::vector<ClipNode> clips_;
  std::vector<int> pushed_clips_;
  std::vector<std::size_t> group_floors_;  // pushed_clips_ size when each open group began
};

}  // namespace

paint::DisplayList build_display_list(LaidOutPage& page, const Viewport& viewport) {
  paint::DisplayList list;
  if (!page.boxes.root) return list;
  DisplayListBuilder builder(page, list);
  builder.paint_canvas_background(viewport);
  builder.paint_root(*page.boxes.root);
  return list;
}

}  // namespace htmldraw::page
