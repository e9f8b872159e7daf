// Replaced elements take their automatic sizes from their natural width, height and ratio, falling back
// to 300 × 150 as CSS 2 (10.3.2, 10.6.2) asks when a picture gives none.
#include "htmldraw/layout/replaced_formatting_context.h"

namespace htmldraw::layout {

void ReplacedFormattingContext::run(const AvailableSpace& available_space) {
  available_width_ = available_space.width.definite_value();
  const auto& used = state_.get(root_);
  if (used.has_definite_width && !available_space.width.is_intrinsic_sizing_constraint())
    used_width_ = used.content_width;
  if (used.has_definite_height) {
    specified_height_ = used.content_height;
  } else {
    specified_height_ = specified_content_height(root_, std::nullopt);
  }
}

CSSPixels ReplacedFormattingContext::automatic_content_width() const {
  const ReplacedSize& natural = *root_.style().replaced;
  // "If 'height' has a computed value other than 'auto', and the element has an intrinsic ratio …"
  if (specified_height_ && natural.ratio) return *specified_height_ * *natural.ratio;
  // "… if 'width' has a computed value of 'auto', and the element has an intrinsic width …"
  if (natural.width) return *natural.width;
  if (natural.height && natural.ratio) return *natural.height * *natural.ratio;
  // "… an intrinsic ratio but no intrinsic height or width": the containing block's width.
  if (natural.ratio && available_width_) return *available_width_;
  return kDefaultWidth;
}

CSSPixels ReplacedFormattingContext::automatic_content_height() const {
  const ReplacedSize& natural = *root_.style().replaced;
  if (used_width_ && natural.ratio && *natural.ratio > 0) return *used_width_ / *natural.ratio;
  if (natural.height) return *natural.height;
  if (natural.ratio && *natural.ratio > 0) return automatic_content_width() / *natural.ratio;
  return kDefaultHeight;
}

}  // namespace htmldraw::layout
