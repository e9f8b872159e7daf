// The rasteriser's painters for gradients, shadows, blurred glyphs and filter groups.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "htmldraw/paint/display_list.h"
#include "htmldraw/paint/known_clip.h"
#include "htmldraw/paint/raster_cache.h"

namespace htmldraw::paint::internal {

// Fills item.area with the gradient; the tile image it draws holds at most `max_pixels` pixels. With a
// cache, the colours of a radial or conic gradient are worked out once for the same fill.
void fill_gradient(cairo_t* cr, const FillGradient& item, std::int64_t max_pixels,
                   RasterCache* cache = nullptr);

// With a cache, the blurred mask of a shadow drawn the same way before is used again.
void draw_box_shadow(cairo_t* cr, const DrawBoxShadow& item, RasterCache* cache = nullptr);

// Shows a glyph run in its colour (the rasteriser's own way of drawing text), or painted with
// `source` when one is given. `clips`: those the painter set on `cr` (see known_clip.h), if it knows them.
void show_glyphs(cairo_t* cr, const GlyphRun& run, cairo_pattern_t* source = nullptr,
                 std::span<const KnownClip> clips = {});

void draw_decoration(cairo_t* cr, const DrawDecoration& item);
void stroke_glyphs(cairo_t* cr, const StrokeGlyphs& item);

// With a cache, the blurred mask of the same glyphs in the same face and place is used again.
void draw_blurred_glyphs(cairo_t* cr, const DrawBlurredGlyphs& item, RasterCache* cache = nullptr);

// Paints `color` through a mask made by `draw` (filling paths or showing glyphs in the current user
// space), blurred by a Gaussian of `sigma` user px. The mask covers `user_bounds` (where `draw`
// marks), reached out by the blur, in device px and cut to the clip: never more than the canvas.
// Beyond the mask's edge counts as `outside` (255: covered). `cut`, when given, fills (with the
// CLEAR operator set) what is to be taken out of the blurred mask; `hidden`, when given, is a part
// that must show nothing and that the cut leaves alone (it is neither worked nor painted). With a
// cache, `key` names what `draw`, `cut` and `hidden` mark (in user px), and the finished mask is kept
// under it and the map, the blur and the mask's place.
void paint_blurred(cairo_t* cr, const Rect& user_bounds, float sigma, const Color& color,
                   const std::function<void(cairo_t*)>& draw, std::uint8_t outside = 0,
                   const std::function<void(cairo_t*)>& cut = {}, const Rect* hidden = nullptr,
                   RasterCache* cache = nullptr, const std::string& key = {});

// Puts a group (premultiplied ARGB32, as cairo_push_group made it) through `ops`. `ctm` is the user
// to device matrix the ops' lengths are given in. A blur takes what lies beyond the edges as
// transparent, or with `mirror_edges` as the group's own pixels mirrored there.
void apply_filters(cairo_surface_t* group, const std::vector<FilterOp>& ops, const cairo_matrix_t& ctm,
                   bool mirror_edges = false);

// Draws item's backdrop, read from `source` (a surface of the same device space as cr's target).
void draw_backdrop(cairo_t* cr, cairo_surface_t* source, const DrawBackdrop& item);

// Paints `group` (what a PushMask held) through the coverage `mask`'s layers make. With a cache, the
// layers' own drawing uses it.
void paint_masked(cairo_t* cr, cairo_pattern_t* group, const PushMask& mask, std::int64_t canvas_pixels,
                  RasterCache* cache = nullptr);
// Draws `layer` (premultiplied ARGB32, its pixel (0, 0) at (x0, y0) of the plane it was drawn in, `scale`
// layer px per px of it) through the flattened transform `map` and then cr's matrix, sampled
// bilinearly; what lies behind the viewer isn't drawn.
void draw_projected(cairo_t* cr, cairo_surface_t* layer, double x0, double y0, double scale,
                    const PushTransform& map);

// How many device px one px of `area` grows to at most through `map` then `ctm`, over the corners of
// `area` in front of the viewer; 1 when none is.
double projected_scale(const cairo_matrix_t& ctm, const PushTransform& map, const Rect& area);

// The bounds of what the group opened at items[push] draws (up to its pop), in the user space in force
// at the push (a transform's own map left out); nothing when that can't be told (a transform inside).
std::optional<Rect> group_bounds(std::span<const DisplayItem> items, std::size_t push);

// Which kind of group a record opens or closes: 0 clip (a polygon's too), 1 opacity, 2 transform,
// 3 filter, 4 mask; -1 none.
int pushed_kind(const DisplayItem& item);
int popped_kind(const DisplayItem& item);

// The bounds of what a drawing record (not a push or a pop) can mark, in the user space in force where
// it stands, grown by `grow`; empty when it marks nothing.
std::optional<Rect> record_bounds(const DisplayItem& item, float grow = 0);

// How far past its content a filter group's result can reach, in user px.
float filter_reach(const std::vector<FilterOp>& ops);

}  // namespace htmldraw::paint::internal
