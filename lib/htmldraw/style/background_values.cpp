// The background longhands' lists to one record per layer: each list repeats as needed to match the
// number of images (CSS Backgrounds 3 §2.2).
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

std::vector<BackgroundLayer> background_layers(const ComputedStyle& style, const ValueContext& context) {
  std::vector<BackgroundLayer> layers;
  const auto& images = style.background_image.layers;
  layers.reserve(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    BackgroundLayer layer;
    if (images[i].gradient) layer.image.gradient = gradient_value(*images[i].gradient, context);
    layer.image.url = images[i].url;
    if (auto* s = cycled(style.background_size.sizes, i)) {
      layer.size.kind = s->kind;
      if (s->width) layer.size.width = internal::length_value(*s->width, context);
      if (s->height) layer.size.height = internal::length_value(*s->height, context);
    }
    if (auto* p = cycled(style.background_position.positions, i)) {
      PositionValue at = position_value(*p, context);
      layer.position_x = at.x, layer.position_y = at.y;
    }
    if (auto* r = cycled(style.background_repeat.repeats, i)) layer.repeat_x = r->x, layer.repeat_y = r->y;
    if (auto* c = cycled(style.background_clip.boxes, i)) layer.clip = *c;
    if (auto* o = cycled(style.background_origin.boxes, i)) layer.origin = *o;
    layers.push_back(std::move(layer));
  }
  return layers;
}

}  // namespace htmldraw::style
