// Computed keywords to the layout's enums for the properties layout reads as they are, converted row by
// row of their keyword tables (css/keywords.h), so both sides always name the same keywords.
#pragma once

#include "htmldraw/css/keywords.h"
#include "htmldraw/layout/box_style.h"

namespace htmldraw::page {

#define HTMLDRAW_LAYOUT_KEYWORD_CASE(name, text, layout_name) \
  case From::name:                                            \
    return To::layout_name;
#define HTMLDRAW_LAYOUT_KEYWORD_CONVERSION(Type, TABLE)         \
  constexpr layout::Type layout_keyword(css::keyword::Type k) { \
    using From = css::keyword::Type;                            \
    using To = layout::Type;                                    \
    switch (k) { TABLE(HTMLDRAW_LAYOUT_KEYWORD_CASE) }          \
    return To{};                                                \
  }

HTMLDRAW_LAYOUT_KEYWORD_CONVERSION(BoxSizing, HTMLDRAW_KEYWORDS_BOX_SIZING)
HTMLDRAW_LAYOUT_KEYWORD_CONVERSION(FlexDirection, HTMLDRAW_KEYWORDS_FLEX_DIRECTION)
HTMLDRAW_LAYOUT_KEYWORD_CONVERSION(FlexWrap, HTMLDRAW_KEYWORDS_FLEX_WRAP)
HTMLDRAW_LAYOUT_KEYWORD_CONVERSION(Overflow, HTMLDRAW_KEYWORDS_OVERFLOW)
HTMLDRAW_LAYOUT_KEYWORD_CONVERSION(TextAlign, HTMLDRAW_KEYWORDS_TEXT_ALIGN)
HTMLDRAW_LAYOUT_KEYWORD_CONVERSION(Direction, HTMLDRAW_KEYWORDS_DIRECTION)
HTMLDRAW_LAYOUT_KEYWORD_CONVERSION(WordBreak, HTMLDRAW_KEYWORDS_WORD_BREAK)
HTMLDRAW_LAYOUT_KEYWORD_CONVERSION(OverflowWrap, HTMLDRAW_KEYWORDS_OVERFLOW_WRAP)
HTMLDRAW_LAYOUT_KEYWORD_CONVERSION(VerticalAlign, HTMLDRAW_KEYWORDS_VERTICAL_ALIGN)
HTMLDRAW_LAYOUT_KEYWORD_CONVERSION(FloatSide, HTMLDRAW_KEYWORDS_FLOAT)
HTMLDRAW_LAYOUT_KEYWORD_CONVERSION(Clear, HTMLDRAW_KEYWORDS_CLEAR)

#undef HTMLDRAW_LAYOUT_KEYWORD_CONVERSION
#undef HTMLDRAW_LAYOUT_KEYWORD_CASE

}  // namespace htmldraw::page
