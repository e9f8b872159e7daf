// The inside of a replaced element (a picture): nothing to lay out, only the sizes its natural
// dimensions give when its own width or height is automatic.
#pragma once

#include "htmldraw/layout/formatting_context.h"

namespace htmldraw::layout {

class ReplacedFormattingContext final : public FormattingContext {
 public:
  using FormattingContext::FormattingContext;

  void run(const AvailableSpace& available_space) override;
  // 10.3.2 Inline, replaced elements: the width from the natural size, or from the height and the ratio.
  CSSPixels automatic_content_width() const override;
  // 10.6.2 Inline replaced elements: the height from the ratio and the used width, or the natural height.
  CSSPixels automatic_content_height() const override;

  // The size CSS gives a replaced element that has no natural size at all.
  static constexpr CSSPixels kDefaultWidth = 300;
  static constexpr CSSPixels kDefaultHeight = 150;

 private:
  std::optional<CSSPixels> available_width_;
  std::optional<CSSPixels> used_width_;
  std::optional<CSSPixels> specified_height_;
};

}  // namespace htmldraw::layout
