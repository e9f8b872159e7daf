// Paint values resolved for one element from the typed values its computed style holds: background layers
// and their gradients, shadows, transforms, filters and positions. Lengths come out as px + % (em, rem,
// vw… resolved) and colours as sRGB (currentColor the element's own).
#pragma once

#include <optional>
#include <vector>

#include "htmldraw/css/background_values.h"
#include "htmldraw/css/values.h"
#include "htmldraw/style/computed.h"

namespace htmldraw::style {

// One stop or hint. For a conic gradient `position.px` holds degrees (and % is of a full turn).
struct ColorStopValue {
  bool is_hint = false;
  Color color;
  std::optional<Length> position;
};

struct GradientValue : css::GradientGeometry {
  std::optional<Length> size_x, size_y;  // radial: explicit radii (circle: size_x only)
  // radial and conic: the centre.
  Length position_x = Length::make_percent(50), position_y = Length::make_percent(50);
  std::vector<ColorStopValue> stops;
};

// A background layer's image: none, a gradient, or a resource by name (url()).
struct ImageValue {
  std::optional<GradientValue> gradient;
  std::string url;
  bool is_none() const { return !gradient && url.empty(); }
};

using BackgroundRepeat = css::keyword::BackgroundRepeat;
using BackgroundBox = css::keyword::BackgroundBox;  // text clips as border-box: text clipping isn't drawn

struct BackgroundSize {
  using Kind = css::BackgroundSize::Kind;
  Kind kind = Kind::lengths;
  Length width = Length::make_auto(), height = Length::make_auto();
};

struct BackgroundLayer {
  ImageValue image;
  BackgroundSize size;
  Length position_x = Length::make_percent(0), position_y = Length::make_percent(0);
  BackgroundRepeat repeat_x = BackgroundRepeat::repeat, repeat_y = BackgroundRepeat::repeat;
  BackgroundBox clip = BackgroundBox::border_box, origin = BackgroundBox::padding_box;
  bool no_clip = false;  // mask-clip: no-clip: painted beyond every box
};

// A mask layer: where it lies as a background layer would, how its image counts and how it is put on
// the layers beneath it.
struct MaskLayer : BackgroundLayer {
  bool luminance = false;  // else its alpha
  css::keyword::CompositeOperator composite = css::keyword::CompositeOperator::source_over;
};

// Where lengths resolve and currentColor comes from.
struct ValueContext {
  css::LengthContext lengths;
  Color current_color;
  bool dark_scheme = false;
};

// The layers, first (top) to last, as many as background-image lists (the other lists repeat to match,
// CSS Backgrounds 3 §2.2); empty for "none".
std::vector<BackgroundLayer> background_layers(const ComputedStyle& style, const ValueContext& context);
// The mask's layers, first (top) to last, as many as mask-image lists; empty for "none".
std::vector<MaskLayer> mask_layers(const ComputedStyle& style, const ValueContext& context);
// The box the background colour fills: the bottom layer's background-clip.
BackgroundBox background_color_clip(const ComputedStyle& style);
GradientValue gradient_value(const css::Gradient& gradient, const ValueContext& context);

// A <position> as px + % of each axis.
struct PositionValue {
  Length x, y;
};
PositionValue position_value(const css::Position& position, const ValueContext& context);

struct ShadowValue {
  float offset_x = 0, offset_y = 0, blur = 0, spread = 0;
  Color color;
  bool inset = false;
};

// box-shadow (with spread and inset) or text-shadow, first to last as written.
std::vector<ShadowValue> shadow_values(const css::ShadowList& list, const ValueContext& context);

struct TransformFunction {
  using Kind = css::TransformFunction::Kind;
  Kind kind = Kind::translate;
  Length x, y;                   // translate (% of the border box)
  float z = 0;                   // translate; perspective's distance (px)
  float values[16] = {1, 1, 1};  // as css::TransformFunction::values
};

std::vector<TransformFunction> transform_functions(const css::TransformList& list,
                                                   const ValueContext& context);

struct TransformOrigin {
  Length x = Length::make_percent(50), y = Length::make_percent(50);
  float z = 0;
};
TransformOrigin transform_origin_value(const css::TransformOrigin& origin, const ValueContext& context);

struct FilterValue {
  using Kind = css::FilterFunction::Kind;
  Kind kind = Kind::blur;
  float amount = 0;    // blur: px; hue-rotate: degrees; the others: a factor (100% = 1)
  ShadowValue shadow;  // drop-shadow
};

// The filter functions in order; empty for none.
std::vector<FilterValue> filter_values(const css::FilterList& list, const ValueContext& context);

}  // namespace htmldraw::style
