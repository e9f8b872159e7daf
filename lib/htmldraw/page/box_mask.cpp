// A box's mask as a drawing record: each mask layer's image laid out as a background layer is (the
// same sizing, placing and repeating), with how it counts and how it is put on the layers beneath.
#include <iterator>

#include "htmldraw/page/box_effects.h"

namespace htmldraw::page {
namespace {

// Past this many a mask's layers are not drawn, as a background's aren't.
constexpr std::size_t kMaxMaskLayers = 32;

paint::CompositeOperator paint_composite(css::keyword::CompositeOperator op) {
  // The same operators in the same order.
  static_assert(std::size(css::keyword::CompositeOperator_texts) ==
                static_cast<std::size_t>(paint::CompositeOperator::plus_lighter) + 1);
  return static_cast<paint::CompositeOperator>(op);
}

}  // namespace

std::optional<paint::PushMask> box_mask(const style::ComputedStyle& style, const BoxShapes& shapes,
                                        const style::ValueContext& context, const ImageLookup& images) {
  if (!style.is_masked()) return std::nullopt;
  auto layers = style::mask_layers(style, context);
  if (layers.size() > kMaxMaskLayers) layers.resize(kMaxMaskLayers);  // the top ones are kept
  const BoxShapes painted = snapped(shapes);
  paint::PushMask mask;
  for (const style::MaskLayer& layer : layers) {
    auto content = std::make_shared<paint::DisplayList>();
    if (!layer.image.is_none()) add_background_layer(*content, layer, painted, images);
    mask.layers.push_back({std::move(content), layer.luminance, paint_composite(layer.composite)});
  }
  return mask;
}

}  // namespace htmldraw::page
