// Readers for the mask longhands of their own (CSS Masking 1 §7): comma lists of one keyword per layer,
// one that doesn't read making the whole declaration invalid.
#include "htmldraw/css/mask_values.h"

#include "htmldraw/css/background_values.h"

namespace htmldraw::css {

using keyword::CompositeOperator;
using keyword::MaskBox;

CompositeOperator composite_operator(keyword::MaskComposite composite) {
  // Indexed by MaskComposite's value, so the entries must follow the row order add, subtract,
  // intersect, exclude. For example subtract is 1 and gives source_out.
  constexpr CompositeOperator kOperators[] = {CompositeOperator::source_over, CompositeOperator::source_out,
                                              CompositeOperator::source_in, CompositeOperator::xor_};
  // Catches a row added or removed without its operator, but not two rows swapped.
  static_assert(std::size(kOperators) == std::size(keyword::MaskComposite_texts));
  return kOperators[static_cast<std::size_t>(composite)];
}

bool mask_box_allowed(MaskBox box, bool clip, bool prefixed) {
  switch (box) {
    case MaskBox::border_box:
    case MaskBox::padding_box:
    case MaskBox::content_box:
      return true;
    case MaskBox::border:
    case MaskBox::padding:
    case MaskBox::content:
      return prefixed;
    case MaskBox::no_clip:
      // no-clip belongs to the unprefixed mask-clip alone; mask-origin needs an actual box.
      return clip && !prefixed;
    // What remains is fill_box, stroke_box and view_box. A box added to the table also lands here,
    // so it needs its own case if the prefixed form takes it.
    default:
      return !prefixed;
  }
}

std::optional<MaskModeList> parse_mask_mode_list(std::span<const ComponentValue> value) {
  auto modes = parse_keyword_list<keyword::MaskMode>(value, [](auto) { return true; });
  if (!modes) return std::nullopt;
  return MaskModeList{std::move(*modes)};
}

std::optional<CompositeList> parse_mask_composite_list(std::span<const ComponentValue> value, bool prefixed) {
  CompositeList out;
  // The prefixed keywords already name operators, so they are stored without mapping.
  if (prefixed) {
    auto operators = parse_keyword_list<CompositeOperator>(value, [](auto) { return true; });
    if (!operators) return std::nullopt;
    out.operators = std::move(*operators);
    return out;
  }
  auto composites = parse_keyword_list<keyword::MaskComposite>(value, [](auto) { return true; });
  if (!composites) return std::nullopt;
  // Keeps one operator per layer in written order: "add, exclude" becomes source_over, xor_.
  for (auto c : *composites) out.operators.push_back(composite_operator(c));
  return out;
}

std::optional<MaskBoxList> parse_mask_box_list(std::span<const ComponentValue> value, bool clip,
                                               bool prefixed) {
  auto boxes = parse_keyword_list<MaskBox>(
      value, [clip, prefixed](MaskBox box) { return mask_box_allowed(box, clip, prefixed); });
  if (!boxes) return std::nullopt;
  return MaskBoxList{std::move(*boxes)};
}

}  // namespace htmldraw::css
