// Text wrapping and truncation properties from computed style to box style.
#include "htmldraw/page/text_wrapping.h"

namespace htmldraw::page {

void apply_text_wrapping(const style::ComputedStyle& from, layout::BoxStyle& to) {
  switch (from.word_break) {
    case style::WordBreak::break_all:
      to.word_break = layout::WordBreak::BreakAll;
      break;
    case style::WordBreak::keep_all:
      to.word_break = layout::WordBreak::KeepAll;
      break;
    case style::WordBreak::break_word:
      to.word_break = layout::WordBreak::BreakWord;
      break;
    default:
      to.word_break = layout::WordBreak::Normal;
      break;
  }
  switch (from.overflow_wrap) {
    case style::OverflowWrap::break_word:
      to.overflow_wrap = layout::OverflowWrap::BreakWord;
      break;
    case style::OverflowWrap::anywhere:
      to.overflow_wrap = layout::OverflowWrap::Anywhere;
      break;
    default:
      to.overflow_wrap = layout::OverflowWrap::Normal;
      break;
  }
  // An ellipsis only where the box clips what overflows it.
  to.text_overflow_ellipsis = from.text_overflow == style::TextOverflow::ellipsis && from.clips_overflow();
  // The legacy form counts only in a vertical -webkit-box; the standard one in any block container.
  to.line_clamp = from.line_clamp;
  if (to.line_clamp == 0 && from.display == style::Display::webkit_box && from.box_orient_vertical)
    to.line_clamp = from.webkit_line_clamp;
}

}  // namespace htmldraw::page
