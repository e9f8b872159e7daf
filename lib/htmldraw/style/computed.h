// Computed style of one element: every property layout and paint read, as typed values.
// Lengths are in CSS px with percentages kept for layout to resolve against its own bases.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "htmldraw/css/background_values.h"
#include "htmldraw/css/clip_path.h"
#include "htmldraw/css/content_value.h"
#include "htmldraw/css/effect_values.h"
#include "htmldraw/css/font_values.h"
#include "htmldraw/css/grid_values.h"
#include "htmldraw/css/keywords.h"
#include "htmldraw/css/mask_values.h"

namespace htmldraw::style {

struct CalcExpression;  // a calc()/min()/max()/clamp() that mixes px and % in a way px + % cannot hold

// A length-percentage: px + percent% of a basis, or a keyword.
struct Length {
  // fixed: px + percent% (percent 0 for a plain length); the others are the size keywords by name.
#define HTMLDRAW_LENGTH_KIND(name, text, ...) name,
  enum class Kind : std::uint8_t { fixed, HTMLDRAW_KEYWORDS_SIZE(HTMLDRAW_LENGTH_KIND) };
#undef HTMLDRAW_LENGTH_KIND
  Kind kind = Kind::fixed;
  float px = 0;
  float percent = 0;                           // 50 means 50%
  std::shared_ptr<const CalcExpression> calc;  // set only for expressions px + % can't hold

  static Length make_px(float v) { return Length{Kind::fixed, v, 0, nullptr}; }
  static Length make_percent(float p) { return Length{Kind::fixed, 0, p, nullptr}; }
  static Length make_auto() { return Length{Kind::auto_, 0, 0, nullptr}; }
  static Length make_none() { return Length{Kind::none, 0, 0, nullptr}; }

  bool is_auto() const { return kind == Kind::auto_; }
  bool is_none() const { return kind == Kind::none; }
  bool is_fixed() const { return kind == Kind::fixed; }
  // Whether the value needs a percentage basis (has a % part).
  bool has_percent() const { return kind == Kind::fixed && (percent != 0 || calc != nullptr); }
  // The value in px for a percentage basis; keywords give 0.
  float resolve(float basis) const;
  bool operator==(const Length& other) const;
};

// 8-bit sRGB with straight (not premultiplied) alpha.
struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  bool is_transparent() const { return a == 0; }
  bool operator==(const Color&) const = default;
  static constexpr Color rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    return Color{r, g, b, a};
  }
};

// A parsed colour as 8-bit sRGB; currentColor gives `current`, light-dark() its dark colour when `dark`.
Color to_color(const css::ColorValue& c, Color current, bool dark);

// The keyword properties' values, made from the tables the parser reads them with.
using Display = css::keyword::Display;  // list-item and -webkit-box lay out as block
using Position = css::keyword::Position;
using BoxSizing = css::keyword::BoxSizing;
using BorderStyle = css::keyword::BorderStyle;
using FlexDirection = css::keyword::FlexDirection;
using FlexWrap = css::keyword::FlexWrap;
// Values of justify-content / align-*; not every value is valid for every property.
using Align = css::keyword::Align;
using FontStyle = css::keyword::FontStyle;
using FontVariantCaps = css::keyword::FontVariantCaps;
using FontVariantAlternates = css::keyword::FontVariantAlternates;
using Direction = css::keyword::Direction;
using TextAlign = css::keyword::TextAlign;
using TextTransform = css::keyword::TextTransform;
using WhiteSpace = css::keyword::WhiteSpace;
using Overflow = css::keyword::Overflow;
using FloatSide = css::keyword::FloatSide;
using Clear = css::keyword::Clear;
using Visibility = css::keyword::Visibility;
using TextOverflow = css::keyword::TextOverflow;
using BoxDecorationBreak = css::keyword::BoxDecorationBreak;
using WordBreak = css::keyword::WordBreak;
using OverflowWrap = css::keyword::OverflowWrap;
using Hyphens = css::keyword::Hyphens;
using ObjectFit = css::keyword::ObjectFit;
using ListStylePosition = css::keyword::ListStylePosition;
using BorderCollapse = css::keyword::BorderCollapse;
using TableLayout = css::keyword::TableLayout;
using EmptyCells = css::keyword::EmptyCells;
using CaptionSide = css::keyword::CaptionSide;
using ColumnFill = css::keyword::ColumnFill;
using ColumnSpan = css::keyword::ColumnSpan;
using BreakInside = css::keyword::BreakInside;
using BreakBetween = css::keyword::BreakBetween;
// vertical-align's keywords, and `length` for a shift by `VerticalAlign::length` (percent of line-height).
#define HTMLDRAW_VERTICAL_ALIGN_KIND(name, text, ...) name,
enum class VerticalAlignKind : std::uint8_t {
  HTMLDRAW_KEYWORDS_VERTICAL_ALIGN(HTMLDRAW_VERTICAL_ALIGN_KIND) length
};
#undef HTMLDRAW_VERTICAL_ALIGN_KIND

struct LineHeight {
  enum class Kind : std::uint8_t { normal, number, px };
  Kind kind = Kind::normal;
  float value = 0;  // the factor for number, the length for px (percent and em already made px)
  bool operator==(const LineHeight&) const = default;
};

struct VerticalAlign {
  VerticalAlignKind kind = VerticalAlignKind::baseline;
  Length length;  // for kind length; % is of the line-height
  bool operator==(const VerticalAlign&) const = default;
};

struct BorderSide {
  float width = 3;  // medium at first; 0 whenever style is none or hidden (computed value)
  BorderStyle style = BorderStyle::none;
  Color color;  // currentColor already resolved
  bool operator==(const BorderSide&) const = default;
};

// One corner's radii; percentages are of the border box's width (horizontal) and height (vertical).
struct CornerRadius {
  Length horizontal;
  Length vertical;
  bool operator==(const CornerRadius&) const = default;
};

struct FontVariantNumeric {
  bool tabular_nums = false;
  bool proportional_nums = false;
  bool lining_nums = false;
  bool oldstyle_nums = false;
  bool slashed_zero = false;
  bool diagonal_fractions = false;
  bool stacked_fractions = false;
  bool ordinal = false;
  bool operator==(const FontVariantNumeric&) const = default;
};

using DecorationStyle = css::keyword::DecorationStyle;
using UnderlinePosition = css::keyword::UnderlinePosition;
using SkipInk = css::keyword::SkipInk;
using TextAlignLast = css::keyword::TextAlignLast;

// text-decoration-thickness and text-underline-offset: auto (and from-font for a thickness), or px
// with em already made px; a percentage stays, since it is of the decorating box's font size.
struct DecorationLength {
  enum class Kind : std::uint8_t { auto_, from_font, length };
  Kind kind = Kind::auto_;
  Length length;
  bool operator==(const DecorationLength&) const = default;
};

// The lines one box declares, and how they look.
struct TextDecoration {
  bool underline = false;
  bool overline = false;
  bool line_through = false;
  DecorationStyle style = DecorationStyle::solid;
  Color color;  // currentColor already resolved
  DecorationLength thickness;
  bool any() const { return underline || overline || line_through; }
  bool operator==(const TextDecoration&) const = default;
};

struct ComputedStyle;

// A decorating box's lines as they reach the text inside it: with the underline offset and position
// the box computed, and the box's style, whose font places and sizes them.
struct AppliedDecoration {
  TextDecoration lines;
  DecorationLength underline_offset;
  UnderlinePosition underline_position = UnderlinePosition::auto_;
  const ComputedStyle* decorating_style = nullptr;  // null: the style that holds this list
  bool operator==(const AppliedDecoration&) const = default;
};

struct ComputedStyle {
  // Box
  Display display = Display::inline_;
  Position position = Position::static_;
  BoxSizing box_sizing = BoxSizing::content_box;
  Length width = Length::make_auto(), height = Length::make_auto();
  Length min_width = Length::make_auto(), min_height = Length::make_auto();
  Length max_width = Length::make_none(), max_height = Length::make_none();
  Length margin_top, margin_right, margin_bottom, margin_left;  // auto allowed
  Length padding_top, padding_right, padding_bottom, padding_left;
  BorderSide border_top, border_right, border_bottom, border_left;
  CornerRadius radius_top_left, radius_top_right, radius_bottom_right, radius_bottom_left;
  Length top = Length::make_auto(), right = Length::make_auto(), bottom = Length::make_auto(),
         left = Length::make_auto();
  bool z_index_auto = true;
  int z_index = 0;
  Overflow overflow_x = Overflow::visible, overflow_y = Overflow::visible;
  FloatSide float_ = FloatSide::none;
  Clear clear = Clear::none;
  float aspect_ratio = 0;  // width / height; 0 for auto
  ObjectFit object_fit = ObjectFit::fill;

  // Flex and alignment
  FlexDirection flex_direction = FlexDirection::row;
  FlexWrap flex_wrap = FlexWrap::nowrap;
  float flex_grow = 0;
  float flex_shrink = 1;
  Length flex_basis = Length::make_auto();
  Align justify_content = Align::normal;
  Align align_items = Align::normal;
  Align align_self = Align::auto_;
  Align align_content = Align::normal;
  Align justify_items = Align::normal;
  Align justify_self = Align::auto_;
  // `safe` alignment: an overflowing subject stays at the start edge.
  bool justify_content_safe = false, align_items_safe = false, align_self_safe = false,
       align_content_safe = false, justify_items_safe = false, justify_self_safe = false;
  Length row_gap, column_gap;  // "normal" computes to 0 here; a multi-column container reads it as 1em
  bool column_gap_normal = true;
  int order = 0;

  // Font and text (inherited)
  std::vector<std::string> font_family{"sans-serif"};  // names unquoted, in order
  float font_size = 16;                                // px
  // Whether the size follows the generic family as a browser's does: a size from a keyword (kept here;
  // -1 when none), or from font-relative units of such a size, is resized when the family becomes or
  // stops being `monospace` alone; a length fixes it.
  std::int8_t font_size_keyword = static_cast<std::int8_t>(css::keyword::FontSize::medium);
  bool font_size_fixed = false;
  int font_weight = 400;  // 1..1000
  FontStyle font_style = FontStyle::normal;
  FontVariantNumeric font_variant_numeric;
  css::FontVariantLigatures font_variant_ligatures;
  FontVariantCaps font_variant_caps = FontVariantCaps::normal;
  FontVariantAlternates font_variant_alternates = FontVariantAlternates::normal;
  css::FontFeatureSettings font_feature_settings;  // no features for normal
  LineHeight line_height;
  float letter_spacing = 0;  // px; normal is 0
  Length word_spacing;       // normal is 0; a percentage stays one when inherited
  TextAlign text_align = TextAlign::start;
  Direction direction = Direction::ltr;
  TextTransform text_transform = TextTransform::none;
  WhiteSpace white_space = WhiteSpace::normal;
  WordBreak word_break = WordBreak::normal;
  OverflowWrap overflow_wrap = OverflowWrap::normal;
  float tab_size = 8;  // in spaces, or px when tab_size_px
  bool tab_size_px = false;
  Hyphens hyphens = Hyphens::manual;
  Length text_indent;
  TextAlignLast text_align_last = TextAlignLast::auto_;
  DecorationLength text_underline_offset;
  UnderlinePosition text_underline_position = UnderlinePosition::auto_;
  SkipInk text_decoration_skip_ink = SkipInk::auto_;
  // -webkit-text-fill-color (unset: the glyphs are filled with color) and -webkit-text-stroke.
  bool text_fill_color_set = false;
  Color text_fill_color;
  float text_stroke_width = 0;
  bool text_stroke_color_set = false;  // unset: currentColor
  Color text_stroke_color;
  Color color = Color::rgba(0, 0, 0);
  bool dark_scheme = false;
  // fill, stroke … declared on an SVG element, as CSS declarations for the SVG renderer ("fill:none;").
  std::shared_ptr<const std::string>
      svg_declarations;  // color-scheme names dark and not light: light-dark() takes its dark colour
  Visibility visibility = Visibility::visible;

  // Text (not inherited)
  TextOverflow text_overflow = TextOverflow::clip;
  BoxDecorationBreak box_decoration_break = BoxDecorationBreak::slice;
  TextDecoration text_decoration;  // the element's own lines
  // The lines drawn over this element's text, outermost decorating box first: its ancestors' (they
  // don't reach through inline-blocks or out-of-flow boxes), then its own.
  std::vector<AppliedDecoration> applied_decorations;
  VerticalAlign vertical_align;
  int line_clamp = 0;  // 0 for none
  // -webkit-line-clamp counts only in a -webkit-box laid out vertically.
  int webkit_line_clamp = 0;
  bool box_orient_vertical = false;
  // An absolutely positioned element whose display was inline-level before it was blockified.
  bool inline_level_before_blockified = false;

  // Paint
  Color background_color;  // transparent
  float opacity = 1;
  BorderSide outline{3, BorderStyle::none,
                     Color{}};  // drawn when its style isn't none; currentColor already resolved
  float outline_offset = 0;

  // Multi-column layout: a count of 0 and an automatic width both mean auto; the rule is drawn when its
  // style isn't none, currentColor already resolved.
  int column_count = 0;
  Length column_width = Length::make_auto();
  BorderSide column_rule{3, BorderStyle::none, Color{}};
  ColumnFill column_fill = ColumnFill::balance;
  ColumnSpan column_span = ColumnSpan::none;
  BreakInside break_inside = BreakInside::auto_;
  BreakBetween break_before = BreakBetween::auto_, break_after = BreakBetween::auto_;
  css::keyword::BlendMode mix_blend_mode = css::keyword::BlendMode::normal;
  css::keyword::Isolation isolation = css::keyword::Isolation::auto_;
  css::BlendModeList background_blend_mode;  // no modes for normal
  css::ClipPath clip_path;
  css::ClipPath clip;  // the `clip` property's rect(); it clips absolutely positioned boxes only

  // Typed, with font- and viewport-relative lengths already px; currentColor is left for the painter.
  // The background lists are empty for their initial values (every layer then takes the default).
  css::BackgroundImages background_image;  // no layers for none
  css::PositionList background_position;
  css::BackgroundSizeList background_size;
  css::BackgroundRepeatList background_repeat;
  css::BackgroundBoxList background_clip, background_origin;
  // The mask's lists, read as the background's are (empty for their initial values).
  css::BackgroundImages mask_image;  // no layers for none
  css::PositionList mask_position;
  css::BackgroundSizeList mask_size;
  css::BackgroundRepeatList mask_repeat;
  css::MaskBoxList mask_origin, mask_clip;
  css::CompositeList mask_composite;
  css::MaskModeList mask_mode;
  css::ShadowList box_shadow, text_shadow;
  // translate, rotate and scale as written; fix-up puts them before transform's own functions.
  css::TransformList transform, translate, rotate, scale;
  css::TransformOrigin transform_origin;
  float perspective = 0;  // px, at least 1; 0 for none
  css::Position perspective_origin{css::percent_numeric(50), css::percent_numeric(50)};
  css::keyword::BackfaceVisibility backface_visibility = css::keyword::BackfaceVisibility::visible;
  css::keyword::TransformStyle transform_style = css::keyword::TransformStyle::flat;
  css::keyword::TransformBox transform_box = css::keyword::TransformBox::view_box;
  css::FilterList filter, backdrop_filter;
  css::Position object_position{css::percent_numeric(50), css::percent_numeric(50)};
  css::Content content;  // for ::before/::after
  css::CounterChanges counter_reset, counter_increment, counter_set;

  // Generated content (inherited)
  css::Quotes quotes;
  css::ListStyleType list_style_type;
  ListStylePosition list_style_position = ListStylePosition::outside;

  // Tables (all inherited but table-layout); border-spacing in px, horizontal then vertical.
  BorderCollapse border_collapse = BorderCollapse::separate;
  float border_spacing_x = 0, border_spacing_y = 0;
  TableLayout table_layout = TableLayout::auto_;
  EmptyCells empty_cells = EmptyCells::show;
  CaptionSide caption_side = CaptionSide::top;

  // Grid, typed, lengths px as above.
  css::GridTrackList grid_template_columns, grid_template_rows;
  css::GridTemplateAreas grid_template_areas;
  css::GridAutoFlow grid_auto_flow = css::GridAutoFlow::row;
  css::GridAutoTracks grid_auto_columns, grid_auto_rows;
  css::GridLine grid_column_start, grid_column_end, grid_row_start, grid_row_end;

  bool operator==(const ComputedStyle&) const = default;

  bool is_inline_level() const {
    return display == Display::inline_ || display == Display::inline_block ||
           display == Display::inline_flex || display == Display::inline_grid ||
           display == Display::inline_table;
  }
  bool is_flex_container() const { return display == Display::flex || display == Display::inline_flex; }
  bool is_grid_container() const { return display == Display::grid || display == Display::inline_grid; }
  bool is_positioned() const { return position != Position::static_; }
  bool is_out_of_flow() const { return position == Position::absolute || position == Position::fixed; }
  // A layer of none masks nothing in: a mask needs one image at least.
  bool is_masked() const {
    for (const auto& layer : mask_image.layers) {
      if (!layer.is_none()) return true;
    }
    return false;
  }
  bool clips_overflow() const { return overflow_x != Overflow::visible || overflow_y != Overflow::visible; }
};

}  // namespace htmldraw::style
