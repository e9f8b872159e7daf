// The used-for-layout subset of an element's computed style: what the formatting contexts read. The box tree
// builder fills it from the style stage's computed values, so layout never reaches into the cascade.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "htmldraw/css/font_values.h"
#include "htmldraw/css/keywords.h"
#include "htmldraw/layout/geometry.h"
#include "htmldraw/layout/grid_style.h"

namespace htmldraw::layout {

// A computed length-percentage (px plus a percentage of a basis) or a sizing keyword. Computed values stay in
// floating point; resolve() is where a length enters layout's unit.
struct Length {
  enum class Kind { Auto, Fixed, MinContent, MaxContent, FitContent, Stretch, Content, None };
  Kind kind = Kind::Auto;
  double px = 0;
  double percent = 0;  // 50 means 50%
  // For an expression px + % can't hold (min(), max(), clamp() of both): the value for a basis.
  std::shared_ptr<const std::function<CSSPixels(CSSPixels)>> calc;

  static Length make_px(double v) { return {Kind::Fixed, v, 0, nullptr}; }
  static Length make_percent(double p) { return {Kind::Fixed, 0, p, nullptr}; }
  static Length make_auto() { return {Kind::Auto, 0, 0, nullptr}; }
  static Length none() { return {Kind::None, 0, 0, nullptr}; }
  // Two calc() expressions are the same only when they are one: equal lengths may still compare unequal.
  bool operator==(const Length&) const = default;

  bool is_auto() const { return kind == Kind::Auto; }
  bool is_none() const { return kind == Kind::None; }
  bool is_fixed() const { return kind == Kind::Fixed; }
  bool has_percent() const { return kind == Kind::Fixed && (percent != 0 || calc); }
  bool is_intrinsic_keyword() const {
    return kind == Kind::MinContent || kind == Kind::MaxContent || kind == Kind::FitContent;
  }
  // The px value, given the percentage basis when there is one; nothing for keywords or a percentage of an
  // unknown basis.
  std::optional<CSSPixels> resolve(std::optional<CSSPixels> basis) const {
    if (kind != Kind::Fixed) return std::nullopt;
    if (calc) return basis ? std::optional<CSSPixels>((*calc)(*basis)) : std::nullopt;
    if (percent == 0) return CSSPixels(px);
    if (!basis) return std::nullopt;
    return length_percentage_of(px, percent, *basis);
  }
  // Margins and paddings: a percentage of an unknown basis counts as zero, as a browser does.
  CSSPixels resolve_or_zero(std::optional<CSSPixels> basis) const {
    if (kind != Kind::Fixed) return 0;
    if (calc) return basis ? (*calc)(*basis) : 0;
    if (percent == 0 || !basis) return CSSPixels(px);
    return length_percentage_of(px, percent, *basis);
  }
};

// The properties whose keywords layout reads as they are: enums made from the keyword tables' rows, in
// layout's spelling (page/box_tree.cpp converts by the same rows).
#define HTMLDRAW_LAYOUT_KEYWORD_ENUMERATOR(name, text, layout_name) layout_name,
#define HTMLDRAW_LAYOUT_KEYWORD_ENUM(Type, TABLE) \
  enum class Type { TABLE(HTMLDRAW_LAYOUT_KEYWORD_ENUMERATOR) };

enum class Display {
  None,
  Block,
  FlowRoot,
  Inline,
  InlineBlock,
  Flex,
  InlineFlex,
  Grid,
  InlineGrid,
  Contents,
  Table,
  InlineTable,
  TableRowGroup,
  TableHeaderGroup,
  TableFooterGroup,
  TableRow,
  TableColumn,
  TableColumnGroup,
  TableCell,
  TableCaption
};
enum class Position { Static, Relative, Absolute, Fixed };
HTMLDRAW_LAYOUT_KEYWORD_ENUM(BoxSizing, HTMLDRAW_KEYWORDS_BOX_SIZING)
HTMLDRAW_LAYOUT_KEYWORD_ENUM(FlexDirection, HTMLDRAW_KEYWORDS_FLEX_DIRECTION)
HTMLDRAW_LAYOUT_KEYWORD_ENUM(FlexWrap, HTMLDRAW_KEYWORDS_FLEX_WRAP)
enum class JustifyContent {
  Normal,
  FlexStart,
  FlexEnd,
  Start,
  End,
  Center,
  SpaceBetween,
  SpaceAround,
  SpaceEvenly,
  Stretch
};
// align-items, and align-self, which adds `auto` (deferring to the container's align-items): one list.
#define HTMLDRAW_LAYOUT_ALIGN_ITEMS(X) \
  X(Normal) X(Stretch) X(FlexStart) X(FlexEnd) X(Start) X(End) X(SelfStart) X(SelfEnd) X(Center) X(Baseline)
#define HTMLDRAW_LAYOUT_ENUMERATOR(name) name,
enum class AlignItems { HTMLDRAW_LAYOUT_ALIGN_ITEMS(HTMLDRAW_LAYOUT_ENUMERATOR) };
enum class AlignSelf { Auto, HTMLDRAW_LAYOUT_ALIGN_ITEMS(HTMLDRAW_LAYOUT_ENUMERATOR) };
#undef HTMLDRAW_LAYOUT_ENUMERATOR

// The align-self value that names the same alignment.
constexpr AlignSelf align_self_of(AlignItems a) {
  switch (a) {
#define HTMLDRAW_LAYOUT_ALIGN_SELF_CASE(name) \
  case AlignItems::name:                      \
    return AlignSelf::name;
    HTMLDRAW_LAYOUT_ALIGN_ITEMS(HTMLDRAW_LAYOUT_ALIGN_SELF_CASE)
#undef HTMLDRAW_LAYOUT_ALIGN_SELF_CASE
  }
  return AlignSelf::Auto;
}

// The align-items value an align-self other than auto names.
constexpr AlignItems align_items_of(AlignSelf a) {
  switch (a) {
#define HTMLDRAW_LAYOUT_ALIGN_ITEMS_CASE(name) \
  case AlignSelf::name:                        \
    return AlignItems::name;
    HTMLDRAW_LAYOUT_ALIGN_ITEMS(HTMLDRAW_LAYOUT_ALIGN_ITEMS_CASE)
#undef HTMLDRAW_LAYOUT_ALIGN_ITEMS_CASE
    case AlignSelf::Auto:
      break;
  }
  return AlignItems::Normal;
}
enum class AlignContent {
  Normal,
  Stretch,
  FlexStart,
  FlexEnd,
  Start,
  End,
  Center,
  SpaceBetween,
  SpaceAround,
  SpaceEvenly
};
HTMLDRAW_LAYOUT_KEYWORD_ENUM(Overflow, HTMLDRAW_KEYWORDS_OVERFLOW)
enum class WhiteSpace { Normal, NoWrap, Pre, PreWrap, PreLine, BreakSpaces };
// The -webkit- values align text as left, right and center do, and also move the block-level children that
// don't fill the line, as the reference engine does.
HTMLDRAW_LAYOUT_KEYWORD_ENUM(TextAlign, HTMLDRAW_KEYWORDS_TEXT_ALIGN)
HTMLDRAW_LAYOUT_KEYWORD_ENUM(Direction, HTMLDRAW_KEYWORDS_DIRECTION)
HTMLDRAW_LAYOUT_KEYWORD_ENUM(WordBreak, HTMLDRAW_KEYWORDS_WORD_BREAK)
HTMLDRAW_LAYOUT_KEYWORD_ENUM(OverflowWrap, HTMLDRAW_KEYWORDS_OVERFLOW_WRAP)
HTMLDRAW_LAYOUT_KEYWORD_ENUM(Hyphens, HTMLDRAW_KEYWORDS_HYPHENS)
HTMLDRAW_LAYOUT_KEYWORD_ENUM(VerticalAlign, HTMLDRAW_KEYWORDS_VERTICAL_ALIGN)
HTMLDRAW_LAYOUT_KEYWORD_ENUM(BorderStyle, HTMLDRAW_KEYWORDS_BORDER_STYLE)
HTMLDRAW_LAYOUT_KEYWORD_ENUM(BorderCollapse, HTMLDRAW_KEYWORDS_BORDER_COLLAPSE)
HTMLDRAW_LAYOUT_KEYWORD_ENUM(TableLayout, HTMLDRAW_KEYWORDS_TABLE_LAYOUT)
HTMLDRAW_LAYOUT_KEYWORD_ENUM(EmptyCells, HTMLDRAW_KEYWORDS_EMPTY_CELLS)
HTMLDRAW_LAYOUT_KEYWORD_ENUM(CaptionSide, HTMLDRAW_KEYWORDS_CAPTION_SIDE)
HTMLDRAW_LAYOUT_KEYWORD_ENUM(FloatSide, HTMLDRAW_KEYWORDS_FLOAT)
HTMLDRAW_LAYOUT_KEYWORD_ENUM(Clear, HTMLDRAW_KEYWORDS_CLEAR)
HTMLDRAW_LAYOUT_KEYWORD_ENUM(ColumnFill, HTMLDRAW_KEYWORDS_COLUMN_FILL)
HTMLDRAW_LAYOUT_KEYWORD_ENUM(ColumnSpan, HTMLDRAW_KEYWORDS_COLUMN_SPAN)
HTMLDRAW_LAYOUT_KEYWORD_ENUM(BreakInside, HTMLDRAW_KEYWORDS_BREAK_INSIDE)
HTMLDRAW_LAYOUT_KEYWORD_ENUM(BreakBetween, HTMLDRAW_KEYWORDS_BREAK_BETWEEN)
#undef HTMLDRAW_LAYOUT_KEYWORD_ENUM
#undef HTMLDRAW_LAYOUT_KEYWORD_ENUMERATOR

// Which kinds of containment `contain` asks for (CSS Containment 2 §3).
struct Containment {
  bool size = false;         // sized as if empty on both axes
  bool inline_size = false;  // sized as if empty along the inline axis
  bool layout = false;       // an independent formatting context with no baseline to give
  bool paint = false;        // an independent formatting context, clipped to its padding box when painted

  bool any() const { return size || inline_size || layout || paint; }
};

struct LineHeight {
  enum class Kind { Normal, Number, Px };
  Kind kind = Kind::Normal;
  double value = 0;  // the number, or the length in px

  bool operator==(const LineHeight&) const = default;
};

// What the text stage needs to pick and shape a font.
struct FontDescription {
  std::vector<std::string> families;
  int weight = 400;
  bool italic = false;
  double size = 16;
  double letter_spacing = 0;
  double word_spacing = 0;                 // px added to each word separator
  std::vector<css::FontFeature> features;  // OpenType features for the shaper, later ones winning

  bool operator==(const FontDescription&) const = default;
};

// A replaced element's natural dimensions (a picture's own size and ratio); any may be missing, as for
// an SVG that gives only a viewBox.
struct ReplacedSize {
  std::optional<CSSPixels> width, height;
  std::optional<double> ratio;  // width / height
};

// A list item's marker box: outside the item's content (on its first line, left of its start edge,
// taking no room) or inside it as the line's first inline box. A symbol marker's text (a bullet)
// gives the marker its width; painting draws the symbol as a shape, as browsers do.
enum class ListMarker { None, Outside, Inside };
enum class MarkerSymbol { None, Disc, Circle, Square };

// What table layout reads of a table, its parts and its cells (CSS 2 §17).
struct TableStyle {
  BorderCollapse border_collapse = BorderCollapse::Separate;
  CSSPixels spacing_x = 0, spacing_y = 0;  // border-spacing
  TableLayout layout = TableLayout::Auto;
  EmptyCells empty_cells = EmptyCells::Show;
  CaptionSide caption_side = CaptionSide::Top;
  // A cell's colspan and rowspan attributes; a column's or column group's span.
  int colspan = 1, rowspan = 1;
  // Collapsed borders are resolved by style as well as width (§17.6.2.1).
  Edges<BorderStyle> border_style{BorderStyle::None, BorderStyle::None, BorderStyle::None, BorderStyle::None};
};

// What multi-column layout reads of a container (CSS Multi-column 1 §2, §3, §7): it is a multi-column
// container when its count or its column width isn't auto.
struct MulticolStyle {
  int count = 0;                    // 0 for auto
  std::optional<CSSPixels> width;   // none for auto
  Length gap = Length::make_px(0);  // `normal` already 1em
  ColumnFill fill = ColumnFill::Balance;

  bool is_multicol() const { return count > 0 || width.has_value(); }
};

struct BoxStyle {
  Display display = Display::Inline;
  Position position = Position::Static;
  BoxSizing box_sizing = BoxSizing::ContentBox;

  Length width, height;
  Length min_width, min_height;
  Length max_width = Length::none(), max_height = Length::none();
  std::optional<double> aspect_ratio;  // width / height

  Edges<Length> margin{Length::make_px(0), Length::make_px(0), Length::make_px(0), Length::make_px(0)};
  Edges<Length> padding{Length::make_px(0), Length::make_px(0), Length::make_px(0), Length::make_px(0)};
  PixelEdges border_width;  // already zero where the border style is none
  Edges<Length> inset;      // top/right/bottom/left

  FlexDirection flex_direction = FlexDirection::Row;
  FlexWrap flex_wrap = FlexWrap::NoWrap;
  double flex_grow = 0;
  double flex_shrink = 1;
  Length flex_basis;  // auto
  int order = 0;
  JustifyContent justify_content = JustifyContent::Normal;
  AlignItems align_items = AlignItems::Normal;
  AlignSelf align_self = AlignSelf::Auto;
  AlignContent align_content = AlignContent::Normal;
  // `safe` alignment: when the subject would overflow, align it to the start instead.
  bool justify_content_safe = false, align_items_safe = false, align_self_safe = false,
       align_content_safe = false;
  Length row_gap = Length::make_px(0), column_gap = Length::make_px(0);
  // Grid: the templates and placements, and self-alignment along the inline axis.
  GridStyleRef grid;
  AlignItems justify_items = AlignItems::Normal;
  AlignSelf justify_self = AlignSelf::Auto;
  bool justify_items_safe = false, justify_self_safe = false;

  Overflow overflow_x = Overflow::Visible, overflow_y = Overflow::Visible;
  CSSPixels scrollbar_width = 0;  // room a scrollbar takes in a box with overflow: scroll

  FloatSide float_side = FloatSide::None;
  Clear clear = Clear::None;
  Containment contain;

  Direction direction = Direction::Ltr;
  WhiteSpace white_space = WhiteSpace::Normal;
  TextAlign text_align = TextAlign::Start;
  std::optional<TextAlign> text_align_last;  // none for auto
  Length text_indent = Length::make_px(0);   // a percentage is of the block's content width
  VerticalAlign vertical_align = VerticalAlign::Baseline;
  std::optional<Length> vertical_align_length;  // a shift up by a length, % of line-height, in its place
  LineHeight line_height;
  FontDescription font;
  std::optional<ReplacedSize> replaced;  // set for images, which have no children to lay out
  WordBreak word_break = WordBreak::Normal;
  OverflowWrap overflow_wrap = OverflowWrap::Normal;
  // How far apart tab stops are: so many spaces of the font, or px when tab_size_px.
  float tab_size = 8;
  bool tab_size_px = false;
  Hyphens hyphens = Hyphens::Manual;
  // Of the lines this box holds: an ellipsis where a line overflows a box that clips, and the number of
  // lines kept (the last one ending in an ellipsis), 0 for all.
  bool text_overflow_ellipsis = false;
  int line_clamp = 0;

  // An out-of-flow box that was inline-level before it was blockified: its static position is on its line,
  // not at the start of the next one.
  bool inline_level_before_blockified = false;
  // Set for a transform, filter or the like: the box then holds fixed descendants, not just absolute ones.
  bool contains_fixed_descendants = false;
  ListMarker list_marker = ListMarker::None;
  MarkerSymbol marker_symbol = MarkerSymbol::None;
  TableStyle table;
  MulticolStyle multicol;
  // Of a box inside a multi-column container: whether it spans all columns, and where columns may break.
  ColumnSpan column_span = ColumnSpan::None;
  BreakInside break_inside = BreakInside::Auto;
  BreakBetween break_before = BreakBetween::Auto, break_after = BreakBetween::Auto;

  bool is_table() const { return display == Display::Table || display == Display::InlineTable; }
  bool is_positioned() const { return position != Position::Static; }
  bool is_out_of_flow() const { return position == Position::Absolute || position == Position::Fixed; }
  bool is_flex_container() const { return display == Display::Flex || display == Display::InlineFlex; }
  bool is_grid_container() const { return display == Display::Grid || display == Display::InlineGrid; }
  bool is_scroll_container() const {
    return (overflow_x != Overflow::Visible && overflow_x != Overflow::Clip) ||
           (overflow_y != Overflow::Visible && overflow_y != Overflow::Clip);
  }
};

}  // namespace htmldraw::layout
