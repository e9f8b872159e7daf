// From the laid-out box tree to drawing records, in CSS painting order (CSS 2 Appendix E, simplified):
// each box paints its background and border, then its lines of text, then its children; positioned
// children come after the others, by z-index.
#include <algorithm>

#include "htmldraw/page/box_effects.h"
#include "htmldraw/page/pipeline.h"

namespace htmldraw::page {

namespace {

paint::Color color_of(const style::Color& c) { return {c.r, c.g, c.b, c.a}; }

paint::BorderStyle border_style_of(style::BorderStyle s) {
  switch (s) {
    case style::BorderStyle::none:
    case style::BorderStyle::hidden:
      return paint::BorderStyle::none;
    case style::BorderStyle::dashed:
      return paint::BorderStyle::dashed;
    case style::BorderStyle::dotted:
      return paint::BorderStyle::dotted;
    default:
      return paint::BorderStyle::solid;  // double, groove and the like are drawn solid
  }
}

class DisplayListBuilder {
 public:
  DisplayListBuilder(LaidOutPage& page, paint::DisplayList& list) : page_(page), list_(list) {}

  void paint_canvas_background(const Viewport& viewport) {
    viewport_ = viewport;
    // The root's background, or the body's when the root has none, covers the whole canvas.
    const auto& root = page_.styled.node(page_.styled.root);
    style::Color background = root.style->background_color;
    if (background.is_transparent()) {
      for (auto child : root.children) {
        const auto& node = page_.styled.node(child);
        if (!node.is_text && page_.styled.dom_node(child).tag == "body") {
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

  // Depth is bounded by the box tree's depth cap, so recursion here is safe.
  void paint_box(const layout::Box& box, layout::Point parent_origin) {
    const auto& used = page_.state.get(box);
    layout::Point origin{parent_origin.x + used.offset.x, parent_origin.y + used.offset.y};
    const style::ComputedStyle* style = element_style(box);
    bool pushed_opacity = false;
    bool pushed_clip = false;
    EffectGroups effects;
    if (style) {
      if (style->opacity <= 0) return;
      effects = push_effect_groups(list_, *style, border_box_shape(*style, used, origin).rect,
                                   value_context(*style));
      if (style->opacity < 1) {
        list_.items.push_back(paint::PushOpacity{style->opacity});
        pushed_opacity = true;
      }
      if (style->visibility == style::Visibility::visible)
        paint_background_and_border(box, *style, used, origin);
      if (style->clips_overflow()) {
        paint::RoundedRect clip = border_box_shape(*style, used, origin);
        // Clip to the padding box: the border box shrunk by the border, radii reduced alike.
        clip.rect.x += used.border.left;
        clip.rect.y += used.border.top;
        clip.rect.width = std::max<float>(0, clip.rect.width - used.border.left - used.border.right);
        clip.rect.height = std::max<float>(0, clip.rect.height - used.border.top - used.border.bottom);
        auto shrink = [](paint::CornerRadius& r, double dx, double dy) {
          r.x = std::max<float>(0, r.x - dx);
          r.y = std::max<float>(0, r.y - dy);
        };
        shrink(clip.radii.top_left, used.border.left, used.border.top);
        shrink(clip.radii.top_right, used.border.right, used.border.top);
        shrink(clip.radii.bottom_right, used.border.right, used.border.bottom);
        shrink(clip.radii.bottom_left, used.border.left, used.border.bottom);
        list_.items.push_back(paint::PushClip{clip});
        pushed_clip = true;
      }
    }
    paint_text(box, origin);

    std::vector<const layout::Box*> in_flow, positioned;
    for (const auto& child : box.children()) {
      if (child->is_text()) continue;
      bool layered = child->style().position != layout::Position::Static ||
                     (element_style(*child) && creates_effect_stacking_context(*element_style(*child)));
      (layered ? positioned : in_flow).push_back(child.get());
    }
    std::stable_sort(positioned.begin(), positioned.end(),
                     [&](const layout::Box* a, const layout::Box* b) { return z_index(*a) < z_index(*b); });
    auto it = positioned.begin();
    for (; it != positioned.end() && z_index(**it) < 0; ++it) paint_box(**it, origin);
    for (const auto* child : in_flow) paint_box(*child, origin);
    for (; it != positioned.end(); ++it) paint_box(**it, origin);

    if (pushed_clip) list_.items.push_back(paint::PopClip{});
    if (pushed_opacity) list_.items.push_back(paint::PopOpacity{});
    pop_effect_groups(list_, effects);
  }

 private:
  style::ValueContext value_context(const style::ComputedStyle& s) const {
    return page::value_context(s, page_.styled.node(page_.styled.root).style->font_size, viewport_);
  }

  const style::ComputedStyle* element_style(const layout::Box& box) const {
    if (box.node() < 0 || box.is_text()) return nullptr;
    return page_.styled.node(static_cast<style::StyledId>(box.node())).style;
  }

  const style::ComputedStyle* text_style(const layout::Box& text_box) const {
    for (const layout::Box* b = text_box.parent(); b; b = b->parent()) {
      if (const auto* s = element_style(*b)) return s;
    }
    return nullptr;
  }

  int z_index(const layout::Box& box) const {
    const auto* s = element_style(box);
    return s && !s->z_index_auto ? s->z_index : 0;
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
    paint::RoundedRect shape = border_box_shape(s, used, origin);
    bool background_on_canvas = static_cast<style::StyledId>(box.node()) == canvas_background_from_;
    BoxShapes shapes{shape, {}, {}};
    shapes.padding_box =
        inset_shape(shape, used.border.top, used.border.right, used.border.bottom, used.border.left);
    shapes.content_box = inset_shape(shapes.padding_box, used.padding.top, used.padding.right,
                                     used.padding.bottom, used.padding.left);
    add_background(list_, s, shapes, value_context(s), !background_on_canvas);
    auto side = [](const style::BorderSide& b) {
      return paint::BorderSide{b.width, border_style_of(b.style), color_of(b.color)};
    };
    if (s.border_top.width > 0 || s.border_right.width > 0 || s.border_bottom.width > 0 ||
        s.border_left.width > 0) {
      list_.items.push_back(paint::DrawBorder{shape, side(s.border_top), side(s.border_right),
                                              side(s.border_bottom), side(s.border_left)});
    }
  }

  void paint_text(const layout::Box& container, layout::Point origin) {
    const auto* fragments = page_.state.fragments(container);
    if (!fragments) return;
    for (const auto& f : *fragments) {
      if (f.text.empty()) continue;
      const auto* s = text_style(*f.box);
      if (!s || s->visibility != style::Visibility::visible || s->color.is_transparent()) continue;
      auto run = page_.measurer->shape(f.text, f.box->style().font);
      float base_x = static_cast<float>(origin.x + f.rect.x);
      float baseline = static_cast<float>(origin.y + f.rect.y + f.baseline);
      std::vector<paint::GlyphRun> runs;
      paint::GlyphRun current;
      for (const auto& g : run.glyphs) {
        if (current.face != g.face && !current.glyphs.empty()) {
          runs.push_back(std::move(current));
          current = {};
        }
        current.face = g.face;
        current.size_px = static_cast<float>(f.box->style().font.size);
        current.color = color_of(s->color);
        current.glyphs.push_back({g.id, base_x + g.x, baseline + g.y});
      }
      if (!current.glyphs.empty()) runs.push_back(std::move(current));
      // Shadows go beneath all of the fragment's glyphs.
      for (const auto& r : runs) add_text_shadows(list_, *s, r, value_context(*s));
      for (auto& r : runs) list_.add(std::move(r));
    }
  }

  LaidOutPage& page_;
  paint::DisplayList& list_;
  Viewport viewport_;
  style::StyledId body_ = style::kNoStyled;
  style::StyledId canvas_background_from_ = style::kNoStyled;
  bool root_background_painted_ = false;
};

}  // namespace

paint::DisplayList build_display_list(LaidOutPage& page, const Viewport& viewport) {
  paint::DisplayList list;
  if (!page.boxes.root) return list;
  DisplayListBuilder builder(page, list);
  builder.paint_canvas_background(viewport);
  builder.paint_box(*page.boxes.root, {0, 0});
  return list;
}

}  // namespace htmldraw::page
