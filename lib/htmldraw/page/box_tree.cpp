// Styled tree to box tree: the one place that maps computed style onto the layout's style record.
#include "htmldraw/page/box_tree.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include "htmldraw/page/stacking_context.h"
#include "htmldraw/page/text_wrapping.h"

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "htmldraw/css/counter_style.h"
#include "htmldraw/dom/serialize_svg.h"
#include "htmldraw/page/font_features.h"
#include "htmldraw/page/grid_box_style.h"
#include "htmldraw/page/images.h"
#include "htmldraw/page/layout_keywords.h"
#include "htmldraw/page/svg_declarations.h"
#include "htmldraw/text/case_transform.h"
#include "htmldraw/text/utf8.h"

namespace htmldraw::page {

namespace {

namespace L = layout;
namespace S = style;

// Keywords carry only their kind, with zero numbers. A fixed length carries its px and percent
// parts side by side, and a calc function too when those two can't express it. The `fixed` case
// breaks out of the switch to the code below, while each other case returns at once.
L::Length length_from(const S::Length& v) {
  switch (v.kind) {
    case S::Length::Kind::auto_:
      return L::Length::make_auto();
    case S::Length::Kind::none:
      return L::Length::none();
    case S::Length::Kind::min_content:
      return {L::Length::Kind::MinContent, 0, 0, nullptr};
    case S::Length::Kind::max_content:
      return {L::Length::Kind::MaxContent, 0, 0, nullptr};
    case S::Length::Kind::fit_content:
      return {L::Length::Kind::FitContent, 0, 0, nullptr};
    case S::Length::Kind::content:
      return {L::Length::Kind::Content, 0, 0, nullptr};
    case S::Length::Kind::stretch:
      return {L::Length::Kind::Stretch, 0, 0, nullptr};
    case S::Length::Kind::fixed:
      break;
  }
  L::Length out{L::Length::Kind::Fixed, v.px, v.percent, nullptr};
  if (v.calc) {
    // The closure owns this copy of the length, so the layout style doesn't depend on `v`, a
    // reference into the computed style, still being there when layout calls it with a basis.
    auto copy = v;
    out.calc = std::make_shared<const std::function<L::CSSPixels(L::CSSPixels)>>(
        [copy](L::CSSPixels basis) { return L::CSSPixels(copy.resolve(basis.to_float())); });
  }
  return out;
}

// Values without a case of their own fall through to Block, so a display type added to the style
// side lays out as a block until it gets a case here.
L::Display display_from(S::Display d) {
  switch (d) {
    case S::Display::none:
      return L::Display::None;
    case S::Display::inline_:
      return L::Display::Inline;
    case S::Display::inline_block:
      return L::Display::InlineBlock;
    case S::Display::grid:
      return L::Display::Grid;
    case S::Display::inline_grid:
      return L::Display::InlineGrid;
    case S::Display::flex:
      return L::Display::Flex;
    case S::Display::inline_flex:
      return L::Display::InlineFlex;
    case S::Display::flow_root:
      return L::Display::FlowRoot;
    case S::Display::contents:
      return L::Display::Contents;
    case S::Display::table:
      return L::Display::Table;
    case S::Display::inline_table:
      return L::Display::InlineTable;
    case S::Display::table_row_group:
      return L::Display::TableRowGroup;
    case S::Display::table_header_group:
      return L::Display::TableHeaderGroup;
    case S::Display::table_footer_group:
      return L::Display::TableFooterGroup;
    case S::Display::table_row:
      return L::Display::TableRow;
    case S::Display::table_column:
      return L::Display::TableColumn;
    case S::Display::table_column_group:
      return L::Display::TableColumnGroup;
    case S::Display::table_cell:
      return L::Display::TableCell;
    case S::Display::table_caption:
      return L::Display::TableCaption;
    default:
      return L::Display::Block;  // block, list-item, -webkit-box
  }
}

// Content distribution has fewer positions than the style enum: `left` and `self_start` fold into
// Start, `right` and `self_end` into End. Whatever has no case, `auto_` and the baselines
// included, becomes Normal.
L::JustifyContent justify_from(S::Align a) {
  switch (a) {
    case S::Align::flex_start:
      return L::JustifyContent::FlexStart;
    case S::Align::flex_end:
      return L::JustifyContent::FlexEnd;
    case S::Align::start:
    case S::Align::left:
    case S::Align::self_start:
      return L::JustifyContent::Start;
    case S::Align::end:
    case S::Align::right:
    case S::Align::self_end:
      return L::JustifyContent::End;
    case S::Align::center:
      return L::JustifyContent::Center;
    case S::Align::space_between:
      return L::JustifyContent::SpaceBetween;
    case S::Align::space_around:
      return L::JustifyContent::SpaceAround;
    case S::Align::space_evenly:
      return L::JustifyContent::SpaceEvenly;
    case S::Align::stretch:
      return L::JustifyContent::Stretch;
    default:
      return L::JustifyContent::Normal;
  }
}

// Serves align-items and justify-items directly, and align-self and justify-self through
// align_self_from. Unlike justify_from it keeps `self_start` and `self_end` apart from `start` and
// `end`. Both baseline values become the one Baseline.
L::AlignItems align_items_from(S::Align a) {
  switch (a) {
    case S::Align::stretch:
      return L::AlignItems::Stretch;
    case S::Align::flex_start:
      return L::AlignItems::FlexStart;
    case S::Align::flex_end:
      return L::AlignItems::FlexEnd;
    case S::Align::start:
    case S::Align::left:
      return L::AlignItems::Start;
    case S::Align::end:
    case S::Align::right:
      return L::AlignItems::End;
    case S::Align::self_start:
      return L::AlignItems::SelfStart;
    case S::Align::self_end:
      return L::AlignItems::SelfEnd;
    case S::Align::center:
      return L::AlignItems::Center;
    case S::Align::baseline:
    case S::Align::last_baseline:
      return L::AlignItems::Baseline;
    default:
      return L::AlignItems::Normal;
  }
}

L::AlignSelf align_self_from(S::Align a) {
  // Auto has to be caught before the shared mapping, which has no case for it and would turn it
  // into Normal. The distinction between deferring to the container and `normal` would then be
  // lost.
  if (a == S::Align::auto_) return L::AlignSelf::Auto;
  return L::align_self_of(align_items_from(a));
}

// `left`, `right`, the self positions and the baselines have no case here and come out as Normal.
L::AlignContent align_content_from(S::Align a) {
  switch (a) {
    case S::Align::stretch:
      return L::AlignContent::Stretch;
    case S::Align::flex_start:
      return L::AlignContent::FlexStart;
    case S::Align::flex_end:
      return L::AlignContent::FlexEnd;
    case S::Align::start:
      return L::AlignContent::Start;
    case S::Align::end:
      return L::AlignContent::End;
    case S::Align::center:
      return L::AlignContent::Center;
    case S::Align::space_between:
      return L::AlignContent::SpaceBetween;
    case S::Align::space_around:
      return L::AlignContent::SpaceAround;
    case S::Align::space_evenly:
      return L::AlignContent::SpaceEvenly;
    default:
      return L::AlignContent::Normal;
  }
}

// A width or height attribute of <img>, <svg> or a table's parts as px: a number, optionally "px", or a
// percentage.
std::optional<S::Length> dimension_attribute(const dom::Node& node, std::string_view name) {
  // Nothing is returned both for a missing attribute and for one that doesn't parse, so callers
  // treat a malformed size as if it weren't written.
  const std::string* value = node.attribute(name);
  if (!value) return std::nullopt;
  std::string_view text = *value;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  float number = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  // from_chars also reads "inf" and "nan" as numbers, hence the finite test. A negative size is
  // dropped whole rather than clamped to 0.
  if (ec != std::errc() || !std::isfinite(number) || number < 0) return std::nullopt;
  // All that follows the number has to be the unit exactly: "12.5px" leaves "px" and is taken,
  // while "12 px" leaves " px" and is refused.
  std::string_view unit(end, text.data() + text.size() - end);
  if (unit.empty() || unit == "px") return S::Length::make_px(number);
  if (unit == "%") return S::Length::make_percent(number);
  return std::nullopt;
}

// An <svg> below another SVG element belongs to that element's picture, so it isn't a picture by
// itself. Below a <div> this is true, below a <g> it is false.
bool is_outermost_svg(const S::StyledTree& tree, S::StyledId id) {
  const dom::Node& node = tree.dom_node(id);
  if (node.ns != dom::Namespace::svg || node.tag != "svg") return false;
  const auto parent = tree.node(id).parent;
  // The root test comes first because kNoStyled names no node that could be looked up.
  return parent == S::kNoStyled || tree.dom_node(parent).ns != dom::Namespace::svg;
}

// The elements build_box_tree hands to make_replaced and whose children it doesn't walk. It looks
// at the DOM node's tag, so the caller rules out pseudo-elements first.
bool is_image_element(const S::StyledTree& tree, S::StyledId id) {
  const dom::Node& node = tree.dom_node(id);
  return (node.ns == dom::Namespace::html && node.tag == "img") || is_outermost_svg(tree, id);
}

// A table's, a cell's or a column's width attribute, and a table's, row's or cell's height, where the style
// sheet leaves the size auto: HTML's presentational hints for them, below every rule.
void read_table_dimensions(const dom::Node& node, const S::ComputedStyle& computed, L::BoxStyle& style) {
  const std::string_view tag = node.tag;
  const bool sized = tag == "table" || tag == "td" || tag == "th";
  // Columns take only a width and rows only a height; tables and cells take both. The test is on
  // the computed style, so a size set by any rule keeps the attribute out.
  if ((sized || tag == "col" || tag == "colgroup") && computed.width.is_auto()) {
    auto width = dimension_attribute(node, "width");
    // A plain 0 is ignored, so width="0" leaves the size auto, while a percentage is let through
    // whatever its number.
    if (width && (width->has_percent() || width->px > 0)) style.width = length_from(*width);
  }
  if ((sized || tag == "tr") && computed.height.is_auto()) {
    auto height = dimension_attribute(node, "height");
    if (height && (height->has_percent() || height->px > 0)) style.height = length_from(*height);
  }
}

// A table cell's colspan and rowspan, a column's span: a whole number, clamped as HTML clamps them
// (rowspan 0 is read as 1, since a cell stretching to its group's end would need the group's size first).
void read_table_spans(const dom::Node& node, L::TableStyle& table) {
  // Gives 1 for a missing attribute or one that doesn't start with a number. Otherwise the leading
  // digits count and are clamped: for colspan, "3abc" gives 3, "0" gives 1 and "5000" gives 1000.
  auto number = [&](std::string_view name, int low, int high) {
    const std::string* value = node.attribute(name);
    if (!value) return 1;
    std::string_view text = *value;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n'))
      text.remove_prefix(1);
    long n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // from_chars leaves `n` untouched when the number doesn't fit a long, so it would still be 0
    // here. The limit is put in by hand to make a huge number read as the highest span.
    if (ec == std::errc::result_out_of_range)
      n = high;
    else if (ec != std::errc())
      return 1;
    return static_cast<int>(std::clamp<long>(n, low, high));
  };
  // Tags are compared by name alone below, so elements of other namespaces that share a name have
  // to be turned away here. Their spans stay at the defaults.
  if (node.ns != dom::Namespace::html) return;
  if (node.tag == "td" || node.tag == "th") {
    table.colspan = number("colspan", 1, 1000);
    // The low limit is 0 so that "0" survives the clamp as a value HTML allows; the max then makes
    // it 1.
    table.rowspan = std::max(1, number("rowspan", 0, 65534));
  } else if (node.tag == "col" || node.tag == "colgroup") {
    // A column's span travels in the same field as a cell's colspan.
    table.colspan = number("span", 1, 1000);
  }
}

// The picture of an <img> or inline <svg>, and the replaced style it lays out with: attribute sizes
// as presentational hints under the CSS ones, the picture's size and ratio as the natural ones.
std::shared_ptr<const paint::Image> make_replaced(const S::StyledTree& tree, S::StyledId id,
                                                  const Resources* resources, L::BoxStyle& style) {
  // Expects `style` as box_style_from filled it, since it adds only what CSS left open. A null
  // result means there is no picture to draw; the style is made a replaced one all the same, so
  // the box still lays out as such.
  const dom::Node& node = tree.dom_node(id);
  const S::ComputedStyle& computed = *tree.node(id).style;
  std::shared_ptr<const paint::Image> image;
  if (node.tag == "img") {
    if (const std::string* src = node.attribute("src")) image = find_image(*src, resources);
  } else {
    // An inline SVG is written back out as text and loaded like an image file. The loader gets
    // only those bytes, so the computed colour and the declarations that the page's style gives
    // the SVG are handed to the serializer.
    auto loaded = paint::load_image([&] {
      std::string svg = dom::serialize_svg(*tree.document, tree.node(id).dom, css_color(computed.color),
                                           svg_declarations(tree, id));
      return std::vector<std::uint8_t>(svg.begin(), svg.end());
    }());
    if (loaded) image = *loaded;
  }
  L::ReplacedSize natural;
  auto width_attribute = dimension_attribute(node, "width");
  auto height_attribute = dimension_attribute(node, "height");
  if (image) {
    // In the picture 0 stands for having no such size, so only positive values are copied. The
    // others stay unset and aren't taken for a real size of zero.
    if (image->width > 0) natural.width = image->width;
    if (image->height > 0) natural.height = image->height;
    if (image->aspect_ratio > 0) natural.ratio = image->aspect_ratio;
  } else if (node.tag == "img") {
    natural.width = 0, natural.height = 0;  // a missing picture takes no room of its own
  }
  // Replaces the width and height taken from the loaded picture above but keeps its ratio. With
  // width="100%" height="40" the natural width is unset and the natural height 40, while the 100%
  // reaches the box as its CSS width below.
  if (node.tag == "svg") {
    // An inline SVG's own size is what its attributes say in px; percentages are the CSS box's.
    natural.width = width_attribute && !width_attribute->has_percent() ? std::optional(width_attribute->px)
                                                                       : std::nullopt;
    natural.height = height_attribute && !height_attribute->has_percent()
                         ? std::optional(height_attribute->px)
                         : std::nullopt;
  }
  // Unlike the table hints, a 0 counts here: width="0" makes the picture zero wide when CSS leaves
  // its width auto.
  if (computed.width.is_auto() && width_attribute) style.width = length_from(*width_attribute);
  if (computed.height.is_auto() && height_attribute) style.height = length_from(*height_attribute);
  // A ratio from CSS was already set by box_style_from and wins. Otherwise a 400 by 200 picture
  // whose ratio is 2 gives the box 2.
  if (!style.aspect_ratio && natural.ratio) style.aspect_ratio = natural.ratio;
  style.replaced = natural;
  return image;
}

// A marker keeps its item's list-style-position; a bullet, circle or square it draws as a shape.
void mark_list_marker(const S::ComputedStyle& marker, L::BoxStyle& style) {
  // `normal` content means the marker's text comes from the list style and wasn't written by the
  // author's own `content`.
  const bool normal = marker.content.kind == css::Content::Kind::normal;
  style.list_marker = marker.list_style_position == S::ListStylePosition::inside ? L::ListMarker::Inside
                                                                                 : L::ListMarker::Outside;
  // Markers with their own content, and list types that aren't symbols, such as numbers, keep only
  // the position set above and get no shape.
  if (!normal || !css::is_symbol_marker(marker.list_style_type)) return;
  using Kind = css::ListStyleType::Kind;
  const Kind kind = marker.list_style_type.kind;
  // Square is what remains once disc and circle are ruled out, which relies on is_symbol_marker
  // having let through only symbol types.
  style.marker_symbol = kind == Kind::disc     ? L::MarkerSymbol::Disc
                        : kind == Kind::circle ? L::MarkerSymbol::Circle
                                               : L::MarkerSymbol::Square;
}

}  // namespace

// The language goes along because case mapping can depend on it, as with the dotted and dotless i
// of Turkish. Any transform without a case returns the text as a plain copy.
std::string transform_text(std::string_view text, S::TextTransform transform, std::string_view language) {
  switch (transform) {
    case S::TextTransform::uppercase:
      return text::transform_case(text, text::CaseTransform::uppercase, language);
    case S::TextTransform::lowercase:
      return text::transform_case(text, text::CaseTransform::lowercase, language);
    case S::TextTransform::capitalize:
      return text::transform_case(text, text::CaseTransform::capitalize, language);
    default:
      return std::string(text);
  }
}

// Works from the computed style alone, with no element at hand, so it also serves ::first-line
// styles and pseudo-elements. What depends on the element (spans, size attributes, pictures, list
// markers) is laid over the result by build_box_tree afterwards.
L::BoxStyle box_style_from(const S::ComputedStyle& s) {
  L::BoxStyle b;
  b.display = display_from(s.display);
  // Whatever isn't absolute, fixed or static is laid out as relative.
  b.position = s.position == S::Position::absolute  ? L::Position::Absolute
               : s.position == S::Position::fixed   ? L::Position::Fixed
               : s.position == S::Position::static_ ? L::Position::Static
                                                    : L::Position::Relative;
  b.box_sizing = layout_keyword(s.box_sizing);
  b.width = length_from(s.width);
  b.height = length_from(s.height);
  b.min_width = length_from(s.min_width);
  b.min_height = length_from(s.min_height);
  b.max_width = length_from(s.max_width);
  b.max_height = length_from(s.max_height);
  // 0 stands for no ratio and leaves the field unset, which is how make_replaced knows it may put
  // the picture's own ratio there.
  if (s.aspect_ratio > 0) b.aspect_ratio = s.aspect_ratio;
  // The four sides go in the order top, right, bottom, left, here and in the padding, border and
  // inset lists; a swap would compile without a word.
  b.margin = {length_from(s.margin_top), length_from(s.margin_right), length_from(s.margin_bottom),
              length_from(s.margin_left)};
  b.padding = {length_from(s.padding_top), length_from(s.padding_right), length_from(s.padding_bottom),
               length_from(s.padding_left)};
  b.border_width = {s.border_top.width, s.border_right.width, s.border_bottom.width, s.border_left.width};
  b.inset = {length_from(s.top), length_from(s.right), length_from(s.bottom), length_from(s.left)};

  b.flex_direction = layout_keyword(s.flex_direction);
  b.flex_wrap = layout_keyword(s.flex_wrap);
  b.flex_grow = s.flex_grow;
  b.flex_shrink = s.flex_shrink;
  b.flex_basis = length_from(s.flex_basis);
  b.order = s.order;
  b.justify_content = justify_from(s.justify_content);
  b.align_items = align_items_from(s.align_items);
  b.align_self = align_self_from(s.align_self);
  b.align_content = align_content_from(s.align_content);
  b.justify_content_safe = s.justify_content_safe;
  b.align_items_safe = s.align_items_safe;
  b.align_self_safe = s.align_self_safe;
  b.align_content_safe = s.align_content_safe;
  b.justify_items_safe = s.justify_items_safe;
  b.justify_self_safe = s.justify_self_safe;
  // The justify pair goes through the align mappings because layout holds both axes in the same
  // types. Only justify-content has its own mapping.
  b.justify_items = align_items_from(s.justify_items);
  b.justify_self = align_self_from(s.justify_self);
  b.grid = grid_style_from(s);
  b.row_gap = length_from(s.row_gap);
  b.column_gap = length_from(s.column_gap);
  b.direction = layout_keyword(s.direction);
  b.overflow_x = layout_keyword(s.overflow_x);
  b.overflow_y = layout_keyword(s.overflow_y);
  b.float_side = layout_keyword(s.float_);
  b.clear = layout_keyword(s.clear);
  b.scrollbar_width = 15;  // a classic scrollbar, only ever reserved for overflow: scroll

  switch (s.white_space) {
    case S::WhiteSpace::nowrap:
      b.white_space = L::WhiteSpace::NoWrap;
      break;
    case S::WhiteSpace::pre:
      b.white_space = L::WhiteSpace::Pre;
      break;
    case S::WhiteSpace::pre_wrap:
      b.white_space = L::WhiteSpace::PreWrap;
      break;
    case S::WhiteSpace::break_spaces:
      b.white_space = L::WhiteSpace::BreakSpaces;
      break;
    case S::WhiteSpace::pre_line:
      b.white_space = L::WhiteSpace::PreLine;
      break;
    default:
      b.white_space = L::WhiteSpace::Normal;
      break;
  }
  b.text_align = layout_keyword(s.text_align);
  // `auto` writes nothing, so the field keeps its default and layout can tell it from an alignment
  // that was asked for.
  if (s.text_align_last != S::TextAlignLast::auto_) {
    using Last = S::TextAlignLast;
    constexpr std::pair<Last, L::TextAlign> kLast[] = {
        {Last::start, L::TextAlign::Start},   {Last::end, L::TextAlign::End},
        {Last::left, L::TextAlign::Left},     {Last::right, L::TextAlign::Right},
        {Last::center, L::TextAlign::Center}, {Last::justify, L::TextAlign::Justify}};
    for (auto [from, to] : kLast) {
      if (from == s.text_align_last) b.text_align_last = to;
    }
  }
  b.text_indent = length_from(s.text_indent);
  // Only one of the two fields is written: a length goes to its own field, and the keyword keeps
  // its default. The length kind has to be split off first, as it has no counterpart in the
  // keyword enum that the cast below goes to.
  if (s.vertical_align.kind == S::VerticalAlignKind::length) {
    b.vertical_align_length = length_from(s.vertical_align.length);
  } else {
    // The kinds are the keyword table's, in its order, with `length` after them.
    b.vertical_align = layout_keyword(static_cast<css::keyword::VerticalAlign>(s.vertical_align.kind));
  }
  // A bare number stays a multiplier and isn't turned into px here: `line-height: 1.5` goes on as
  // Number 1.5, whatever the font size.
  switch (s.line_height.kind) {
    case S::LineHeight::Kind::number:
      b.line_height = {L::LineHeight::Kind::Number, s.line_height.value};
      break;
    case S::LineHeight::Kind::px:
      b.line_height = {L::LineHeight::Kind::Px, s.line_height.value};
      break;
    default:
      b.line_height = {L::LineHeight::Kind::Normal, 0};
      break;
  }
  b.font.families = s.font_family;
  b.font.weight = s.font_weight;
  // Oblique text counts as italic too, since the layout font has only the one flag.
  b.font.italic = s.font_style != S::FontStyle::normal;
  b.font.size = s.font_size;
  b.font.letter_spacing = s.letter_spacing;
  // The reference engine takes a percentage of the element's own font size, not of the space.
  b.font.word_spacing = s.word_spacing.resolve(s.font_size);
  b.font.features = opentype_features(s);
  apply_text_wrapping(s, b);
  // By CSS, a transformed or filtered box is the containing block of its fixed descendants, which
  // are otherwise placed against the viewport.
  b.contains_fixed_descendants = has_transform_or_filter(s);
  b.inline_level_before_blockified = s.inline_level_before_blockified;
  b.table.border_collapse = layout_keyword(s.border_collapse);
  b.table.spacing_x = s.border_spacing_x;
  b.table.spacing_y = s.border_spacing_y;
  b.table.layout = layout_keyword(s.table_layout);
  b.table.empty_cells = layout_keyword(s.empty_cells);
  b.table.caption_side = layout_keyword(s.caption_side);
  b.table.border_style = {layout_keyword(s.border_top.style), layout_keyword(s.border_right.style),
                          layout_keyword(s.border_bottom.style), layout_keyword(s.border_left.style)};
  b.multicol.count = s.column_count;
  // `auto` leaves the width unset, which differs from a width of 0. A negative px value is raised
  // to 0.
  if (!s.column_width.is_auto()) b.multicol.width = std::max<layout::CSSPixels>(0, s.column_width.px);
  // Columns are 1em apart for `normal`, where flex and grid items are not apart at all.
  b.multicol.gap = s.column_gap_normal ? L::Length::make_px(s.font_size) : length_from(s.column_gap);
  b.multicol.fill = layout_keyword(s.column_fill);
  b.column_span = layout_keyword(s.column_span);
  b.break_inside = layout_keyword(s.break_inside);
  b.break_before = layout_keyword(s.break_before);
  b.break_after = layout_keyword(s.break_after);
  return b;
}

// Walks the styled tree depth first and drives the builder with matching open and close calls.
// Boxes carry their styled id as an int, and `images` is keyed by the same number, so a box's
// picture can be found from its id. A tree without a root gives an empty result.
BoxTree build_box_tree(const S::StyledTree& tree, const Resources* resources) {
  BoxTree out;
  if (tree.root == S::kNoStyled) return out;
  L::BoxTreeBuilder builder;
  // An element with a box that isn't a picture passes through the stack twice: once to open its
  // box and queue its children, then with `closing` set once they are done.
  struct Step {
    S::StyledId id;
    bool closing;
  };
  // The stack is held here instead of in recursive calls, so deeply nested documents can't exhaust
  // the call stack in this walk.
  std::vector<Step> steps{{tree.root, false}};
  while (!steps.empty()) {
    // Taken by value, because the pop destroys the entry and the pushes below may move the
    // vector's storage.
    Step step = steps.back();
    steps.pop_back();
    if (step.closing) {
      builder.close();
      continue;
    }
    const auto& node = tree.node(step.id);
    if (node.is_text) {
      const auto transform = node.style->text_transform;
      // Used for the text's own transform and for the first line's. The language is looked up only
      // when there is a transform to apply.
      auto transformed = [&](S::TextTransform t) {
        return t == S::TextTransform::none
                   ? std::string(tree.text(step.id))
                   : transform_text(tree.text(step.id), t, tree.document->language(node.dom));
      };
      // A second version of the same text, made only when ::first-line transforms it differently.
      // For "abc" with an uppercase first line the builder gets "abc" and "ABC", since where the
      // line ends isn't known before layout.
      std::optional<std::string> first_line;
      if (node.first_line_style && node.first_line_style->text_transform != transform)
        first_line = transformed(node.first_line_style->text_transform);
      if (transform == S::TextTransform::none && !first_line) {
        builder.text(tree.text(step.id));  // most text: no copy to make first
      } else {
        builder.text(transformed(transform), first_line);
      }
      continue;
    }
    // A pseudo-element has no tag or attributes of its own, so each step that reads them is
    // skipped for it.
    const bool pseudo = tree.is_pseudo(step.id);
    // A <br> becomes a break in the builder: no box is opened for it, and its children aren't
    // walked.
    if (!pseudo && tree.dom_node(step.id).tag == "br") {
      builder.line_break();
      continue;
    }
    L::BoxStyle style = box_style_from(*node.style);
    if (node.pseudo == css::PseudoElement::marker) mark_list_marker(*node.style, style);
    // Has to follow box_style_from, which builds the whole record anew; hints written earlier
    // would be lost.
    if (!pseudo) {
      read_table_spans(tree.dom_node(step.id), style.table);
      read_table_dimensions(tree.dom_node(step.id), *node.style, style);
    }
    // Both calls of the builder are made at once, with no closing step queued. The box is opened
    // whether or not a picture was found, but `images` gets an entry only when there is one.
    if (!pseudo && is_image_element(tree, step.id)) {
      // A picture's inside is the picture: its children (an SVG's shapes) aren't boxes.
      if (auto image = make_replaced(tree, step.id, resources, style))
        out.images[static_cast<int>(step.id)] = image;
      // The style is moved away here, so make_replaced must have finished with it by now.
      builder.open(std::move(style), static_cast<int>(step.id));
      builder.close();
      continue;
    }
    builder.open(std::move(style), static_cast<int>(step.id));
    // Has to come between opening the box and its children, while the builder's current box is
    // still this one.
    if (node.first_line_style) builder.first_line(box_style_from(*node.first_line_style));
    // The closing step goes in beneath the children so that it comes out after them. For children
    // a and b the stack gets close, b, a, and the builder sees open, a, b, close.
    steps.push_back({step.id, true});
    // Pushed in reverse because the last one in is the first one out; this keeps the boxes in
    // document order.
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) steps.push_back({*it, false});
  }
  // The stack has run empty, so each opened box has had its close before the tree is taken from
  // the builder.
  out.root = builder.finish();
  out.elements_over_depth_cap = builder.elements_over_depth_cap();
  return out;
}

}  // namespace htmldraw::page
