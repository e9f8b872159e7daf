// The background and mask longhands' lists to one record per layer: each list repeats as needed to
// match the number of images (CSS Backgrounds 3 §2.2, CSS Masking 1 §7).
#include "htmldraw/style/effect_values.h"
#include "htmldraw/style/value_reading.h"

namespace htmldraw::style {
namespace {

template <class T>
const T* cycled(const std::vector<T>& list, std::size_t i) {
  return list.empty() ? nullptr : &list[i % list.size()];
}

}  // namespace

PositionValue position_value(const css::Position& position, const ValueContext& context) {
  return {internal::length_value(position.x, context), internal::length_value(position.y, context)};
}

BackgroundBox background_color_clip(const ComputedStyle& style) {
  std::size_t layers = std::max<std::size_t>(1, style.background_image.layers.size());
  const BackgroundBox* clip = cycled(style.background_clip.boxes, layers - 1);
  return clip ? *clip : BackgroundBox::border_box;
}

namespace {

// The parts a background and a mask layer share: its image, size, position and repeat.
void read_layer(BackgroundLayer& layer, const css::BackgroundImages& images,
                const css::BackgroundSizeList& sizes, const css::PositionList& positions,
                const css::BackgroundRepeatList& repeats, std::size_t i, const ValueContext& context) {
  const css::Image& image = images.layers[i];
  if (image.gradient) layer.image.gradient = gradient_value(*image.gradient, context);
  layer.image.url = image.url;
  if (auto* s = cycled(sizes.sizes, i)) {
    layer.size.kind = s->kind;
    if (s->width) layer.size.width = internal::length_value(*s->width, context);
    if (s->height) layer.size.height = internal::length_value(*s->height, context);
  }
  if (auto* p = cycled(positions.positions, i)) {
    PositionValue at = position_value(*p, context);
    layer.position_x = at.x, layer.position_y = at.y;
  }
  if (auto* r = cycled(repeats.repeats, i)) layer.repeat_x = r->x, layer.repeat_y = r->y;
}

// An HTML element's box for a mask box: the SVG boxes stand for the nearest CSS ones (CSS Masking 1 §7.4).
BackgroundBox css_box(css::keyword::MaskBox box) {
  using M = css::keyword::MaskBox;
  switch (box) {
    case M::padding_box:
    case M::padding:
      return BackgroundBox::padding_box;
    case M::content_box:
    case M::content:
    case M::fill_box:
      return BackgroundBox::content_box;
    default:
      return BackgroundBox::border_box;
  }
}

}  // namespace

std::vector<BackgroundLayer> background_layers(const ComputedStyle& style, const ValueContext& context) {
  std::vector<BackgroundLayer> layers(style.background_image.layers.size());
  for (std::size_t i = 0; i < layers.size(); ++i) {
    BackgroundLayer& layer = layers[i];
    read_layer(layer, style.background_image, style.background_size, style.background_position,
               style.background_repeat, i, context);
    if (auto* c = cycled(style.background_clip.boxes, i)) layer.clip = *c;
    if (auto* o = cycled(style.background_origin.boxes, i)) layer.origin = *o;
  }
  return layers;
}

std::vector<MaskLayer> mask_layers(const ComputedStyle& style, const ValueContext& context) {
  std::vector<MaskLayer> layers(style.mask_image.layers.size());
  for (std::size_t i = 0; i < layers.size(); ++i) {
    MaskLayer& layer = layers[i];
    read_layer(layer, style.mask_image, style.mask_size, style.mask_position, style.mask_repeat, i, context);
    layer.origin = BackgroundBox::border_box;
    if (auto* o = cycled(style.mask_origin.boxes, i)) layer.origin = css_box(*o);
    if (auto* c = cycled(style.mask_clip.boxes, i)) {
      layer.clip = css_box(*c);
      layer.no_clip = *c == css::keyword::MaskBox::no_clip;
    }
    // match-source is alpha for every image but an SVG <mask>, which isn't read.
    if (auto* m = cycled(style.mask_mode.modes, i)) layer.luminance = *m == css::keyword::MaskMode::luminance;
    if (auto* c = cycled(style.mask_composite.operators, i)) layer.composite = *c;
  }
  return layers;
}

}  // namespace htmldraw::style
