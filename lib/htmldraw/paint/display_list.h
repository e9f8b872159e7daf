// The display list: plain drawing records in painting order, all in canvas px, that the
// rasteriser turns into pixels. Glyph runs point into a FontCollection that must outlive it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "htmldraw/paint/image.h"
#include "htmldraw/text/font_collection.h"

namespace htmldraw::paint {

// Straight (not premultiplied) sRGB colour.
struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Color&) const = default;
};

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
};

// An elliptical corner: horizontal and vertical radius.
struct CornerRadius {
  float x = 0, y = 0;
};

struct CornerRadii {
  CornerRadius top_left, top_right, bottom_right, bottom_left;
};

// A rect with rounded corners. Radii that overlap are scaled down together as CSS does.
struct RoundedRect {
  Rect rect;
  CornerRadii radii;
};

struct FillRect {
  Rect rect;
  Color color;
};

struct FillRoundedRect {
  RoundedRect shape;
  Color color;
};

enum class BorderStyle { none, solid, dashed, dotted, double_, groove, ridge, inset, outset };

struct BorderSide {
  float width = 0;
  BorderStyle style = BorderStyle::none;
  Color color;
};

// A box's border drawn inside `outer` (the border box); the inner edge is `outer` shrunk by
// the side widths, with each corner's radii reduced by the adjoining widths.
struct DrawBorder {
  RoundedRect outer;
  BorderSide top, right, bottom, left;
};

// The outline of a shape made of rects that meet or overlap (an inline box's parts on its lines): the
// band from `offset` to `offset + width` px outside their union, in one colour.
struct DrawUnionOutline {
  std::vector<Rect> rects;
  float offset = 0, width = 0;
  Color color;
};

struct GlyphPosition {
  std::uint32_t id = 0;
  float x = 0, y = 0;  // the glyph origin on the baseline, in canvas px
};

struct GlyphRun {
  const text::Face* face = nullptr;
  float size_px = 16;
  Color color;
  std::vector<GlyphPosition> glyphs;
};

enum class DecorationStyle : std::uint8_t { solid, double_, dotted, dashed, wavy };

// A line under, over or through text, snapped to pixels as the reference browser snaps it: `line` is
// its top edge, length and thickness before snapping; a double line's second copy lies
// `double_offset` lower (higher when negative), a wavy line's axis `wavy_offset` lower. Each of `skip`
// is cut out of it, where it would cross the glyphs' ink.
struct DrawDecoration {
  Rect line;
  DecorationStyle style = DecorationStyle::solid;
  float double_offset = 0, wavy_offset = 0;
  Color color;
  std::vector<Rect> skip;
};

// Glyphs drawn with `stroke_width` px of outline (centred on it) instead of filled.
struct StrokeGlyphs {
  GlyphRun run;
  float stroke_width = 0;
};

struct DisplayList;

// What `content` draws (a background), shown only through the glyphs of `mask` (their colours
// unused): background-clip: text.
struct FillThroughGlyphs {
  std::vector<GlyphRun> mask;
  std::shared_ptr<const DisplayList> content;
};

// Clips everything up to the matching PopClip (clips nest).
struct PushClip {
  RoundedRect shape;  // zero radii for a plain rect
};
// The same to a polygon (x, y pairs) by its fill rule; each index in `starts` begins a new one.
struct PushClipPolygon {
  std::vector<float> points;
  bool even_odd = false;
  std::vector<std::uint32_t> starts;
};
struct PopClip {};

// How a group is put on what lies beneath it (Compositing 1): the separable modes, the non-separable
// ones, then plus-lighter (adding).
enum class BlendMode : std::uint8_t {
  normal,
  multiply,
  screen,
  overlay,
  darken,
  lighten,
  color_dodge,
  color_burn,
  hard_light,
  soft_light,
  difference,
  exclusion,
  hue,
  saturation,
  color,
  luminosity,
  plus_lighter
};

// Draws everything up to the matching PopOpacity as one group (an isolated one, whatever it holds),
// then blends it at `opacity` with `blend`.
struct PushOpacity {
  float opacity = 1;
  BlendMode blend = BlendMode::normal;
};
struct PopOpacity {};

// A decoded picture scaled into `rect`.
struct DrawImage {
  Rect rect;
  std::shared_ptr<const Image> image;
};

}  // namespace htmldraw::paint

#include "htmldraw/paint/effect_items.h"

namespace htmldraw::paint {

using DisplayItem =
    std::variant<FillRect, FillRoundedRect, DrawBorder, GlyphRun, PushClip, PopClip, PushOpacity, PopOpacity,
                 DrawImage, FillGradient, DrawBoxShadow, DrawBlurredGlyphs, PushTransform, PopTransform,
                 PushFilter, PopFilter, DrawDecoration, StrokeGlyphs, FillThroughGlyphs, DrawBackdrop,
                 PushClipPolygon, PushMask, PopMask, DrawUnionOutline>;

struct DisplayList {
  std::vector<DisplayItem> items;

  // Appends one record. Prefer it to items.push_back(record): GCC 12 at -O3 reports false
  // "may be used uninitialized" errors for the conversion to the variant that push_back makes.
  template <class Item>
  void add(Item item) {
    items.emplace_back(std::in_place_type<Item>, std::move(item));
  }
};

}  // namespace htmldraw::paint
