// How far the records inside a group can draw, so that the group's layer covers only that much of
// the canvas instead of all of it.
#include <algorithm>
#include <cmath>

#include "htmldraw/paint/blur.h"
#include "htmldraw/paint/decoration.h"
#include "htmldraw/paint/effects.h"
#include "htmldraw/paint/shapes.h"

namespace htmldraw::paint::internal {
namespace {

struct Bounds {
  float x0 = max_length, y0 = max_length, x1 = -max_length, y1 = -max_length;
  void add(float left, float top, float right, float bottom) {
    x0 = std::min(x0, left), y0 = std::min(y0, top), x1 = std::max(x1, right), y1 = std::max(y1, bottom);
  }
  void add(const Rect& r, float grow = 0) {
    add(r.x - grow, r.y - grow, r.x + r.width + grow, r.y + r.height + grow);
  }
};

void add_glyphs(Bounds& b, const GlyphRun& run, float grow) {
  float size = std::clamp(run.size_px, 0.0f, max_length);
  for (const GlyphPosition& g : run.glyphs) {
    b.add(g.x - size - grow, g.y - 1.5f * size - grow, g.x + 2 * size + grow, g.y + size + grow);
  }
}

}  // namespace

int pushed_kind(const DisplayItem& item) {
  if (std::holds_alternative<PushClip>(item) || std::holds_alternative<PushClipPolygon>(item)) return 0;
  if (std::holds_alternative<PushOpacity>(item)) return 1;
  if (std::holds_alternative<PushTransform>(item)) return 2;
  if (std::holds_alternative<PushFilter>(item)) return 3;
  if (std::holds_alternative<PushMask>(item)) return 4;
  return -1;
}

int popped_kind(const DisplayItem& item) {
  if (std::holds_alternative<PopClip>(item)) return 0;
  if (std::holds_alternative<PopOpacity>(item)) return 1;
  if (std::holds_alternative<PopTransform>(item)) return 2;
  if (std::holds_alternative<PopFilter>(item)) return 3;
  if (std::holds_alternative<PopMask>(item)) return 4;
  return -1;
}

std::optional<Rect> record_bounds(const DisplayItem& item, float grow) {
  Bounds b;
  if (const auto* r = std::get_if<FillRect>(&item)) {
    b.add(r->rect, grow);
  } else if (const auto* rr = std::get_if<FillRoundedRect>(&item)) {
    b.add(rr->shape.rect, grow);
  } else if (const auto* border = std::get_if<DrawBorder>(&item)) {
    b.add(border->outer.rect, grow);
  } else if (const auto* run = std::get_if<GlyphRun>(&item)) {
    add_glyphs(b, *run, grow);
  } else if (const auto* image = std::get_if<DrawImage>(&item)) {
    b.add(image->rect, grow);
  } else if (const auto* gradient = std::get_if<FillGradient>(&item)) {
    b.add(gradient->area, grow);
  } else if (const auto* shadow = std::get_if<DrawBoxShadow>(&item)) {
    if (shadow->inset) {
      b.add(shadow->padding_box.rect, grow);
    } else {
      float reach = std::abs(shadow->spread) + static_cast<float>(blur_reach(shadow->blur / 2)) + 1;
      Rect r = shadow->border_box.rect;
      b.add(r, grow);
      b.add({r.x + shadow->offset_x, r.y + shadow->offset_y, r.width, r.height}, grow + reach);
    }
  } else if (const auto* blurred = std::get_if<DrawBlurredGlyphs>(&item)) {
    add_glyphs(b, blurred->run, grow + static_cast<float>(blur_reach(blurred->blur / 2)));
  } else if (const auto* line = std::get_if<DrawDecoration>(&item)) {
    b.add(decoration_bounds(*line), grow + 1);
  } else if (const auto* stroked = std::get_if<StrokeGlyphs>(&item)) {
    add_glyphs(b, stroked->run, grow + std::clamp(stroked->stroke_width, 0.0f, max_length));
  } else if (const auto* through = std::get_if<FillThroughGlyphs>(&item)) {
    for (const GlyphRun& run : through->mask) add_glyphs(b, run, grow);
  } else if (const auto* backdrop = std::get_if<DrawBackdrop>(&item)) {
    b.add(backdrop->shape.rect, grow);
  } else if (const auto* outline = std::get_if<DrawUnionOutline>(&item)) {
    const float out = std::clamp(std::abs(outline->offset) + std::abs(outline->width), 0.0f, max_length);
    for (const Rect& r : outline->rects) b.add(r, grow + out + 1);
  } else {
    return std::nullopt;
  }
  if (!(b.x1 > b.x0 && b.y1 > b.y0)) return Rect{};
  return Rect{b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0};
}

float filter_reach(const std::vector<FilterOp>& ops) {
  float reach = 0;
  for (const FilterOp& op : ops) {
    if (op.kind == FilterOp::Kind::blur) reach += static_cast<float>(blur_reach(op.amount));
    if (op.kind == FilterOp::Kind::drop_shadow) {
      reach +=
          std::max(std::abs(op.offset_x), std::abs(op.offset_y)) + static_cast<float>(blur_reach(op.amount));
    }
  }
  return std::isfinite(reach) ? std::min(reach, max_length) : max_length;
}

std::optional<Rect> group_bounds(std::span<const DisplayItem> items, std::size_t push) {
  Bounds b;
  float grow = 0;         // what nested filters can add
  std::vector<int> open;  // as the rasteriser matches them: a pop that doesn't close the innermost is ignored
  for (std::size_t i = push; i < items.size(); ++i) {
    const DisplayItem& item = items[i];
    if (int kind = pushed_kind(item); kind >= 0) {
      if (kind == 2 && i != push) return std::nullopt;
      if (const auto* f = std::get_if<PushFilter>(&item); f && i != push) grow += filter_reach(f->ops);
      open.push_back(kind);
      continue;
    }
    if (int kind = popped_kind(item); kind >= 0) {
      if (!open.empty() && open.back() == kind) open.pop_back();
      if (open.empty()) break;
      continue;
    }
    auto bounds = record_bounds(item, grow);
    if (!bounds) return std::nullopt;
    if (bounds->width > 0 && bounds->height > 0) b.add(*bounds);
  }
  if (!(b.x1 > b.x0 && b.y1 > b.y0)) return Rect{};
  if (!std::isfinite(b.x0 + b.y0 + b.x1 + b.y1)) return std::nullopt;
  auto cut = [](float v) { return std::clamp(v, -max_length, max_length); };
  return Rect{cut(b.x0), cut(b.y0), cut(b.x1) - cut(b.x0), cut(b.y1) - cut(b.y0)};
}

}  // namespace htmldraw::paint::internal
