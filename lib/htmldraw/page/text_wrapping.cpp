// Text wrapping and truncation properties from computed style to box style.
#include "htmldraw/page/text_wrapping.h"

#include "htmldraw/page/layout_keywords.h"

namespace htmldraw::page {

void apply_text_wrapping(const style::ComputedStyle& from, layout::BoxStyle& to) {
  to.word_break = layout_keyword(from.word_break);
  to.overflow_wrap = layout_keyword(from.overflow_wrap);
  to.tab_size = from.tab_size;
  to.tab_size_px = from.tab_size_px;
  to.hyphens = layout_keyword(from.hyphens);
  // An ellipsis only where the box clips what overflows it.
  to.text_overflow_ellipsis = from.text_overflow == style::TextOverflow::ellipsis && from.clips_overflow();
  // The legacy form counts only in a vertical -webkit-box; the standard one in any block container.
  to.line_clamp = from.line_clamp;
  if (to.line_clamp == 0 && from.display == style::Display::webkit_box && from.box_orient_vertical)
    to.line_clamp = from.webkit_line_clamp;
}

}  // namespace htmldraw::page
