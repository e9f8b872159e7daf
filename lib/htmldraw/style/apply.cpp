// Computed values (CSS Cascading Level 4, section 4.4): lengths made absolute, keywords made enums,
// currentColor resolved, percentages kept for layout.
#include "htmldraw/style/apply.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include <fmt/format.h>

#include "htmldraw/css/tokenizer.h"
#include "htmldraw/style/calc_expression.h"
#include "htmldraw/style/value_reading.h"

namespace htmldraw::style {
namespace {

using css::PropertyId;
using P = css::PropertyId;
using css::Value;

// The initial value of a property is whatever a default-constructed ComputedStyle holds in its
// fields, so changing a member's default there changes what apply_initial hands out. The seven
// colours that start as currentColor are the exception, see is_current_color_initial.
const ComputedStyle& initial_style() {
  // Never destroyed: a drawing given up on at its time limit may still use it as the process exits.
  static const ComputedStyle& kInitial = *new ComputedStyle();
  // Callers share this one object by const reference, and the function-local static makes its
  // first construction thread-safe.
  return kInitial;
}

// Font-relative units ask the fonts only when a value holds one; font-family, font-weight and font-style
// are applied before the properties that may.
std::function<css::FontUnitRatios()> font_units_of(const ComputedStyle& style, const ApplyContext& c) {
  // Without a source the result is an empty std::function, which must be tested before it is
  // called.
  if (c.font_units == nullptr) return {};
  // The lambda keeps a reference to the style, not a copy: the style must outlive the length
  // context, and the family, weight and style used are those in force when a length asks for them.
  return [source = c.font_units, &style] {
    // The source learns only whether the style differs from normal, not which other style it is.
    return source->ratios(style.font_family, style.font_weight, style.font_style != FontStyle::normal);
  };
}

// Lengths in em resolve against style.font_size as it stands at this moment, so the element's font
// size has to be final before any other length is read. font_size_value can't use this for that
// reason and builds its own context from the parent. The viewport pointer must not be null.
css::LengthContext length_context(const ComputedStyle& style, const ApplyContext& c) {
  return css::LengthContext{style.font_size, c.root_font_size, c.viewport->width, c.viewport->height,
                            font_units_of(style, c)};
}

// Unlike to_px, this carries a percentage or a calc tree along in the Length, for layout to finish
// once it knows the size the percentage refers to.
Length to_length(const css::Numeric& n, const css::LengthContext& lc) {
  return internal::length_from(css::resolve_length(n, lc));
}

// A value that can only be px (em etc. resolved); percentages are not allowed where this is used.
float to_px(const css::Numeric& n, const css::LengthContext& lc) {
  // Just the px part is read, so a percentage or an unevaluated tree would be dropped without
  // notice; a property that accepts percentages has to go through to_length.
  return static_cast<float>(css::resolve_length(n, lc).px);
}

// A size keyword's length kind, matched by name.
Length::Kind size_kind(css::keyword::Size k) {
  // The macro list expands to one case per size keyword. A keyword added to the list without an
  // enumerator of the same name in Length::Kind therefore fails to compile instead of mapping
  // wrongly.
  switch (k) {
#define HTMLDRAW_SIZE_KIND(name, text, ...) \
  case css::keyword::Size::name:            \
    return Length::Kind::name;
    HTMLDRAW_KEYWORDS_SIZE(HTMLDRAW_SIZE_KIND)
#undef HTMLDRAW_SIZE_KIND
  }
  // Reached only by a number that is no enumerator of the list, since the listed ones return
  // above.
  return Length::Kind::auto_;
}

// vertical-align's keyword as its kind, matched by name.
VerticalAlignKind vertical_align_kind(css::keyword::VerticalAlign k) {
  // Matching by name rather than by number lets VerticalAlignKind have its own order and an extra
  // `length` kind that is no keyword.
  switch (k) {
#define HTMLDRAW_VERTICAL_ALIGN_CASE(name, text, ...) \
  case css::keyword::VerticalAlign::name:             \
    return VerticalAlignKind::name;
    HTMLDRAW_KEYWORDS_VERTICAL_ALIGN(HTMLDRAW_VERTICAL_ALIGN_CASE)
#undef HTMLDRAW_VERTICAL_ALIGN_CASE
  }
  // Reached only by a number outside the keyword list.
  return VerticalAlignKind::baseline;
}

// Reads the sizing properties and flex-basis. A keyword of 0 or more means the value is that
// keyword and there may be no number to read; a negative one means numbers[0] holds the size.
Length size_value(const Value& v, const css::LengthContext& lc) {
  // The cast is right only for properties whose keyword list is the Size one.
  if (v.keyword >= 0) return Length{size_kind(static_cast<css::keyword::Size>(v.keyword)), 0, 0, nullptr};
  Length l = to_length(v.numbers[0], lc);
  // Negative sizes from calc() clamp to zero at used time; min/max sizes too.
  if (l.calc == nullptr && l.percent == 0 && l.px < 0) l.px = 0;
  // So calc(10px - 30px), which is -20px, comes out as 0, while calc(50% - 30px) keeps its
  // negative part: its sign isn't known until layout supplies the base for the percentage.
  return l;
}

// Whatever the keyword, the result is auto, so this fits only properties with no other keyword.
// Negative lengths pass unchanged, as margins and the top, right, bottom and left offsets may be
// negative.
Length length_or_auto(const Value& v, const css::LengthContext& lc) {
  if (v.keyword >= 0) return Length::make_auto();
  return to_length(v.numbers[0], lc);
}

// auto, from-font (a thickness's second keyword) or a length-percentage.
DecorationLength decoration_length(const Value& v, const css::LengthContext& lc) {
  if (v.keyword >= 0) {
    // Tests the index directly, so auto has to stay first in the keyword list of each property
    // read here; any other keyword counts as from-font.
    return {v.keyword == 0 ? DecorationLength::Kind::auto_ : DecorationLength::Kind::from_font, {}};
  }
  return {DecorationLength::Kind::length, to_length(v.numbers[0], lc)};
}

// Border widths snap as a browser's do: above 0 they are at least 1px, then whole pixels.
float border_width(const Value& v, const css::LengthContext& lc) {
  // Outlines, column rules and text strokes take their widths from here too, so they snap the same
  // way.
  float w;
  if (v.keyword >= 0) {
    using B = css::keyword::BorderWidth;
    const auto k = static_cast<B>(v.keyword);
    // The last branch is for whatever keyword is neither thin nor medium, that is thick.
    w = k == B::thin ? 1 : k == B::medium ? 3 : 5;
  } else {
    w = to_px(v.numbers[0], lc);
  }
  // The order of the tests matters: 0 and below must leave before the 1px minimum applies, or a
  // border of no width would become visible. For example 0 gives 0, 0.4 gives 1 and 2.7 gives 2.
  if (w <= 0) return 0;
  if (w < 1) return 1;
  return std::floor(w);
}

// xx-small .. xxx-large, as a browser sizes them for a 16 px medium, and for its 13 px monospace medium
// from its own table; other mediums in proportion.
float keyword_font_size(css::keyword::FontSize keyword, float medium, bool monospace) {
  // Both tables are indexed by the keyword's enumerator, so the enumerators from xx-small to
  // xxx-large must start at 0 and keep this order.
  constexpr float kSizes[] = {9, 10, 13, 16, 18, 24, 32, 48};
  constexpr float kMonospaceSizes[] = {9, 9, 10, 13, 16, 20, 26, 40};
  const auto index = static_cast<std::size_t>(keyword);
  // A keyword past the end of the tables yields the medium size rather than a read out of bounds.
  if (index >= std::size(kSizes)) return medium;
  // With a medium of 20, large gives 18 * 20 / 16 = 22.5.
  if (!monospace) return kSizes[index] * medium / 16;
  // The monospace table isn't simply the other one scaled: large is 16 here, where 18 * 13 / 16
  // would give 14.6. So the exact table is used for the common medium, and the proportion below
  // only for others.
  if (medium == 16) return kMonospaceSizes[index];
  // Scales twice, by medium / 16 and by 13 / 16: large at a medium of 20 gives 18 * 20 * 13 / 256,
  // about 18.3.
  return kSizes[index] * medium * 13 / (16 * 16);
}

// True only when the generic name is the whole list; `Courier, monospace` doesn't count. The size
// test comes first, so front() is never called on an empty list.
bool is_monospace_alone(const std::vector<std::string>& families) {
  return families.size() == 1 && css::equals_ignoring_case(families.front(), "monospace");
}

// Everything relative in font-size refers to the parent's font, so this takes no style of the
// element itself, whose size is only now being worked out. The caller stores the result and
// records how it came about, for follow_generic_family.
float font_size_value(const Value& v, const ApplyContext& c) {
  float parent = c.parent->font_size;
  if (v.keyword >= 0) {
    using F = css::keyword::FontSize;
    // smaller and larger are one step of 1.2 from the parent: 20 becomes about 16.7 or 24. The
    // other keywords depend on the root's medium size and ignore the parent.
    switch (static_cast<F>(v.keyword)) {
      case F::smaller:
        return parent / 1.2f;
      case F::larger:
        return parent * 1.2f;
      default:
        // Sized as for a proportional family whatever the element's family is;
        // follow_generic_family works the size out again when the family is monospace alone.
        return keyword_font_size(static_cast<F>(v.keyword), c.viewport->root_font_size, false);
    }
  }
  // Both the em size and the font metrics come from the parent, so ex and ch measure the parent's
  // font as well.
  css::LengthContext lc{parent, c.root_font_size, c.viewport->width, c.viewport->height,
                        font_units_of(*c.parent, c)};
  css::ResolvedLength r = css::resolve_length(v.numbers[0], lc);
  // A linear value is a sum of px and a percentage: calc(1em + 50%) under a 20px parent is 20 + 50
  // * 20 / 100 = 30. Any other is evaluated as a tree, with the parent's size as the base for its
  // percentages.
  double px = r.linear ? r.px + r.percent * parent / 100 : css::evaluate(r.tree, parent);
  // The lower bound catches negative results of calc(), the upper one keeps absurd sizes finite.
  return static_cast<float>(std::clamp(px, 0.0, 1e6));
}

// Takes the parent's computed weight because bolder and lighter are relative to it. The result is
// a plain number, so descendants inherit the weight and not the keyword.
int font_weight_value(const Value& v, int parent) {
  using W = css::keyword::FontWeight;
  if (v.keyword >= 0) {
    switch (static_cast<W>(v.keyword)) {
      case W::normal:
        return 400;
      case W::bold:
        return 700;
      case W::bolder:
        // A parent of 300 gives 400, one of 400 gives 700 and one of 600 gives 900.
        return parent < 350 ? 400 : parent < 550 ? 700 : 900;
      case W::lighter:
        // A parent of 500 gives 100, one of 700 gives 400 and one of 800 gives 700.
        return parent < 550 ? 100 : parent < 750 ? 400 : 700;
    }
  }
  double w = css::evaluate_number(v.numbers[0]);
  // Rounds before clamping, so 0.4 becomes 0 and then 1. The bounds are long because std::lround
  // returns long and std::clamp wants a single type.
  return static_cast<int>(std::clamp(std::lround(w), 1L, 1000L));
}

// A plain number stays a factor, so a descendant with another font size multiplies it by its own
// size; a length or percentage becomes px here and is inherited as that fixed height.
LineHeight line_height_value(const Value& v, const ComputedStyle& style, const css::LengthContext& lc) {
  // The default LineHeight stands for the keyword.
  if (v.keyword >= 0) return LineHeight{};
  const css::Numeric& n = v.numbers[0];
  if (n.category == css::Category::number) {
    return LineHeight{LineHeight::Kind::number, static_cast<float>(std::max(0.0, css::evaluate_number(n)))};
  }
  css::ResolvedLength r = css::resolve_length(n, lc);
  // Percentages refer to the element's own font size, not the parent's, so font-size must be
  // applied first: 150% at 20px is 30px.
  double px = r.linear ? r.px + r.percent * style.font_size / 100 : css::evaluate(r.tree, style.font_size);
  return LineHeight{LineHeight::Kind::px, static_cast<float>(std::max(0.0, px))};
}

// Reads two numbers without checking, so a corner written with one radius must arrive here with
// that radius in both places.
CornerRadius radius_value(const Value& v, const css::LengthContext& lc) {
  return CornerRadius{to_length(v.numbers[0], lc), to_length(v.numbers[1], lc)};
}

// For values that are pure numbers, which need no length context to evaluate.
float number(const Value& v) { return static_cast<float>(css::evaluate_number(v.numbers[0])); }

// The value must hold a T: an unset `typed` can't be dereferenced, and std::get throws
// std::bad_variant_access for another type. The reference points into the value, so it is good
// only while the value lives.
template <class T>
const T& typed(const Value& v) {
  return std::get<T>(*v.typed);
}

// A typed value with its lengths made px in the element's context.
css::TransformList absolute(css::TransformList list, const css::LengthContext& lc) {
  // The list was taken by value, here and in the overloads below, so the parsed value keeps its
  // relative units and can be resolved again for an element with another font size.
  for (auto& f : list.functions) {
    f.x = css::absolutize(f.x, lc);
    f.y = css::absolutize(f.y, lc);
    f.z = css::absolutize(f.z, lc);
  }
  return list;
}

// The in-place overloads serve types nested in others: this one is used for shadow lists and for
// the shadow inside a filter function. The shadow's colour is left as parsed.
void absolutize(css::Shadow& s, const css::LengthContext& lc) {
  for (css::Numeric* n : {&s.offset_x, &s.offset_y, &s.blur, &s.spread}) *n = css::absolutize(*n, lc);
}

// Shared by position lists, gradients, clip shapes and transform origins, each of which holds
// positions.
void absolutize(css::Position& p, const css::LengthContext& lc) {
  p.x = css::absolutize(p.x, lc);
  p.y = css::absolutize(p.y, lc);
}

// Radius and shadow are converted for every function without looking at which filter it is, so a
// new filter that reuses either field needs no change here.
css::FilterList absolute(css::FilterList list, const css::LengthContext& lc) {
  for (auto& f : list.functions) {
    f.radius = css::absolutize(f.radius, lc);
    absolutize(f.shadow, lc);
  }
  return list;
}

css::ShadowList absolute(css::ShadowList list, const css::LengthContext& lc) {
  for (auto& s : list.shadows) absolutize(s, lc);
  return list;
}

css::PositionList absolute(css::PositionList list, const css::LengthContext& lc) {
  for (auto& p : list.positions) absolutize(p, lc);
  return list;
}

// For properties whose whole value is one position, such as object-position.
css::Position absolute(css::Position p, const css::LengthContext& lc) {
  absolutize(p, lc);
  return p;
}

// Converts each place where a shape may hold a length, whatever kind of shape it is. The `clip`
// property goes through here too, as it is stored in the same type.
css::ClipPath absolute(css::ClipPath shape, const css::LengthContext& lc) {
  for (auto& n : shape.lengths) n = css::absolutize(n, lc);
  // Only the length inside each radius is replaced; whatever else the radius records stays.
  for (auto* r : {&shape.radius_x, &shape.radius_y}) r->length = css::absolutize(r->length, lc);
  absolutize(shape.at, lc);
  return shape;
}

// The depth is converted apart from the position, which has only x and y.
css::TransformOrigin absolute(css::TransformOrigin origin, const css::LengthContext& lc) {
  absolutize(origin.position, lc);
  origin.z = css::absolutize(origin.z, lc);
  return origin;
}

css::BackgroundSizeList absolute(css::BackgroundSizeList list, const css::LengthContext& lc) {
  for (auto& size : list.sizes) {
    for (auto* side : {&size.width, &size.height}) {
      // The first star follows the loop's pointer, the second opens the side itself. A side
      // without a length stays unset, so that layout can still tell it from a length of 0.
      if (*side) **side = css::absolutize(**side, lc);
    }
  }
  return list;
}

// Serves background-image and mask-image.
css::BackgroundImages absolute(css::BackgroundImages images, const css::LengthContext& lc) {
  for (auto& image : images.layers) {
    // Lengths are looked for only in gradients; any other layer is passed on as it came.
    if (!image.gradient) continue;
    css::Gradient& g = *image.gradient;
    for (auto* size : {&g.size_x, &g.size_y}) {
      if (*size) **size = css::absolutize(**size, lc);
    }
    absolutize(g.position, lc);
    for (auto& stop : g.stops) {
      // A stop without a position stays without one; giving it a number here would fix a place
      // that depends on its neighbours.
      if (stop.position) *stop.position = css::absolutize(*stop.position, lc);
    }
  }
  return images;
}

// The grid types have in-place absolutize overloads in css, so the value is copied first: typed()
// returns a const reference to the parsed one. T can't be deduced from the arguments and has to be
// named by the caller.
template <class T>
T absolute_grid(const Value& v, const css::LengthContext& lc) {
  T out = typed<T>(v);
  css::absolutize(out, lc);
  return out;
}

// Spreads the parser's bit set over named fields. Flags of 0, with no feature asked for, leave
// every one of them off.
FontVariantNumeric numeric_value(std::uint32_t flags) {
  using namespace css::numeric_flag;
  FontVariantNumeric f;
  f.lining_nums = flags & lining;
  f.oldstyle_nums = flags & oldstyle;
  f.proportional_nums = flags & proportional;
  f.tabular_nums = flags & tabular;
  f.diagonal_fractions = flags & diagonal;
  f.stacked_fractions = flags & stacked;
  f.ordinal = flags & ordinal;
  f.slashed_zero = flags & slashed_zero;
  return f;
}

// The SVG paint properties: kept as text for the SVG renderer, nothing of their own to copy.
#define SVG_PAINT_CASES      \
  case P::fill:              \
  case P::fill_opacity:      \
  case P::stroke:            \
  case P::stroke_width:      \
  case P::stroke_dasharray:  \
  case P::stroke_linecap:    \
  case P::stroke_linejoin:   \
  case P::stroke_opacity:    \
  case P::stroke_dashoffset: \
  case P::stroke_miterlimit: \
  case P::fill_rule:         \
  case P::stop_color:        \
  case P::stop_opacity:

// Calls `each(from.field, to.field)` for every field of `id`'s computed value: one list of them for copying
// and comparing.
template <class From, class To, class Each>
void for_each_field(PropertyId id, From& from, To& to, Each&& each) {
// The property and the member are separate arguments because they often differ: border_top_width
// lives in border_top.width, and color_scheme is kept as dark_scheme.
#define COPY(pid, member)         \
  case P::pid:                    \
    each(from.member, to.member); \
    break;
// An alignment property and its `safe` flag.
#define COPY_ALIGN(pid)                   \
  case P::pid:                            \
    each(from.pid, to.pid);               \
    each(from.pid##_safe, to.pid##_safe); \
    break;
  // There is no default case on purpose of checking: a compiler that warns about unhandled
  // enumerators then points at a property that was added without an entry here.
  switch (id) {
    // Each entry must name every field that apply_value writes for the property. A field missed
    // here would not be inherited, not be reset by `initial`, and not be seen as different by
    // same_property.
    COPY(display, display)
    COPY(position, position)
    COPY(box_sizing, box_sizing)
    COPY(width, width)
    COPY(height, height)
    COPY(min_width, min_width)
    COPY(min_height, min_height)
    COPY(max_width, max_width)
    COPY(max_height, max_height)
    COPY(margin_top, margin_top)
    COPY(margin_right, margin_right)
    COPY(margin_bottom, margin_bottom)
    COPY(margin_left, margin_left)
    COPY(padding_top, padding_top)
    COPY(padding_right, padding_right)
    COPY(padding_bottom, padding_bottom)
    COPY(padding_left, padding_left)
    COPY(border_top_width, border_top.width)
    COPY(border_right_width, border_right.width)
    COPY(border_bottom_width, border_bottom.width)
    COPY(border_left_width, border_left.width)
    COPY(border_top_style, border_top.style)
    COPY(border_right_style, border_right.style)
    COPY(border_bottom_style, border_bottom.style)
    COPY(border_left_style, border_left.style)
    COPY(border_top_color, border_top.color)
    COPY(border_right_color, border_right.color)
    COPY(border_bottom_color, border_bottom.color)
    COPY(border_left_color, border_left.color)
    COPY(border_top_left_radius, radius_top_left)
    COPY(border_top_right_radius, radius_top_right)
    COPY(border_bottom_right_radius, radius_bottom_right)
    COPY(border_bottom_left_radius, radius_bottom_left)
    COPY(top, top)
    COPY(right, right)
    COPY(bottom, bottom)
    COPY(left, left)
    case P::z_index:
      // The number alone can't tell auto from an explicit 0, as apply_value stores 0 for both, so
      // the flag travels with it.
      each(from.z_index, to.z_index);
      each(from.z_index_auto, to.z_index_auto);
      break;
      COPY(overflow_x, overflow_x)
      COPY(overflow_y, overflow_y)
      COPY(float_, float_)
      COPY(clear, clear)
      COPY(aspect_ratio, aspect_ratio)
      COPY(object_fit, object_fit)
      COPY(flex_direction, flex_direction)
      COPY(flex_wrap, flex_wrap)
      COPY(flex_grow, flex_grow)
      COPY(flex_shrink, flex_shrink)
      COPY(flex_basis, flex_basis)
      COPY_ALIGN(justify_content)
      COPY_ALIGN(align_items)
      COPY_ALIGN(align_self)
      COPY_ALIGN(align_content)
      COPY_ALIGN(justify_items)
      COPY_ALIGN(justify_self)
      COPY(row_gap, row_gap)
    case P::column_gap:
      // The flag separates `normal` from a gap given as a length, and has to be copied with it.
      each(from.column_gap, to.column_gap);
      each(from.column_gap_normal, to.column_gap_normal);
      break;
      COPY(order, order)
      COPY(font_family, font_family)
    case P::font_size:
      // The keyword and the fixed flag say where the size came from. A child inherits them so that
      // follow_generic_family can size it anew: under a parent at medium, 16px, a child in
      // monospace alone becomes 13px.
      each(from.font_size, to.font_size);
      each(from.font_size_keyword, to.font_size_keyword);
      each(from.font_size_fixed, to.font_size_fixed);
      break;
      COPY(font_weight, font_weight)
      COPY(font_style, font_style)
      COPY(font_variant_numeric, font_variant_numeric)
      COPY(font_variant_ligatures, font_variant_ligatures)
      COPY(font_variant_caps, font_variant_caps)
      COPY(font_variant_alternates, font_variant_alternates)
      COPY(font_feature_settings, font_feature_settings)
      COPY(line_height, line_height)
      COPY(letter_spacing, letter_spacing)
      COPY(word_spacing, word_spacing)
      COPY(text_align, text_align)
      COPY(text_transform, text_transform)
      COPY(white_space, white_space)
      COPY(direction, direction)
      COPY(word_break, word_break)
      COPY(overflow_wrap, overflow_wrap)
      COPY(hyphens, hyphens)
    case P::tab_size:
      // The flag gives the number its unit, so copying one without the other would turn 4
      // characters into 4 pixels.
      each(from.tab_size, to.tab_size);
      each(from.tab_size_px, to.tab_size_px);
      break;
      COPY(text_indent, text_indent)
      COPY(color, color)
      COPY(visibility, visibility)
      COPY(text_overflow, text_overflow)
      COPY(box_decoration_break, box_decoration_break)
    case P::text_decoration_line:
      // One property kept as three flags; all three are replaced together, so a child's value
      // never mixes with an earlier one.
      each(from.text_decoration.underline, to.text_decoration.underline);
      each(from.text_decoration.overline, to.text_decoration.overline);
      each(from.text_decoration.line_through, to.text_decoration.line_through);
      break;
      COPY(text_decoration_color, text_decoration.color)
      COPY(text_decoration_style, text_decoration.style)
      COPY(text_decoration_thickness, text_decoration.thickness)
      COPY(text_underline_offset, text_underline_offset)
      COPY(text_underline_position, text_underline_position)
      COPY(text_decoration_skip_ink, text_decoration_skip_ink)
      COPY(text_align_last, text_align_last)
      COPY(webkit_text_stroke_width, text_stroke_width)
    case P::webkit_text_fill_color:
      // The flag is off when the value was currentColor, and inheriting it keeps that fact beside
      // the resolved colour.
      each(from.text_fill_color_set, to.text_fill_color_set);
      each(from.text_fill_color, to.text_fill_color);
      break;
    case P::webkit_text_stroke_color:
      // Same pairing of flag and colour as for the fill.
      each(from.text_stroke_color_set, to.text_stroke_color_set);
      each(from.text_stroke_color, to.text_stroke_color);
      break;
      COPY(vertical_align, vertical_align)
      COPY(line_clamp, line_clamp)
      COPY(webkit_line_clamp, webkit_line_clamp)
      COPY(webkit_box_orient, box_orient_vertical)
      COPY(background_color, background_color)
      COPY(opacity, opacity)
      COPY(background_image, background_image)
      COPY(background_size, background_size)
      COPY(background_position, background_position)
      COPY(background_repeat, background_repeat)
      COPY(background_clip, background_clip)
      COPY(background_origin, background_origin)
      COPY(box_shadow, box_shadow)
      COPY(text_shadow, text_shadow)
      COPY(transform, transform)
      COPY(translate, translate)
      COPY(rotate, rotate)
      COPY(scale, scale)
      COPY(transform_origin, transform_origin)
      COPY(transform_box, transform_box)
      COPY(perspective, perspective)
      COPY(perspective_origin, perspective_origin)
      COPY(backface_visibility, backface_visibility)
      COPY(transform_style, transform_style)
      COPY(filter, filter)
      COPY(backdrop_filter, backdrop_filter)
      COPY(grid_template_columns, grid_template_columns)
      COPY(grid_template_rows, grid_template_rows)
      COPY(grid_template_areas, grid_template_areas)
      COPY(grid_auto_flow, grid_auto_flow)
      COPY(grid_auto_columns, grid_auto_columns)
      COPY(grid_auto_rows, grid_auto_rows)
      COPY(grid_column_start, grid_column_start)
      COPY(grid_column_end, grid_column_end)
      COPY(grid_row_start, grid_row_start)
      COPY(grid_row_end, grid_row_end)
      COPY(object_position, object_position)
      COPY(content, content)
      COPY(quotes, quotes)
      COPY(counter_reset, counter_reset)
      COPY(counter_increment, counter_increment)
      COPY(counter_set, counter_set)
      COPY(list_style_type, list_style_type)
      COPY(list_style_position, list_style_position)
      COPY(border_collapse, border_collapse)
    case P::border_spacing:
      // The horizontal and vertical spacing are a single value of this property.
      each(from.border_spacing_x, to.border_spacing_x);
      each(from.border_spacing_y, to.border_spacing_y);
      break;
      COPY(table_layout, table_layout)
      COPY(empty_cells, empty_cells)
      COPY(caption_side, caption_side)
      COPY(outline_width, outline.width)
      COPY(outline_style, outline.style)
      COPY(outline_color, outline.color)
      COPY(outline_offset, outline_offset)
      COPY(column_count, column_count)
      COPY(column_width, column_width)
      COPY(column_rule_width, column_rule.width)
      COPY(column_rule_style, column_rule.style)
      COPY(column_rule_color, column_rule.color)
      COPY(column_fill, column_fill)
      COPY(column_span, column_span)
      COPY(break_inside, break_inside)
      COPY(break_before, break_before)
      COPY(break_after, break_after)
      COPY(mix_blend_mode, mix_blend_mode)
      COPY(isolation, isolation)
      COPY(background_blend_mode, background_blend_mode)
      COPY(clip_path, clip_path)
      COPY(clip, clip)
      COPY(mask_image, mask_image)
      COPY(mask_mode, mask_mode)
      COPY(mask_repeat, mask_repeat)
      COPY(mask_position, mask_position)
      COPY(mask_size, mask_size)
      COPY(mask_origin, mask_origin)
      COPY(mask_clip, mask_clip)
      COPY(mask_composite, mask_composite)
      COPY(color_scheme, dark_scheme)
      SVG_PAINT_CASES
    case P::count_:
      // The SVG paint cases fall through to this break, so `each` isn't called for them: copying
      // such a property does nothing, and comparing it always finds it equal.
      break;
  }
#undef COPY
#undef COPY_ALIGN
}

// Backs inherit, initial and unset alike; they differ only in the style they copy from.
void copy_property(PropertyId id, const ComputedStyle& from, ComputedStyle& to) {
  for_each_field(id, from, to, [](const auto& field, auto& into) { into = field; });
}

// Compares with the same field list that copying uses, so two styles are equal for a property
// exactly when copying it from one to the other would change nothing.
bool same_property(PropertyId id, const ComputedStyle& a, const ComputedStyle& b) {
  bool same = true;
  // `same` is tested first, so after one difference the remaining fields are visited but no longer
  // compared.
  for_each_field(id, a, b, [&](const auto& x, const auto& y) { same = same && x == y; });
  return same;
}

// These properties start as currentColor, which depends on the element, so their initial value
// can't come from the shared initial style.
bool is_current_color_initial(PropertyId id) {
  return id == P::border_top_color || id == P::border_right_color || id == P::border_bottom_color ||
         id == P::border_left_color || id == P::text_decoration_color || id == P::outline_color ||
         id == P::column_rule_color;
}

// Reads style.color for the current-colour properties, so `color` must already be applied to this
// style.
void apply_initial(PropertyId id, ComputedStyle& style) {
  if (is_current_color_initial(id)) {
    // A scratch style holds the element's colour in each of those fields, and copy_property then
    // picks out the one that `id` names. That way the mapping from property to field stays in
    // for_each_field alone.
    ComputedStyle current;
    // This chain and is_current_color_initial list the same properties. One added there but not
    // here would be reset to the scratch style's default colour.
    current.border_top.color = current.border_right.color = current.border_bottom.color =
        current.border_left.color = current.text_decoration.color = current.outline.color =
            current.column_rule.color = style.color;
    copy_property(id, current, style);
    return;
  }
  copy_property(id, initial_style(), style);
}

}  // namespace

// The parent's computed value is copied, not its declaration, so relative units aren't resolved a
// second time against this element.
void apply_unset(PropertyId id, ComputedStyle& style, const ApplyContext& c) {
  if (css::is_inherited(id)) {
    copy_property(id, *c.parent, style);
  } else {
    apply_initial(id, style);
  }
}

// Computes one declared value and stores it in `s`. Calls must come in dependency order, because
// later ones read what earlier ones left in `s`: color-scheme before any colour, `color` before
// those that may say currentColor, and the font properties with the font size before other
// lengths.
void apply_value(PropertyId id, const Value& v, ComputedStyle& s, const ApplyContext& c) {
  // The CSS-wide keywords are dealt with first and return, since such a value has no keyword,
  // number or colour of its own for the cases below to read.
  switch (v.wide) {
    case Value::Wide::inherit:
      copy_property(id, *c.parent, s);
      return;
    case Value::Wide::initial:
      apply_initial(id, s);
      return;
    case Value::Wide::unset:
      apply_unset(id, s, c);
      return;
    case Value::Wide::none:
      break;
  }
  // Built anew for each value, from the font size `s` has now. This stays cheap because the font
  // source is only wrapped here and not asked.
  css::LengthContext lc = length_context(s, c);
  // A keyword's index in its property's list is its enumerator in the table both are made from.
  auto kw = [&]<typename E>(E& field) {
    // Compares the addresses of the two tables, not their texts, so debug builds catch a field
    // whose enum comes from another property's list even if the words look alike.
    assert(css::keywords(id).data() == css::keyword::texts_of(E{}).data());
    field = static_cast<E>(v.keyword);
  };
  // Each case may rely on the parser having accepted the value for this property: numbers, colour
  // and typed content are read without checks.
  switch (id) {
    case P::display:
      kw(s.display);
      break;
    case P::position:
      kw(s.position);
      break;
    case P::box_sizing:
      kw(s.box_sizing);
      break;
    case P::width:
      s.width = size_value(v, lc);
      break;
    case P::height:
      s.height = size_value(v, lc);
      break;
    case P::min_width:
      s.min_width = size_value(v, lc);
      break;
    case P::min_height:
      s.min_height = size_value(v, lc);
      break;
    case P::max_width:
      s.max_width = size_value(v, lc);
      break;
    case P::max_height:
      s.max_height = size_value(v, lc);
      break;
    case P::margin_top:
      s.margin_top = length_or_auto(v, lc);
      break;
    case P::margin_right:
      s.margin_right = length_or_auto(v, lc);
      break;
    case P::margin_bottom:
      s.margin_bottom = length_or_auto(v, lc);
      break;
    case P::margin_left:
      s.margin_left = length_or_auto(v, lc);
      break;
    case P::padding_top:
      s.padding_top = to_length(v.numbers[0], lc);
      break;
    case P::padding_right:
      s.padding_right = to_length(v.numbers[0], lc);
      break;
    case P::padding_bottom:
      s.padding_bottom = to_length(v.numbers[0], lc);
      break;
    case P::padding_left:
      s.padding_left = to_length(v.numbers[0], lc);
      break;
    case P::border_top_width:
      s.border_top.width = border_width(v, lc);
      break;
    case P::border_right_width:
      s.border_right.width = border_width(v, lc);
      break;
    case P::border_bottom_width:
      s.border_bottom.width = border_width(v, lc);
      break;
    case P::border_left_width:
      s.border_left.width = border_width(v, lc);
      break;
    case P::border_top_style:
      kw(s.border_top.style);
      break;
    case P::border_right_style:
      kw(s.border_right.style);
      break;
    case P::border_bottom_style:
      kw(s.border_bottom.style);
      break;
    case P::border_left_style:
      kw(s.border_left.style);
      break;
    case P::border_top_color:
      // The second argument is what currentColor turns into, the third picks the scheme for
      // colours that depend on it. Both are read from `s`, so they must be final by now.
      s.border_top.color = to_color(*v.color, s.color, s.dark_scheme);
      break;
    case P::border_right_color:
      s.border_right.color = to_color(*v.color, s.color, s.dark_scheme);
      break;
    case P::border_bottom_color:
      s.border_bottom.color = to_color(*v.color, s.color, s.dark_scheme);
      break;
    case P::border_left_color:
      s.border_left.color = to_color(*v.color, s.color, s.dark_scheme);
      break;
    case P::border_top_left_radius:
      s.radius_top_left = radius_value(v, lc);
      break;
    case P::border_top_right_radius:
      s.radius_top_right = radius_value(v, lc);
      break;
    case P::border_bottom_right_radius:
      s.radius_bottom_right = radius_value(v, lc);
      break;
    case P::border_bottom_left_radius:
      s.radius_bottom_left = radius_value(v, lc);
      break;
    case P::top:
      s.top = length_or_auto(v, lc);
      break;
    case P::right:
      s.right = length_or_auto(v, lc);
      break;
    case P::bottom:
      s.bottom = length_or_auto(v, lc);
      break;
    case P::left:
      s.left = length_or_auto(v, lc);
      break;
    case P::z_index:
      // Set before the number, which is read only when the flag is off; a keyword value may have
      // no number.
      s.z_index_auto = v.keyword >= 0;
      // Bounded to 2^30 either way, so the cast to int can't overflow: 2147483647 is stored as
      // 1073741824.
      s.z_index =
          s.z_index_auto ? 0 : static_cast<int>(std::clamp(std::lround(number(v)), -(1L << 30), 1L << 30));
      break;
    case P::overflow_x:
      kw(s.overflow_x);
      break;
    case P::overflow_y:
      kw(s.overflow_y);
      break;
    case P::float_:
      kw(s.float_);
      break;
    case P::clear:
      kw(s.clear);
      break;
    case P::aspect_ratio: {
      // A ratio of 0 stands for no preferred ratio.
      if (v.keyword >= 0) {
        s.aspect_ratio = 0;
        break;
      }
      double w = css::evaluate_number(v.numbers[0]), h = css::evaluate_number(v.numbers[1]);
      // Both sides must be above 0, which also rules out dividing by zero: 16 / 9 gives about
      // 1.78, while 16 / 0 counts as no ratio.
      s.aspect_ratio = (w > 0 && h > 0) ? static_cast<float>(w / h) : 0;
      break;
    }
    case P::object_fit:
      kw(s.object_fit);
      break;
    case P::flex_direction:
      kw(s.flex_direction);
      break;
    case P::flex_wrap:
      kw(s.flex_wrap);
      break;
    case P::flex_grow:
      // calc() can produce a negative factor even where a plain negative number is refused, so it
      // is clamped here.
      s.flex_grow = std::max(0.0f, number(v));
      break;
    case P::flex_shrink:
      s.flex_shrink = std::max(0.0f, number(v));
      break;
    case P::flex_basis:
      s.flex_basis = size_value(v, lc);
      break;
    case P::justify_content:
      kw(s.justify_content);
      // The lowest bit of the flags carries `safe`; it is stored apart from the alignment keyword
      // and is read the same way for the five properties after this one.
      s.justify_content_safe = (v.flags & 1) != 0;
      break;
    case P::align_items:
      kw(s.align_items);
      s.align_items_safe = (v.flags & 1) != 0;
      break;
    case P::align_self:
      kw(s.align_self);
      s.align_self_safe = (v.flags & 1) != 0;
      break;
    case P::align_content:
      kw(s.align_content);
      s.align_content_safe = (v.flags & 1) != 0;
      break;
    case P::justify_items:
      kw(s.justify_items);
      s.justify_items_safe = (v.flags & 1) != 0;
      break;
    case P::justify_self:
      kw(s.justify_self);
      s.justify_self_safe = (v.flags & 1) != 0;
      break;
    case P::row_gap:
      s.row_gap = v.keyword >= 0 ? Length{} : to_length(v.numbers[0], lc);
      break;
    case P::column_gap:
      s.column_gap = v.keyword >= 0 ? Length{} : to_length(v.numbers[0], lc);
      // Kept because `normal` isn't the same as a gap of 0 everywhere: in multi-column layout it
      // stands for 1em. row-gap needs no such flag.
      s.column_gap_normal = v.keyword >= 0;
      break;
    case P::order:
      // Same bound as z-index, so the cast to int can't overflow.
      s.order = static_cast<int>(std::clamp(std::lround(number(v)), -(1L << 30), 1L << 30));
      break;
    case P::font_family:
      s.font_family = v.strings;
      break;
    case P::font_size: {
      s.font_size = font_size_value(v, c);
      using F = css::keyword::FontSize;
      // smaller and larger are keywords but depend on the parent, so they must not be remembered
      // like the absolute ones: recomputing them from the root's medium would lose the parent's
      // size.
      const bool relative_keyword =
          v.keyword == static_cast<int>(F::smaller) || v.keyword == static_cast<int>(F::larger);
      if (v.keyword >= 0 && !relative_keyword) {
        // Remembered so that this element, and descendants that inherit it, can be sized again
        // when the family turns monospace. Not fixed, for the same reason.
        s.font_size_keyword = static_cast<std::int8_t>(v.keyword);
        s.font_size_fixed = false;
        break;
      }
      // -1 marks a size that came from no absolute keyword.
      s.font_size_keyword = -1;
      // The keyword test comes first so that numbers[0] isn't read when there may be none. A
      // calc() expression has no single unit and is treated like px, that is as not font-relative.
      const css::Unit unit = v.keyword >= 0 || !v.numbers[0].is_leaf() ? css::Unit::px : v.numbers[0].unit;
      const bool font_relative = relative_keyword || unit == css::Unit::percent || unit == css::Unit::em ||
                                 unit == css::Unit::ex || unit == css::Unit::ch || unit == css::Unit::cap ||
                                 unit == css::Unit::ic;
      // A size is fixed if it owes nothing to the parent's font, or if the parent's was fixed
      // already. So 20px is fixed, and so is 1.5em beneath it, while 1.5em under a parent at
      // medium is not. Units such as rem and vw aren't in the list above and count as fixed.
      s.font_size_fixed = !font_relative || c.parent->font_size_fixed;
      break;
    }
    case P::font_weight:
      s.font_weight = font_weight_value(v, c.parent->font_weight);
      break;
    case P::font_style:
      kw(s.font_style);
      break;
    case P::font_variant_numeric:
      s.font_variant_numeric = numeric_value(v.flags);
      break;
    case P::font_variant_ligatures:
      s.font_variant_ligatures = typed<css::FontVariantLigatures>(v);
      break;
    case P::font_variant_caps:
      kw(s.font_variant_caps);
      break;
    case P::font_variant_alternates:
      kw(s.font_variant_alternates);
      break;
    case P::font_feature_settings:
      s.font_feature_settings = typed<css::FontFeatureSettings>(v);
      break;
    case P::line_height:
      s.line_height = line_height_value(v, s, lc);
      break;
    case P::letter_spacing:
      // Kept as a bare px number, so only lengths without a percentage fit; word-spacing below
      // keeps a full Length instead.
      s.letter_spacing = v.keyword >= 0 ? 0 : to_px(v.numbers[0], lc);
      break;
    case P::word_spacing:
      s.word_spacing = v.keyword >= 0 ? Length::make_px(0) : to_length(v.numbers[0], lc);
      break;
    case P::text_align:
      kw(s.text_align);
      break;
    case P::text_transform:
      kw(s.text_transform);
      break;
    case P::white_space:
      kw(s.white_space);
      break;
    case P::direction:
      kw(s.direction);
      break;
    case P::word_break:
      kw(s.word_break);
      break;
    case P::hyphens:
      kw(s.hyphens);
      break;
    case P::overflow_wrap:
      kw(s.overflow_wrap);
      break;
    case P::tab_size:
      // Decides how the next line reads the number: 4 is stored as 4 with the flag off, 32px as 32
      // with it on.
      s.tab_size_px = v.numbers[0].category != css::Category::number;
      s.tab_size = s.tab_size_px ? to_px(v.numbers[0], lc) : static_cast<float>(number(v));
      break;
    case P::text_indent:
      s.text_indent = to_length(v.numbers[0], lc);
      break;
    case P::color:
      // currentColor in `color` itself means the inherited colour, so the parent's is passed here,
      // unlike in the other colour cases.
      s.color = to_color(*v.color, c.parent->color, s.dark_scheme);
      break;
    case P::visibility:
      kw(s.visibility);
      break;
    case P::text_overflow:
      kw(s.text_overflow);
      break;
    case P::box_decoration_break:
      kw(s.box_decoration_break);
      break;
    case P::text_decoration_line:
      // The flags hold the complete set, so a line not named in this value is switched off and not
      // left from an earlier one.
      s.text_decoration.underline = v.flags & css::decoration_flag::underline;
      s.text_decoration.overline = v.flags & css::decoration_flag::overline;
      s.text_decoration.line_through = v.flags & css::decoration_flag::line_through;
      break;
    case P::text_decoration_color:
      s.text_decoration.color = to_color(*v.color, s.color, s.dark_scheme);
      break;
    case P::text_decoration_style:
      kw(s.text_decoration.style);
      break;
    case P::text_decoration_thickness:
      s.text_decoration.thickness = decoration_length(v, lc);
      break;
    case P::text_underline_offset:
      s.text_underline_offset = decoration_length(v, lc);
      break;
    case P::text_underline_position:
      kw(s.text_underline_position);
      break;
    case P::text_decoration_skip_ink:
      kw(s.text_decoration_skip_ink);
      break;
    case P::text_align_last:
      kw(s.text_align_last);
      break;
    case P::webkit_text_fill_color:
      // Records whether a colour of its own was given. The resolved colour is stored either way,
      // so the flag is the only trace that it was currentColor.
      s.text_fill_color_set = !v.color->current_color;
      s.text_fill_color = to_color(*v.color, s.color, s.dark_scheme);
      break;
    case P::webkit_text_stroke_width:
      // Takes the same keywords and whole-pixel snapping as borders, so a stroke of 0.5px becomes
      // 1px.
      s.text_stroke_width = border_width(v, lc);
      break;
    case P::webkit_text_stroke_color:
      s.text_stroke_color_set = !v.color->current_color;
      s.text_stroke_color = to_color(*v.color, s.color, s.dark_scheme);
      break;
    case P::vertical_align:
      if (v.keyword >= 0) {
        // The keyword goes through a local of the table's own enum, which lets kw check it against
        // the list, and only then is it mapped by name to the stored kind.
        css::keyword::VerticalAlign k{};
        kw(k);
        s.vertical_align = VerticalAlign{vertical_align_kind(k), Length{}};
      } else {
        s.vertical_align = VerticalAlign{VerticalAlignKind::length, to_length(v.numbers[0], lc)};
      }
      break;
    case P::line_clamp:
      // The keyword is stored as 0. Fractions are cut off by the cast, and the upper bound keeps
      // the conversion to int in range.
      s.line_clamp = v.keyword >= 0 ? 0 : static_cast<int>(std::clamp(number(v), 0.0f, 1e6f));
      break;
    case P::webkit_line_clamp:
      s.webkit_line_clamp = v.keyword >= 0 ? 0 : static_cast<int>(std::clamp(number(v), 0.0f, 1e6f));
      break;
    case P::webkit_box_orient:
      // Only the direction is kept, as one flag: vertical and block-axis set it, any other keyword
      // clears it.
      s.box_orient_vertical = v.keyword == css::keyword::index_of(css::keyword::BoxOrient::vertical) ||
                              v.keyword == css::keyword::index_of(css::keyword::BoxOrient::block_axis);
      break;
    case P::background_color:
      s.background_color = to_color(*v.color, s.color, s.dark_scheme);
      break;
    case P::opacity: {
      const css::Numeric& n = v.numbers[0];
      // A percentage is evaluated against 1, so 50% and 0.5 both give 0.5.
      double o = n.category == css::Category::percent ? css::evaluate(n, 1) : css::evaluate_number(n);
      // Values outside the range are legal in a style sheet and are clamped here, so later code
      // can count on 0 to 1.
      s.opacity = static_cast<float>(std::clamp(o, 0.0, 1.0));
      break;
    }
    case P::background_image:
      s.background_image = absolute(typed<css::BackgroundImages>(v), lc);
      break;
    case P::background_size:
      s.background_size = absolute(typed<css::BackgroundSizeList>(v), lc);
      break;
    case P::background_position:
      s.background_position = absolute(typed<css::PositionList>(v), lc);
      break;
    case P::background_repeat:
      s.background_repeat = typed<css::BackgroundRepeatList>(v);
      break;
    case P::background_clip:
      s.background_clip = typed<css::BackgroundBoxList>(v);
      break;
    case P::background_origin:
      s.background_origin = typed<css::BackgroundBoxList>(v);
      break;
    case P::box_shadow:
      s.box_shadow = absolute(typed<css::ShadowList>(v), lc);
      break;
    case P::text_shadow:
      s.text_shadow = absolute(typed<css::ShadowList>(v), lc);
      break;
    case P::transform:
      s.transform = absolute(typed<css::TransformList>(v), lc);
      break;
    case P::translate:
      s.translate = absolute(typed<css::TransformList>(v), lc);
      break;
    case P::rotate:
      // Copied without the length context, as angles and scale factors contain no lengths; the
      // same goes for scale.
      s.rotate = typed<css::TransformList>(v);
      break;
    case P::scale:
      s.scale = typed<css::TransformList>(v);
      break;
    case P::transform_origin:
      s.transform_origin = absolute(typed<css::TransformOrigin>(v), lc);
      break;
    // The keyword is stored as 0, and the 1px minimum keeps real distances apart from it: a
    // perspective of 0 becomes 1.
    case P::perspective:
      // Distances under 1px are drawn as 1px.
      s.perspective = v.keyword >= 0 ? 0 : std::max(1.0f, to_px(v.numbers[0], lc));
      break;
    case P::perspective_origin:
      s.perspective_origin = absolute(typed<css::Position>(v), lc);
      break;
    case P::backface_visibility:
      kw(s.backface_visibility);
      break;
    case P::transform_style:
      kw(s.transform_style);
      break;
    case P::transform_box:
      kw(s.transform_box);
      break;
    case P::filter:
      s.filter = absolute(typed<css::FilterList>(v), lc);
      break;
    case P::backdrop_filter:
      s.backdrop_filter = absolute(typed<css::FilterList>(v), lc);
      break;
    case P::grid_template_columns:
      // Track sizes may hold lengths at any depth, so these go through absolute_grid, whereas
      // areas, flow and line placements are copied as they are.
      s.grid_template_columns = absolute_grid<css::GridTrackList>(v, lc);
      break;
    case P::grid_template_rows:
      s.grid_template_rows = absolute_grid<css::GridTrackList>(v, lc);
      break;
    case P::grid_template_areas:
      s.grid_template_areas = typed<css::GridTemplateAreas>(v);
      break;
    case P::grid_auto_flow:
      s.grid_auto_flow = typed<css::GridAutoFlow>(v);
      break;
    case P::grid_auto_columns:
      s.grid_auto_columns = absolute_grid<css::GridAutoTracks>(v, lc);
      break;
    case P::grid_auto_rows:
      s.grid_auto_rows = absolute_grid<css::GridAutoTracks>(v, lc);
      break;
    case P::grid_column_start:
      s.grid_column_start = typed<css::GridLine>(v);
      break;
    case P::grid_column_end:
      s.grid_column_end = typed<css::GridLine>(v);
      break;
    case P::grid_row_start:
      s.grid_row_start = typed<css::GridLine>(v);
      break;
    case P::grid_row_end:
      s.grid_row_end = typed<css::GridLine>(v);
      break;
    case P::object_position:
      s.object_position = absolute(typed<css::Position>(v), lc);
      break;
    case P::content:
      s.content = typed<css::Content>(v);
      break;
    case P::quotes:
      s.quotes = typed<css::Quotes>(v);
      break;
    case P::counter_reset:
      s.counter_reset = typed<css::CounterChanges>(v);
      break;
    case P::counter_increment:
      s.counter_increment = typed<css::CounterChanges>(v);
      break;
    case P::counter_set:
      s.counter_set = typed<css::CounterChanges>(v);
      break;
    case P::list_style_type:
      s.list_style_type = typed<css::ListStyleType>(v);
      break;
    case P::list_style_position:
      kw(s.list_style_position);
      break;
    case P::border_collapse:
      kw(s.border_collapse);
      break;
    case P::border_spacing:
      // Takes the px part only, as border-spacing allows no percentages. Both numbers must be
      // present, even if one was written for both axes.
      s.border_spacing_x = to_length(v.numbers[0], lc).px;
      s.border_spacing_y = to_length(v.numbers[1], lc).px;
      break;
    case P::table_layout:
      kw(s.table_layout);
      break;
    case P::empty_cells:
      kw(s.empty_cells);
      break;
    case P::caption_side:
      kw(s.caption_side);
      break;
    case P::outline_width:
      s.outline.width = border_width(v, lc);
      break;
    case P::outline_style:
      kw(s.outline.style);
      break;
    case P::outline_color:
      s.outline.color = to_color(*v.color, s.color, s.dark_scheme);
      break;
    case P::outline_offset:
      // Not clamped: a negative offset is valid and pulls the outline inwards.
      s.outline_offset = to_px(v.numbers[0], lc);
      break;
    case P::column_count:
      // 0 isn't a count; it is taken as auto rather than as one column.
      s.column_count =
          v.keyword >= 0 ? 0 : static_cast<int>(std::clamp(std::lround(number(v)), 0L, 1L << 30));
      break;
    case P::column_width:
      s.column_width = v.keyword >= 0 ? Length::make_auto() : to_length(v.numbers[0], lc);
      break;
    case P::column_rule_width:
      s.column_rule.width = border_width(v, lc);
      break;
    case P::column_rule_style:
      kw(s.column_rule.style);
      break;
    case P::column_rule_color:
      s.column_rule.color = to_color(*v.color, s.color, s.dark_scheme);
      break;
    case P::column_fill:
      kw(s.column_fill);
      break;
    case P::column_span:
      kw(s.column_span);
      break;
    case P::break_inside:
      kw(s.break_inside);
      break;
    case P::break_before:
      kw(s.break_before);
      break;
    case P::break_after:
      kw(s.break_after);
      break;
    case P::mix_blend_mode:
      kw(s.mix_blend_mode);
      break;
    case P::isolation:
      kw(s.isolation);
      break;
    case P::background_blend_mode:
      s.background_blend_mode = typed<css::BlendModeList>(v);
      break;
    case P::clip_path:
      s.clip_path = absolute(typed<css::ClipPath>(v), lc);
      break;
    case P::clip:
      s.clip = absolute(typed<css::ClipPath>(v), lc);
      break;
    case P::mask_image:
      // Masks are held in the background types, so gradients, positions and sizes are made
      // absolute by the same overloads.
      s.mask_image = absolute(typed<css::BackgroundImages>(v), lc);
      break;
    case P::mask_mode:
      s.mask_mode = typed<css::MaskModeList>(v);
      break;
    case P::mask_repeat:
      s.mask_repeat = typed<css::BackgroundRepeatList>(v);
      break;
    case P::mask_position:
      s.mask_position = absolute(typed<css::PositionList>(v), lc);
      break;
    case P::mask_size:
      s.mask_size = absolute(typed<css::BackgroundSizeList>(v), lc);
      break;
    case P::mask_origin:
      s.mask_origin = typed<css::MaskBoxList>(v);
      break;
    case P::mask_clip:
      s.mask_clip = typed<css::MaskBoxList>(v);
      break;
    case P::mask_composite:
      s.mask_composite = typed<css::CompositeList>(v);
      break;
      SVG_PAINT_CASES {
        auto text = std::make_shared<std::string>(s.svg_declarations ? *s.svg_declarations : std::string());
        *text += css::property_name(id);
        *text += ':';
        if (v.color && !v.color->current_color) {
          // Written out as numbers so that the text no longer depends on the colour scheme. Alpha
          // is divided by 255 because CSS counts it from 0 to 1. currentColor takes the other
          // branch and stays as text.
          Color c = to_color(*v.color, s.color, s.dark_scheme);
          *text += fmt::format("rgba({},{},{},{})", c.r, c.g, c.b, c.a / 255.0);
        } else {
          *text += v.strings[0];
        }
        *text += ';';
        s.svg_declarations = std::move(text);
        break;
      }
    // `dark` alone sets the flag; `light dark` and a value naming neither leave it off. Colours
    // resolved earlier would have used the old flag, so this has to be applied before them.
    case P::color_scheme:
      // The used scheme of a page that prefers light: dark only where light isn't offered.
      s.dark_scheme = (v.flags & css::scheme_flag::dark) != 0 && (v.flags & css::scheme_flag::light) == 0;
      break;
    // Present only to complete the switch; it is no property and stores nothing.
    case P::count_:
      break;
  }
}

// Corrects the font size once both font-size and font-family are settled, and before lengths in em
// are resolved, since those read the corrected size. Call it once per element: the proportional
// branch multiplies in place, so a second call would scale again.
void follow_generic_family(ComputedStyle& style, const ApplyContext& context) {
  // A size that doesn't go back to a font-relative default is the author's own and stays the same
  // in any family.
  if (style.font_size_fixed) return;
  const bool monospace = is_monospace_alone(style.font_family);
  // With a keyword the size is looked up from scratch, so it doesn't matter which family the
  // stored size was computed for.
  if (style.font_size_keyword >= 0) {
    style.font_size = keyword_font_size(static_cast<css::keyword::FontSize>(style.font_size_keyword),
                                        context.viewport->root_font_size, monospace);
  } else if (monospace != is_monospace_alone(context.parent->font_family)) {
    // Scales only where the family changes between parent and child, because the parent's size
    // already includes its own correction. For example 2em under a 16px proportional parent is 32,
    // and becomes 26 in monospace alone; going back the other way, 13 becomes 16.
    style.font_size *= monospace ? 13.0f / 16 : 16.0f / 13;
  }
}
#undef SVG_PAINT_CASES

// Overwrites just the inherited properties. The rest keep what `style` already had, so it should
// start from the initial values and be passed here before its own declarations are applied.
void inherit_from(const ComputedStyle& parent, ComputedStyle& style) {
  for (PropertyId id : css::inherited_properties()) copy_property(id, parent, style);
}

// Walks the same list as inherit_from, so when this is true, inheriting from `a` or from `b`
// copies equal values. Differences in other properties don't count.
bool same_inherited_values(const ComputedStyle& a, const ComputedStyle& b) {
  for (PropertyId id : css::inherited_properties()) {
    // Stops at the first property that differs.
    if (!same_property(id, a, b)) return false;
  }
  return true;
}

}  // namespace htmldraw::style
