// A box's paint effects as drawing records: shadows, background colour and layers, text shadows,
// and the transform and filter groups around the box and its descendants.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "htmldraw/page/page.h"
#include "htmldraw/paint/display_list.h"
#include "htmldraw/style/computed.h"
#include "htmldraw/style/effect_values.h"

namespace htmldraw::page {

// A computed colour as the display list draws it.
inline paint::Color color_of(const style::Color& c) { return {c.r, c.g, c.b, c.a}; }

// A computed border or outline style as the painter draws it.
paint::BorderStyle paint_border_style(style::BorderStyle s);

paint::BlendMode paint_blend_mode(css::keyword::BlendMode mode);

// Where an element's paint values resolve: its font size and colour, the root's font size, the viewport.
style::ValueContext value_context(const style::ComputedStyle& style, float root_font_size,
                                  const Viewport& viewport);

// A box's three edges in canvas px, with the radii CSS gives each.
struct BoxShapes {
  paint::RoundedRect border_box, padding_box, content_box;
  paint::Rect margin_box;
};

// `shape` moved in by the widths, its radii reduced alike (the inner edge of a border or padding).
paint::RoundedRect inset_shape(const paint::RoundedRect& shape, float top, float right, float bottom,
                               float left);

// A picture's own size in CSS px and its ratio (width / height), each 0 when it has none.
struct ImageSize {
  float width = 0, height = 0, ratio = 0;
};
// The picture a url() names (a resource or a data: URL); null when there is none.
using ImageLookup = std::function<std::shared_ptr<const paint::Image>(const std::string& url)>;

// The edges backgrounds, masks and inline outlines are painted on: each snapped to the device pixel grid.
paint::RoundedRect snapped(const paint::RoundedRect& shape);
BoxShapes snapped(const BoxShapes& box);

// A background or mask layer's image sized, placed and repeated in its positioning area and clipped to
// its painting area (CSS Backgrounds 3 §3), in `shapes` as they are painted (snapped).
void add_background_layer(paint::DisplayList& list, const style::BackgroundLayer& layer,
                          const BoxShapes& shapes, const ImageLookup& images);

// Outer box shadows, the background colour (unless `with_color` is false: the canvas took it), the
// background layers bottom to top, then the inset shadows; the border comes after. url() layers draw
// the picture `images` finds, at its own size where it has one; a picture it doesn't find draws nothing.
void add_background(paint::DisplayList& list, const style::ComputedStyle& style, const BoxShapes& shapes,
                    const style::ValueContext& context, bool with_color, const ImageLookup& images = {});

// The text's shadows, last first, beneath `run` (which the caller adds after).
void add_text_shadows(paint::DisplayList& list, const style::ComputedStyle& style, const paint::GlyphRun& run,
                      const style::ValueContext& context);

// The perspective a box's children are seen through, its origin in canvas px; a distance of 0 for none.
struct Perspective {
  float distance = 0, x = 0, y = 0;
};
Perspective box_perspective(const style::ComputedStyle& style, const paint::Rect& border_box,
                            const style::ValueContext& context);

struct BoxTransform {
  paint::PushTransform push;
  bool back_facing = false;  // a flattened one that shows the box's back
};
// The box's transform as a map of canvas px (transform-origin placed at the border box), or nothing
// for none. A 2D list's scales and translations are cut back to what can still touch the canvas; a
// list with a 3D function is seen through `parent` (the perspective of the box it is drawn in) and
// flattened.
std::optional<BoxTransform> box_transform(const style::ComputedStyle& style, const paint::Rect& border_box,
                                          const style::ValueContext& context, const Perspective& parent = {});
// Whether transform-box makes the content box the one a box's transform and its origin are of (for
// content-box and fill-box), not the border box.
bool transforms_content_box(const style::ComputedStyle& style);

paint::Matrix multiply(const paint::Matrix& outer, const paint::Matrix& inner);

// The groups a box opens around its own painting and its descendants' (transform, clip-path, the
// mask box_mask made, filter); pop_effect_groups closes them.
struct EffectGroups {
  bool transform = false;
  int clip = 0;  // clips pushed: clip-path's, then the `clip` property's
  bool mask = false;
  bool hidden = false;  // backface-visibility: hidden and the box shows its back: nothing is opened or drawn
};
EffectGroups push_effect_groups(paint::DisplayList& list, const style::ComputedStyle& style,
                                const BoxShapes& shapes, const style::ValueContext& context,
                                const Perspective& parent = {},
                                std::optional<paint::PushMask> mask = std::nullopt);

// The mask a box with mask images is shown through: each layer's image where it lies (CSS Masking 1
// §7), as a background layer's would. Nothing when no layer has an image.
std::optional<paint::PushMask> box_mask(const style::ComputedStyle& style, const BoxShapes& shapes,
                                        const style::ValueContext& context, const ImageLookup& images);
void pop_effect_groups(paint::DisplayList& list, const EffectGroups& groups);
// The group the element's filter draws through, innermost of its effects; none when it has no filter
// that does anything.
std::optional<paint::PushFilter> filter_group(const style::ComputedStyle& style,
                                              const style::ValueContext& context);

// The outline around the border box, `outline-offset` out from it, its corners following the box's
// rounded ones; nothing for none.
void add_outline(paint::DisplayList& list, const style::ComputedStyle& style,
                 const paint::RoundedRect& border_box);

// The backdrop filter's record, first inside the box's groups; `skip` counts the groups it opened that
// make a layer of their own (filter, opacity), whose backdrop is beneath them.
void add_backdrop(paint::DisplayList& list, const style::ComputedStyle& style,
                  const paint::RoundedRect& border_box, const style::ValueContext& context, int skip);

}  // namespace htmldraw::page
