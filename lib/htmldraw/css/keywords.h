// The keyword properties' values, one table each: the parser's keyword lists and the enums the computed
// style holds are both made from these, so a keyword and its meaning are defined once.
// Each entry is X(enumerator, "css text"), or X(enumerator, "css text", LayoutEnumerator) for a property
// whose keywords layout reads as they are: its enum in layout/box_style.h is made from the same rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// clang-format off

#define HTMLDRAW_KEYWORDS_DISPLAY(X) \
  X(none, "none")                    \
  X(block, "block")                  \
  X(inline_, "inline")               \
  X(inline_block, "inline-block")    \
  X(flex, "flex")                    \
  X(inline_flex, "inline-flex")      \
  X(grid, "grid")                    \
  X(inline_grid, "inline-grid")      \
  X(flow_root, "flow-root")          \
  X(list_item, "list-item")          \
  X(contents, "contents")            \
  X(table, "table")                  \
  X(table_row, "table-row")          \
  X(table_cell, "table-cell")        \
  X(webkit_box, "-webkit-box")       \
  X(inline_table, "inline-table")    \
  X(table_row_group, "table-row-group")       \
  X(table_header_group, "table-header-group") \
  X(table_footer_group, "table-footer-group") \
  X(table_column, "table-column")             \
  X(table_column_group, "table-column-group") \
  X(table_caption, "table-caption")

// The first column must be a valid C++ name and the second is the CSS spelling, so "static", a C++
// keyword, gets the enumerator static_. Rows are numbered from 0 in the order written (static_ is
// 0, sticky is 4), so moving a row changes its value.
#define HTMLDRAW_KEYWORDS_POSITION(X) \
  X(static_, "static")                \
  X(relative, "relative")             \
  X(absolute, "absolute")             \
  X(fixed, "fixed")                   \
  X(sticky, "sticky")

// The third column names the same keyword in layout's enum. Both enums are numbered by the same
// rows, so content_box and ContentBox are both 0, and border_box and BorderBox both 1.
#define HTMLDRAW_KEYWORDS_BOX_SIZING(X)     \
  X(content_box, "content-box", ContentBox) \
  X(border_box, "border-box", BorderBox)

// With none as row 0, a value-initialised BorderStyle{} means no border. Solid is 2 and double_ is
// 5 here. HTMLDRAW_KEYWORDS_DECORATION_STYLE numbers the shared keywords differently, so convert
// between the two by name.
#define HTMLDRAW_KEYWORDS_BORDER_STYLE(X) \
  X(none, "none", None)                   \
  X(hidden, "hidden", Hidden)             \
  X(solid, "solid", Solid)                \
  X(dashed, "dashed", Dashed)             \
  X(dotted, "dotted", Dotted)             \
  X(double_, "double", Double)            \
  X(groove, "groove", Groove)             \
  X(ridge, "ridge", Ridge)                \
  X(inset, "inset", Inset)                \
  X(outset, "outset", Outset)

// Values run from row (0) to column_reverse (3). Each axis has its own reversed enumerator, so a
// test for the horizontal axis has to accept both row and row_reverse.
#define HTMLDRAW_KEYWORDS_FLEX_DIRECTION(X)          \
  X(row, "row", Row)                                 \
  X(row_reverse, "row-reverse", RowReverse)          \
  X(column, "column", Column)                        \
  X(column_reverse, "column-reverse", ColumnReverse)

// The CSS word is "nowrap" without a hyphen, while "wrap-reverse" has one. The text column must
// follow CSS exactly, because keyword_named compares lengths before letters.
#define HTMLDRAW_KEYWORDS_FLEX_WRAP(X)         \
  X(nowrap, "nowrap", NoWrap)                  \
  X(wrap, "wrap", Wrap)                        \
  X(wrap_reverse, "wrap-reverse", WrapReverse)

// justify-content, align-* and justify-*: one list; each property allows a subset (see properties.cpp).
#define HTMLDRAW_KEYWORDS_ALIGN(X)  \
  X(auto_, "auto")                  \
  X(normal, "normal")               \
  X(stretch, "stretch")             \
  X(flex_start, "flex-start")       \
  X(flex_end, "flex-end")           \
  X(start, "start")                 \
  X(end, "end")                     \
  X(self_start, "self-start")       \
  X(self_end, "self-end")           \
  X(left, "left")                   \
  X(right, "right")                 \
  X(center, "center")               \
  X(baseline, "baseline")           \
  X(last_baseline, "last-baseline") \
  X(space_between, "space-between") \
  X(space_around, "space-around")   \
  X(space_evenly, "space-evenly")

// Only bare keywords have rows. An angle written after oblique isn't part of the keyword text, so
// keyword_named can't match "oblique 10deg" as one name.
#define HTMLDRAW_KEYWORDS_FONT_STYLE(X) \
  X(normal, "normal")                   \
  X(italic, "italic")                   \
  X(oblique, "oblique")

// font-variant-caps and the simple form of font-variant-alternates (no @font-feature-values names).
#define HTMLDRAW_KEYWORDS_FONT_VARIANT_CAPS(X) \
  X(normal, "normal")                          \
  X(small_caps, "small-caps")                  \
  X(all_small_caps, "all-small-caps")          \
  X(petite_caps, "petite-caps")                \
  X(all_petite_caps, "all-petite-caps")        \
  X(unicase, "unicase")                        \
  X(titling_caps, "titling-caps")

// Here normal is 0 and historical_forms 1. The normal row is repeated from the caps table because
// each table becomes a separate enum class, whose enumerators don't clash or convert into one
// another.
#define HTMLDRAW_KEYWORDS_FONT_VARIANT_ALTERNATES(X) \
  X(normal, "normal")                                \
  X(historical_forms, "historical-forms")

// ltr comes first, which makes it the value of Direction{} as well as the CSS initial value.
#define HTMLDRAW_KEYWORDS_DIRECTION(X) \
  X(ltr, "ltr", Ltr)                   \
  X(rtl, "rtl", Rtl)

// start and end stay apart from left and right because the side they mean depends on the
// direction. The prefixed keywords keep their leading "-webkit-" in the text only, as an
// enumerator can't hold hyphens, so "webkit-left" without the first hyphen doesn't match.
#define HTMLDRAW_KEYWORDS_TEXT_ALIGN(X)            \
  X(start, "start", Start)                         \
  X(end, "end", End)                               \
  X(left, "left", Left)                            \
  X(right, "right", Right)                         \
  X(center, "center", Center)                      \
  X(justify, "justify", Justify)                   \
  X(webkit_left, "-webkit-left", WebkitLeft)       \
  X(webkit_right, "-webkit-right", WebkitRight)    \
  X(webkit_center, "-webkit-center", WebkitCenter)

// The rows are single keywords and the enum holds one of them at a time. A value that combines
// several words can't be expressed as one TextTransform.
#define HTMLDRAW_KEYWORDS_TEXT_TRANSFORM(X) \
  X(none, "none")                           \
  X(uppercase, "uppercase")                 \
  X(lowercase, "lowercase")                 \
  X(capitalize, "capitalize")

// Whether lines wrap and whether spaces are kept are both folded into one keyword. Code that asks
// only about wrapping has to test nowrap and pre together, since neither of them wraps.
#define HTMLDRAW_KEYWORDS_WHITE_SPACE(X) \
  X(normal, "normal")                    \
  X(nowrap, "nowrap")                    \
  X(pre, "pre")                          \
  X(pre_wrap, "pre-wrap")                \
  X(pre_line, "pre-line")                \
  X(break_spaces, "break-spaces")

// visible is 0, so Overflow{} clips nothing. hidden (1) and clip (2) are separate values because a
// hidden box can still be scrolled by script and a clip box can't, although neither shows a
// scrollbar.
#define HTMLDRAW_KEYWORDS_OVERFLOW(X) \
  X(visible, "visible", Visible)      \
  X(hidden, "hidden", Hidden)         \
  X(clip, "clip", Clip)               \
  X(scroll, "scroll", Scroll)         \
  X(auto_, "auto", Auto)

// inline-start and inline-end become left or right by the containing block's direction before layout.
#define HTMLDRAW_KEYWORDS_FLOAT(X)             \
  X(none, "none", None)                        \
  X(left, "left", Left)                        \
  X(right, "right", Right)                     \
  X(inline_start, "inline-start", InlineStart) \
  X(inline_end, "inline-end", InlineEnd)

// both sits before the inline sides, so the numbering parts from the float table after right:
// inline_start is 3 in FloatSide but 4 in Clear. Comparing a float with a clear by number would
// take inline_start for both; compare by name.
#define HTMLDRAW_KEYWORDS_CLEAR(X)             \
  X(none, "none", None)                        \
  X(left, "left", Left)                        \
  X(right, "right", Right)                     \
  X(both, "both", Both)                        \
  X(inline_start, "inline-start", InlineStart) \
  X(inline_end, "inline-end", InlineEnd)

// collapse is a third state and not an alias of hidden. A check for "not visible" has to cover
// values 1 and 2.
#define HTMLDRAW_KEYWORDS_VISIBILITY(X) \
  X(visible, "visible")                 \
  X(hidden, "hidden")                   \
  X(collapse, "collapse")

// These are the keywords alone. A quoted string as the overflow marker has no row, so
// keyword_named finds nothing for it.
#define HTMLDRAW_KEYWORDS_TEXT_OVERFLOW(X) \
  X(clip, "clip")                          \
  X(ellipsis, "ellipsis")

// slice is 0 and the CSS initial value, so BoxDecorationBreak{} treats a box's fragments as pieces
// cut from one box; clone gives each fragment its own decoration.
#define HTMLDRAW_KEYWORDS_BOX_DECORATION_BREAK(X) \
  X(slice, "slice")                               \
  X(clone, "clone")

// break_word is 3 here but 1 in HTMLDRAW_KEYWORDS_OVERFLOW_WRAP. The two properties share the word
// but not the number, so one enum can't be cast to the other.
#define HTMLDRAW_KEYWORDS_WORD_BREAK(X)  \
  X(normal, "normal", Normal)            \
  X(break_all, "break-all", BreakAll)    \
  X(keep_all, "keep-all", KeepAll)       \
  X(break_word, "break-word", BreakWord)

// break_word and anywhere both allow a break inside an otherwise unbreakable word. They stay
// separate because CSS counts those breaks toward the min-content width only for anywhere.
#define HTMLDRAW_KEYWORDS_OVERFLOW_WRAP(X) \
  X(normal, "normal", Normal)              \
  X(break_word, "break-word", BreakWord)   \
  X(anywhere, "anywhere", Anywhere)

// Hyphens{} is none, while the CSS initial value is manual (1), so a default has to be written by
// name and not left to value-initialisation.
#define HTMLDRAW_KEYWORDS_HYPHENS(X) \
  X(none, "none", None)                \
  X(manual, "manual", Manual)          \
  X(auto_, "auto", Auto)

// Only the keyword values are listed. A length or percentage is also valid CSS for this property
// but has no row, so it has to be held apart from this enum. baseline, the CSS initial value, is
// 0.
#define HTMLDRAW_KEYWORDS_VERTICAL_ALIGN(X) \
  X(baseline, "baseline", Baseline)         \
  X(sub, "sub", Sub)                        \
  X(super, "super", Super)                  \
  X(text_top, "text-top", TextTop)          \
  X(text_bottom, "text-bottom", TextBottom) \
  X(middle, "middle", Middle)               \
  X(top, "top", Top)                        \
  X(bottom, "bottom", Bottom)

// none is row 3 here, unlike the tables where it comes first. ObjectFit{} is fill, the CSS initial
// value, so zero doesn't mean "no fitting".
#define HTMLDRAW_KEYWORDS_OBJECT_FIT(X) \
  X(fill, "fill")                       \
  X(contain, "contain")                 \
  X(cover, "cover")                     \
  X(none, "none")                       \
  X(scale_down, "scale-down")

// The keywords of the size-like properties (width, max-height, flex-basis, …); each allows a subset.
#define HTMLDRAW_KEYWORDS_SIZE(X) \
  X(auto_, "auto")                \
  X(none, "none")                 \
  X(min_content, "min-content")   \
  X(max_content, "max-content")   \
  X(fit_content, "fit-content")   \
  X(content, "content")           \
  X(stretch, "stretch")

// Numbered apart from the border styles: solid is 0, double_ 1, dotted 2 and dashed 3, where
// BorderStyle has solid 2, dashed 3, dotted 4 and double_ 5. A cast would agree for dashed alone,
// and wavy has no border counterpart.
#define HTMLDRAW_KEYWORDS_DECORATION_STYLE(X) \
  X(solid, "solid")                           \
  X(double_, "double")                        \
  X(dotted, "dotted")                         \
  X(dashed, "dashed")                         \
  X(wavy, "wavy")

// text-underline-position's single values (the vertical-text sides aren't taken), skip-ink's.
#define HTMLDRAW_KEYWORDS_UNDERLINE_POSITION(X) \
  X(auto_, "auto")                              \
  X(under, "under")                             \
  X(from_font, "from-font")

// auto_ is 0 and none is 1, so a value-initialised SkipInk lets underlines skip glyphs, as the CSS
// initial value does.
#define HTMLDRAW_KEYWORDS_SKIP_INK(X) \
  X(auto_, "auto")                    \
  X(none, "none")

// text-align-last: auto follows text-align (start for a justified paragraph's last line).
#define HTMLDRAW_KEYWORDS_TEXT_ALIGN_LAST(X) \
  X(auto_, "auto")                           \
  X(start, "start")                          \
  X(end, "end")                              \
  X(left, "left")                            \
  X(right, "right")                          \
  X(center, "center")                        \
  X(justify, "justify")

// The axis names get rows of their own and aren't folded into horizontal and vertical. A reader
// that tests for vertical alone misses block_axis, which is the same direction in horizontal text.
#define HTMLDRAW_KEYWORDS_BOX_ORIENT(X) \
  X(horizontal, "horizontal")           \
  X(vertical, "vertical")               \
  X(inline_axis, "inline-axis")         \
  X(block_axis, "block-axis")

// The rows carry no pixel widths, only names. BorderWidth{} is thin, whereas the CSS initial value
// is medium (1), so a default must name it.
#define HTMLDRAW_KEYWORDS_BORDER_WIDTH(X) \
  X(thin, "thin")                         \
  X(medium, "medium")                     \
  X(thick, "thick")

// Rows 0 to 7 are the absolute sizes in ascending order, and smaller (8) and larger (9) are
// relative to the parent's font size. A new absolute size belongs before smaller to keep the two
// groups apart. The CSS initial value is medium, which is 3 and not 0.
#define HTMLDRAW_KEYWORDS_FONT_SIZE(X) \
  X(xx_small, "xx-small")              \
  X(x_small, "x-small")                \
  X(small, "small")                    \
  X(medium, "medium")                  \
  X(large, "large")                    \
  X(x_large, "x-large")                \
  X(xx_large, "xx-large")              \
  X(xxx_large, "xxx-large")            \
  X(smaller, "smaller")                \
  X(larger, "larger")

// normal and bold stand for the fixed weights 400 and 700, while bolder and lighter depend on the
// inherited weight and can't be resolved without it. Numeric weights have no row.
#define HTMLDRAW_KEYWORDS_FONT_WEIGHT(X) \
  X(normal, "normal")                    \
  X(bold, "bold")                        \
  X(bolder, "bolder")                    \
  X(lighter, "lighter")

// background-repeat's per-axis values (repeat-x and repeat-y are pairs of these).
#define HTMLDRAW_KEYWORDS_BACKGROUND_REPEAT(X) \
  X(repeat, "repeat")                          \
  X(space, "space")                            \
  X(round, "round")                            \
  X(no_repeat, "no-repeat")

// background-clip and background-origin; origin doesn't take text.
#define HTMLDRAW_KEYWORDS_BACKGROUND_BOX(X) \
  X(border_box, "border-box")               \
  X(padding_box, "padding-box")             \
  X(content_box, "content-box")             \
  X(text, "text")

// A radial gradient's size by extent.
#define HTMLDRAW_KEYWORDS_GRADIENT_EXTENT(X) \
  X(closest_side, "closest-side")            \
  X(closest_corner, "closest-corner")        \
  X(farthest_side, "farthest-side")          \
  X(farthest_corner, "farthest-corner")

// outside is 0 and the CSS initial value, so ListStylePosition{} puts the marker outside the
// item's content.
#define HTMLDRAW_KEYWORDS_LIST_STYLE_POSITION(X) \
  X(outside, "outside")                           \
  X(inside, "inside")

// separate is 0, so BorderCollapse{} keeps each cell's own borders. The word collapse also occurs
// in the visibility table, with the value 2 instead of 1 and an unrelated meaning.
#define HTMLDRAW_KEYWORDS_BORDER_COLLAPSE(X) \
  X(separate, "separate", Separate)           \
  X(collapse, "collapse", Collapse)

// auto_ is 0 and fixed is 1, whereas Position::fixed is 3. The enum classes keep the two from
// being mixed up without a cast.
#define HTMLDRAW_KEYWORDS_TABLE_LAYOUT(X) \
  X(auto_, "auto", Auto)                   \
  X(fixed, "fixed", Fixed)

// show is 0, so EmptyCells{} draws the borders and backgrounds of empty cells. In CSS the property
// matters only with separated borders.
#define HTMLDRAW_KEYWORDS_EMPTY_CELLS(X) \
  X(show, "show", Show)                   \
  X(hide, "hide", Hide)

// top and bottom are 0 and 1 here but 6 and 7 in the vertical-align table. Go through the names
// when one has to be turned into the other.
#define HTMLDRAW_KEYWORDS_CAPTION_SIDE(X) \
  X(top, "top", Top)                       \
  X(bottom, "bottom", Bottom)
// Multi-column layout: how columns are filled, what spans them, and where content may break.
#define HTMLDRAW_KEYWORDS_COLUMN_FILL(X) \
  X(balance, "balance", Balance)          \
  X(auto_, "auto", Auto)                  \
  X(balance_all, "balance-all", BalanceAll)

// There is no row for a number of columns: an element spans either none of them or all of them.
#define HTMLDRAW_KEYWORDS_COLUMN_SPAN(X) \
  X(none, "none", None)                   \
  X(all, "all", All)

// These are the four values that make sense inside a box: leave it alone, or avoid a break. Forced
// breaks such as page or column are in HTMLDRAW_KEYWORDS_BREAK_BETWEEN only.
#define HTMLDRAW_KEYWORDS_BREAK_INSIDE(X)    \
  X(auto_, "auto", Auto)                      \
  X(avoid, "avoid", Avoid)                    \
  X(avoid_page, "avoid-page", AvoidPage)      \
  X(avoid_column, "avoid-column", AvoidColumn)

// Adds the forced breaks to the values of the table above, and numbers them differently from the
// fourth row on: avoid_column is 3 in BreakInside but 8 here, where 3 is page. A helper shared by
// both properties has to map by name. left, right, recto and verso are page sides, not text
// alignment.
#define HTMLDRAW_KEYWORDS_BREAK_BETWEEN(X)   \
  X(auto_, "auto", Auto)                      \
  X(avoid, "avoid", Avoid)                    \
  X(avoid_page, "avoid-page", AvoidPage)      \
  X(page, "page", Page)                       \
  X(left, "left", Left)                       \
  X(right, "right", Right)                    \
  X(recto, "recto", Recto)                    \
  X(verso, "verso", Verso)                    \
  X(avoid_column, "avoid-column", AvoidColumn) \
  X(column, "column", Column)

// mix-blend-mode and background-blend-mode: the separable modes, then the non-separable ones.
#define HTMLDRAW_KEYWORDS_BLEND_MODE(X) \
  X(normal, "normal")                   \
  X(multiply, "multiply")               \
  X(screen, "screen")                   \
  X(overlay, "overlay")                 \
  X(darken, "darken")                   \
  X(lighten, "lighten")                 \
  X(color_dodge, "color-dodge")         \
  X(color_burn, "color-burn")           \
  X(hard_light, "hard-light")           \
  X(soft_light, "soft-light")           \
  X(difference, "difference")           \
  X(exclusion, "exclusion")             \
  X(hue, "hue")                         \
  X(saturation, "saturation")           \
  X(color, "color")                     \
  X(luminosity, "luminosity")           \
  X(plus_lighter, "plus-lighter")

// auto_ is 0, so Isolation{} doesn't force a stacking context by itself; isolate does.
#define HTMLDRAW_KEYWORDS_ISOLATION(X) \
  X(auto_, "auto")                     \
  X(isolate, "isolate")

// mask-mode.
#define HTMLDRAW_KEYWORDS_MASK_MODE(X) \
  X(alpha, "alpha")                    \
  X(luminance, "luminance")            \
  X(match_source, "match-source")

// mask-composite: the standard keywords. -webkit-mask-composite names Porter-Duff operators instead.
#define HTMLDRAW_KEYWORDS_MASK_COMPOSITE(X) \
  X(add, "add")                             \
  X(subtract, "subtract")                   \
  X(intersect, "intersect")                 \
  X(exclude, "exclude")

// These are operators on a source and a destination, not the mask-composite keywords, and the
// numbers don't line up: MaskComposite::add is 0, which is clear here, while add means source_over
// (2). composite_operator in mask_values.cpp does the mapping. xor_ has the underscore because xor
// is a reserved word in C++.
#define HTMLDRAW_KEYWORDS_COMPOSITE_OPERATOR(X) \
  X(clear, "clear")                             \
  X(copy, "copy")                               \
  X(source_over, "source-over")                 \
  X(source_in, "source-in")                     \
  X(source_out, "source-out")                   \
  X(source_atop, "source-atop")                 \
  X(destination_over, "destination-over")       \
  X(destination_in, "destination-in")           \
  X(destination_out, "destination-out")         \
  X(destination_atop, "destination-atop")       \
  X(xor_, "xor")                                \
  X(plus_lighter, "plus-lighter")

// mask-origin and mask-clip: the boxes an HTML element has (the SVG ones stand for them), no-clip, and
// the one-word forms the prefixed properties take.
#define HTMLDRAW_KEYWORDS_MASK_BOX(X) \
  X(border_box, "border-box")         \
  X(padding_box, "padding-box")       \
  X(content_box, "content-box")       \
  X(fill_box, "fill-box")             \
  X(stroke_box, "stroke-box")         \
  X(view_box, "view-box")             \
  X(no_clip, "no-clip")               \
  X(border, "border")                 \
  X(padding, "padding")               \
  X(content, "content")
// visible is 0 and hidden 1, matching the first two rows of the visibility table, but this enum
// has no collapse.
#define HTMLDRAW_KEYWORDS_BACKFACE_VISIBILITY(X) \
  X(visible, "visible")                          \
  X(hidden, "hidden")

// flat is 0 and the CSS initial value, so TransformStyle{} flattens children into their parent's
// plane.
#define HTMLDRAW_KEYWORDS_TRANSFORM_STYLE(X) \
  X(flat, "flat")                            \
  X(preserve_3d, "preserve-3d")

// The order differs from HTMLDRAW_KEYWORDS_MASK_BOX: view_box is 0 here and 5 there, border_box 2
// here and 0 there. Only fill_box (3) and stroke_box (4) happen to agree, so the two enums aren't
// interchangeable.
#define HTMLDRAW_KEYWORDS_TRANSFORM_BOX(X) \
  X(view_box, "view-box")                  \
  X(content_box, "content-box")            \
  X(border_box, "border-box")              \
  X(fill_box, "fill-box")                  \
  X(stroke_box, "stroke-box")

// clang-format on

namespace htmldraw::css::keyword {

// Passed as X to a table, this turns each row into an enumerator and a comma. The "..." swallows
// the layout name where there is one, so two- and three-column rows both work: X(row, "row", Row)
// becomes "row,". The comma after the last row is legal in an enum.
#define HTMLDRAW_KEYWORD_ENUMERATOR(name, text, ...) name,
// The counterpart for the text array: the same rows in the same order, keeping the second column.
// X(row, "row", Row) becomes "row" in quotes and a comma.
#define HTMLDRAW_KEYWORD_TEXT(name, text, ...) text,
// The enum and the parser's list of one table; a keyword's index in the list is its enumerator's value.
#define HTMLDRAW_KEYWORD_TABLE(Type, TABLE)                                          \
  enum class Type : std::uint8_t { TABLE(HTMLDRAW_KEYWORD_ENUMERATOR) };             \
  inline constexpr std::string_view Type##_texts[] = {TABLE(HTMLDRAW_KEYWORD_TEXT)}; \
  constexpr std::span<const std::string_view> texts_of(Type) { return Type##_texts; }

// Each use makes an enum, an array such as Display_texts and an overload of texts_of that generic
// code selects by enum type. A table added above has no effect until it gets a line here, ahead of
// the #undefs. The underlying std::uint8_t allows 256 rows to a table.
HTMLDRAW_KEYWORD_TABLE(Display, HTMLDRAW_KEYWORDS_DISPLAY)
HTMLDRAW_KEYWORD_TABLE(Position, HTMLDRAW_KEYWORDS_POSITION)
HTMLDRAW_KEYWORD_TABLE(BoxSizing, HTMLDRAW_KEYWORDS_BOX_SIZING)
HTMLDRAW_KEYWORD_TABLE(BorderStyle, HTMLDRAW_KEYWORDS_BORDER_STYLE)
HTMLDRAW_KEYWORD_TABLE(FlexDirection, HTMLDRAW_KEYWORDS_FLEX_DIRECTION)
HTMLDRAW_KEYWORD_TABLE(FlexWrap, HTMLDRAW_KEYWORDS_FLEX_WRAP)
HTMLDRAW_KEYWORD_TABLE(Align, HTMLDRAW_KEYWORDS_ALIGN)
HTMLDRAW_KEYWORD_TABLE(FontStyle, HTMLDRAW_KEYWORDS_FONT_STYLE)
HTMLDRAW_KEYWORD_TABLE(FontVariantCaps, HTMLDRAW_KEYWORDS_FONT_VARIANT_CAPS)
HTMLDRAW_KEYWORD_TABLE(FontVariantAlternates, HTMLDRAW_KEYWORDS_FONT_VARIANT_ALTERNATES)
HTMLDRAW_KEYWORD_TABLE(Direction, HTMLDRAW_KEYWORDS_DIRECTION)
HTMLDRAW_KEYWORD_TABLE(TextAlign, HTMLDRAW_KEYWORDS_TEXT_ALIGN)
HTMLDRAW_KEYWORD_TABLE(TextTransform, HTMLDRAW_KEYWORDS_TEXT_TRANSFORM)
HTMLDRAW_KEYWORD_TABLE(WhiteSpace, HTMLDRAW_KEYWORDS_WHITE_SPACE)
HTMLDRAW_KEYWORD_TABLE(Overflow, HTMLDRAW_KEYWORDS_OVERFLOW)
HTMLDRAW_KEYWORD_TABLE(FloatSide, HTMLDRAW_KEYWORDS_FLOAT)
HTMLDRAW_KEYWORD_TABLE(Clear, HTMLDRAW_KEYWORDS_CLEAR)
HTMLDRAW_KEYWORD_TABLE(Visibility, HTMLDRAW_KEYWORDS_VISIBILITY)
HTMLDRAW_KEYWORD_TABLE(TextOverflow, HTMLDRAW_KEYWORDS_TEXT_OVERFLOW)
HTMLDRAW_KEYWORD_TABLE(BoxDecorationBreak, HTMLDRAW_KEYWORDS_BOX_DECORATION_BREAK)
HTMLDRAW_KEYWORD_TABLE(WordBreak, HTMLDRAW_KEYWORDS_WORD_BREAK)
HTMLDRAW_KEYWORD_TABLE(OverflowWrap, HTMLDRAW_KEYWORDS_OVERFLOW_WRAP)
HTMLDRAW_KEYWORD_TABLE(Hyphens, HTMLDRAW_KEYWORDS_HYPHENS)
HTMLDRAW_KEYWORD_TABLE(VerticalAlign, HTMLDRAW_KEYWORDS_VERTICAL_ALIGN)
HTMLDRAW_KEYWORD_TABLE(ObjectFit, HTMLDRAW_KEYWORDS_OBJECT_FIT)
HTMLDRAW_KEYWORD_TABLE(Size, HTMLDRAW_KEYWORDS_SIZE)
HTMLDRAW_KEYWORD_TABLE(DecorationStyle, HTMLDRAW_KEYWORDS_DECORATION_STYLE)
HTMLDRAW_KEYWORD_TABLE(UnderlinePosition, HTMLDRAW_KEYWORDS_UNDERLINE_POSITION)
HTMLDRAW_KEYWORD_TABLE(SkipInk, HTMLDRAW_KEYWORDS_SKIP_INK)
HTMLDRAW_KEYWORD_TABLE(TextAlignLast, HTMLDRAW_KEYWORDS_TEXT_ALIGN_LAST)
HTMLDRAW_KEYWORD_TABLE(BoxOrient, HTMLDRAW_KEYWORDS_BOX_ORIENT)
HTMLDRAW_KEYWORD_TABLE(BorderWidth, HTMLDRAW_KEYWORDS_BORDER_WIDTH)
HTMLDRAW_KEYWORD_TABLE(FontSize, HTMLDRAW_KEYWORDS_FONT_SIZE)
HTMLDRAW_KEYWORD_TABLE(FontWeight, HTMLDRAW_KEYWORDS_FONT_WEIGHT)
HTMLDRAW_KEYWORD_TABLE(BackgroundRepeat, HTMLDRAW_KEYWORDS_BACKGROUND_REPEAT)
HTMLDRAW_KEYWORD_TABLE(BackgroundBox, HTMLDRAW_KEYWORDS_BACKGROUND_BOX)
HTMLDRAW_KEYWORD_TABLE(GradientExtent, HTMLDRAW_KEYWORDS_GRADIENT_EXTENT)
HTMLDRAW_KEYWORD_TABLE(ListStylePosition, HTMLDRAW_KEYWORDS_LIST_STYLE_POSITION)
HTMLDRAW_KEYWORD_TABLE(BorderCollapse, HTMLDRAW_KEYWORDS_BORDER_COLLAPSE)
HTMLDRAW_KEYWORD_TABLE(TableLayout, HTMLDRAW_KEYWORDS_TABLE_LAYOUT)
HTMLDRAW_KEYWORD_TABLE(EmptyCells, HTMLDRAW_KEYWORDS_EMPTY_CELLS)
HTMLDRAW_KEYWORD_TABLE(CaptionSide, HTMLDRAW_KEYWORDS_CAPTION_SIDE)
HTMLDRAW_KEYWORD_TABLE(ColumnFill, HTMLDRAW_KEYWORDS_COLUMN_FILL)
HTMLDRAW_KEYWORD_TABLE(ColumnSpan, HTMLDRAW_KEYWORDS_COLUMN_SPAN)
HTMLDRAW_KEYWORD_TABLE(BreakInside, HTMLDRAW_KEYWORDS_BREAK_INSIDE)
HTMLDRAW_KEYWORD_TABLE(BreakBetween, HTMLDRAW_KEYWORDS_BREAK_BETWEEN)
HTMLDRAW_KEYWORD_TABLE(BlendMode, HTMLDRAW_KEYWORDS_BLEND_MODE)
HTMLDRAW_KEYWORD_TABLE(Isolation, HTMLDRAW_KEYWORDS_ISOLATION)
HTMLDRAW_KEYWORD_TABLE(MaskMode, HTMLDRAW_KEYWORDS_MASK_MODE)
HTMLDRAW_KEYWORD_TABLE(MaskComposite, HTMLDRAW_KEYWORDS_MASK_COMPOSITE)
HTMLDRAW_KEYWORD_TABLE(CompositeOperator, HTMLDRAW_KEYWORDS_COMPOSITE_OPERATOR)
HTMLDRAW_KEYWORD_TABLE(MaskBox, HTMLDRAW_KEYWORDS_MASK_BOX)
HTMLDRAW_KEYWORD_TABLE(BackfaceVisibility, HTMLDRAW_KEYWORDS_BACKFACE_VISIBILITY)
HTMLDRAW_KEYWORD_TABLE(TransformStyle, HTMLDRAW_KEYWORDS_TRANSFORM_STYLE)
HTMLDRAW_KEYWORD_TABLE(TransformBox, HTMLDRAW_KEYWORDS_TRANSFORM_BOX)

#undef HTMLDRAW_KEYWORD_TABLE
#undef HTMLDRAW_KEYWORD_TEXT
#undef HTMLDRAW_KEYWORD_ENUMERATOR

// The list index of a keyword, for keyword sets and defaults written by name.
template <class E>
constexpr int index_of(E e) {
  // Works because row order numbers the enum and the text array alike: index_of(Align::center) is
  // 11, and Align_texts[11] is "center". The cast is needed since an enum class doesn't convert to
  // int by itself.
  return static_cast<int>(e);
}

// The keyword of E's table spelled `name` (ASCII letters in any case), if there is one.
template <class E>
constexpr std::optional<E> keyword_named(std::string_view name) {
  // Lowers A to Z only, without consulting the locale, and works in constant expressions. Only the
  // caller's name passes through it, so the texts in the tables must be written in lower case or
  // they would never match.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // E{} is there for its type alone: it picks the texts_of overload, which ignores the value.
  const auto texts = texts_of(E{});
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Equal lengths keep texts[i][j] in range below and rule out prefixes, so "flex" doesn't match
    // "flex-start". An empty name matches nothing, as no table has an empty text.
    if (texts[i].size() != name.size()) continue;
    bool same = true;
    // Stops at the first differing letter because same is part of the loop condition.
    for (std::size_t j = 0; j < name.size() && same; ++j) same = lower(name[j]) == texts[i][j];
    // The index is the enumerator's value: for Display, "Inline-Block" matches at i = 3, which is
    // Display::inline_block.
    if (same) return static_cast<E>(i);
  }
  // A hit says only that the word is in the table. Properties that share a table, such as the
  // alignment ones, still have to check that the keyword is in their own subset.
  return std::nullopt;
}

}  // namespace htmldraw::css::keyword
