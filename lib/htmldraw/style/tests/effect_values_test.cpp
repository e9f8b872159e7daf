// The paint values as their declarations read them and an element's context resolves them: gradients of
// every syntax, background layers, shadows, transforms, origins and filters, and the input refused.
#include <gtest/gtest.h>

#include <array>

#include "htmldraw/css/tests/test_support.h"
#include "htmldraw/style/effect_values.h"

namespace htmldraw::style {
namespace {

using css::PropertyId;
using css::testing::typed_value;
using css::testing::values_of;

// Runs CSS text through two stages and compares the outcome: a css parser turns the text into a
// typed value, then a style function resolves that value into the numbers and colours painting
// needs. The helpers below join both stages for gradients, transforms, filters and shadows, and
// hand back something empty when the first stage refuses the text. Tests about validity alone stop
// after the parser. Resolution goes through this shared context, where 1em is 20px and
// currentColor is rgb(1, 2, 3), so 2em shows up as 40 in the expectations.
const ValueContext kContext{{20, 10, 1000, 500}, Color::rgba(1, 2, 3)};

// transform and filter as a declaration reads them and the element's context resolves them; empty when
// the declaration is invalid.
std::vector<TransformFunction> parse_transform(std::string_view text, const ValueContext& context) {
  // An invalid declaration and a valid none both come back as an empty vector, so a test that must
  // tell them apart has to call the css parser itself.
  auto list = typed_value<css::TransformList>(PropertyId::transform, text);
  if (!list) return {};
  return transform_functions(*list, context);
}

// Keeps refusal and emptiness apart: nullopt means the declaration is invalid, while an engaged
// but empty vector means none.
std::optional<std::vector<FilterValue>> parse_filter(std::string_view text, const ValueContext& context) {
  auto list = typed_value<css::FilterList>(PropertyId::filter, text);
  if (!list) return std::nullopt;
  return filter_values(*list, context);
}

// Calls the gradient parser directly instead of going through a property, so a refusal here comes
// from the gradient's own grammar and not from background-image.
std::optional<GradientValue> gradient(std::string_view text) {
  auto g = css::parse_gradient(css::testing::value_of(text));
  if (!g) return std::nullopt;
  return gradient_value(*g, kContext);
}

// A shadow list as box-shadow (or text-shadow) reads it; empty for none and for an invalid value.
std::vector<ShadowValue> parse_shadows(std::string_view text, bool text_shadow) {
  // The property decides which grammar applies: inset is accepted for box-shadow and refused for
  // text-shadow, although both yield the same ShadowList type.
  auto list =
      typed_value<css::ShadowList>(text_shadow ? PropertyId::text_shadow : PropertyId::box_shadow, text);
  if (!list) return {};
  return shadow_values(*list, kContext);
}

// Takes one gradient of each kind and checks the part before the stops: angle, side, shape, size,
// extent, centre and start angle.
TEST(GradientValueTest, ReadsEachKindsPrelude) {
  auto a = gradient("linear-gradient(45deg, red, blue)");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->angle, 45);
  EXPECT_EQ(a->stops.size(), 2u);
  auto b = gradient("linear-gradient(to top right, red, blue)");
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->to_side);
  EXPECT_EQ(b->to_x, 1);
  // The side is stored as a direction with y growing downwards, so "to top right" is x 1 and y -1.
  EXPECT_EQ(b->to_y, -1);
  auto c = gradient("radial-gradient(circle 2em at right 10px top, red, blue)");
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->circle);
  // 2em at the context's 20px gives a radius of 40px.
  EXPECT_EQ(c->size_x->px, 40);
  // An offset from the right edge is kept as a percentage plus a length: "right 10px" becomes 100%
  // and -10px, which can be worked out once the box's width is known.
  EXPECT_EQ(c->position_x.px, -10);
  EXPECT_EQ(c->position_x.percent, 100);
  EXPECT_EQ(c->position_y.percent, 0);
  // The extent may come before the shape keyword; naming ellipse must leave circle false.
  auto d = gradient("radial-gradient(closest-side ellipse, red, blue)");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->extent, GradientValue::Extent::closest_side);
  EXPECT_FALSE(d->circle);
  auto e = gradient("repeating-conic-gradient(from 0.25turn at 10% 20%, red 0deg 30deg, blue 30deg 60deg)");
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->repeating);
  EXPECT_EQ(e->kind, GradientValue::Kind::conic);
  // Angles are normalised to degrees: 0.25turn is 0.25 * 360 = 90.
  EXPECT_EQ(e->from_angle, 90);
  ASSERT_EQ(e->stops.size(), 4u);  // two-position stops become two stops
  // A conic stop's angle is held in the position's px field, in degrees. "red 0deg 30deg" yields
  // stops 0 and 1, so the second one sits at 30.
  EXPECT_EQ(e->stops[1].position->px, 30);
}

TEST(GradientValueTest, ReadsStopsHintsAndRefusesWhatIsInvalid) {
  auto g = gradient("linear-gradient(red 10%, 30%, rgb(0 0 255 / 50%) 2em, currentColor)");
  ASSERT_TRUE(g);
  // The bare 30% is an interpolation hint but still takes a slot in the list, so three colours and
  // one hint make four entries.
  ASSERT_EQ(g->stops.size(), 4u);
  EXPECT_TRUE(g->stops[1].is_hint);
  EXPECT_EQ(g->stops[2].position->px, 40);
  // Half of 255 is 127.5, which rounds up to an alpha of 128.
  EXPECT_EQ(g->stops[2].color, Color::rgba(0, 0, 255, 128));
  EXPECT_EQ(g->stops[3].color, kContext.current_color);
  // Among the refusals are a single stop, two hints in a row, a hint with no stop after it, a
  // circle given two sizes, "at" without a position, a length where an angle belongs and a
  // position ahead of its colour.
  for (const char* bad : {"linear-gradient(red)", "linear-gradient(to middle, red, blue)",
                          "linear-gradient(red, 10%, 20%, blue)", "linear-gradient(red, blue, 10%)",
                          "radial-gradient(circle 10% 20%, red, blue)", "radial-gradient(at, red, blue)",
                          "conic-gradient(from 10px, red, blue)", "linear-gradient(10px red, blue)",
                          "nonsense-gradient(red, blue)"}) {
    EXPECT_FALSE(gradient(bad)) << bad;
  }
}

TEST(GradientValueTest, ReadsTheInterpolationMethodBeforeOrAfterTheRestOfThePrelude) {
  // The hue is expected even where the text names none; it then reads as shorter, also for spaces
  // without a hue such as oklab.
  struct Case {
    const char* text;
    css::ColorSpace space;
    css::HueMethod hue;
  };
  using S = css::ColorSpace;
  using H = css::HueMethod;
  // The method stands before or after the angle, side, shape or position, and the hue words follow
  // the space directly.
  const Case cases[] = {
      {"linear-gradient(in oklch, red, blue)", S::oklch, H::shorter},
      {"linear-gradient(to right in lch longer hue, red, blue)", S::lch, H::longer},
      {"linear-gradient(in hsl decreasing hue 90deg, red, blue)", S::hsl, H::decreasing},
      {"radial-gradient(circle at 30% 30% in oklab, red, blue)", S::oklab, H::shorter},
      {"conic-gradient(in hwb increasing hue from 90deg, red, blue)", S::hwb, H::increasing},
      {"repeating-linear-gradient(in srgb-linear, red, blue 10px)", S::srgb_linear, H::shorter},
  };
  for (const Case& c : cases) {
    auto g = gradient(c.text);
    ASSERT_TRUE(g) << c.text;
    EXPECT_EQ(g->space, c.space) << c.text;
    EXPECT_EQ(g->hue, c.hue) << c.text;
  }
  // Reading the method must not swallow the direction in front of it.
  EXPECT_EQ(gradient("linear-gradient(to right in oklch, red, blue)")->to_x, 1);
  // With no method and only legacy colours the space stays unset rather than taking a default
  // value.
  EXPECT_FALSE(gradient("linear-gradient(red, blue)")->space);
  // Refused are "in" without a space, an unknown space, a hue method on a space that has no hue,
  // an unknown hue word, a method that splits "to right", and a second method.
  for (const char* bad :
       {"linear-gradient(in, red, blue)", "linear-gradient(in nowhere, red, blue)",
        "linear-gradient(in srgb longer hue, red, blue)", "linear-gradient(in oklch sideways hue, red, blue)",
        "linear-gradient(to in oklch right, red, blue)", "linear-gradient(in oklch in oklab, red, blue)"}) {
    EXPECT_FALSE(gradient(bad)) << bad;
  }
}

TEST(GradientValueTest, MixesInOklabWhenAnyStopIsModernAndNoMethodIsNamed) {
  struct Case {
    const char* text;
    // Nullopt means that neither the text nor its stops choose a space.
    std::optional<css::ColorSpace> space;
  };
  using S = css::ColorSpace;
  // What counts is how a colour is written, not where it ends up: color-mix in srgb and a relative
  // rgb() taken from oklab both bring in oklab, while rgb() with spaces and hwb() remain legacy.
  // For light-dark the arms are looked at, so one oklab arm is enough.
  const Case cases[] = {
      {"linear-gradient(red, blue)", std::nullopt},
      {"linear-gradient(#3b82f6, rgb(0 0 0 / 50%), rgba(1,2,3,.5), hsl(200 50% 50%), hwb(10 20% 30%))",
       std::nullopt},
      {"linear-gradient(transparent, currentColor, light-dark(white, #000))", std::nullopt},
      {"linear-gradient(to right, oklch(62.3% 0.214 259.8), #ef4444)", S::oklab},
      {"radial-gradient(circle, red, lab(50% 40 -20) 70%)", S::oklab},
      {"conic-gradient(from 90deg, red, lch(60% 50 30), blue)", S::oklab},
      {"linear-gradient(red, color(display-p3 0 1 0))", S::oklab},
      {"linear-gradient(red, color-mix(in srgb, red, blue))", S::oklab},
      {"linear-gradient(red, rgb(from oklab(0.5 0.1 0) r g b))", S::oklab},
      {"linear-gradient(red, light-dark(oklab(0.9 0 0), black))", S::oklab},
      // A method named holds, whatever the stops.
      {"linear-gradient(in srgb, oklch(70% 0.1 30), blue)", S::srgb},
      {"linear-gradient(in oklch, oklch(70% 0.1 30), blue)", S::oklch},
  };
  for (const Case& c : cases) {
    auto g = gradient(c.text);
    ASSERT_TRUE(g) << c.text;
    EXPECT_EQ(g->space, c.space) << c.text;
  }
}

// The image list sets the number of layers, and each shorter list starts over: layer i takes entry
// i modulo the list's length.
TEST(BackgroundLayersTest, ListsCycleToTheNumberOfImages) {
  ComputedStyle s;
  // The final none still counts as an image, so there are three layers even though the last has
  // nothing to draw.
  s.background_image = *typed_value<css::BackgroundImages>(
      PropertyId::background_image, "linear-gradient(red, blue), url(\"a.png\"), none");
  s.background_size = *typed_value<css::BackgroundSizeList>(PropertyId::background_size, "cover, 10px auto");
  s.background_position =
      *typed_value<css::PositionList>(PropertyId::background_position, "right 5px bottom, center");
  s.background_repeat =
      *typed_value<css::BackgroundRepeatList>(PropertyId::background_repeat, "repeat-x, space round");
  s.background_clip = *typed_value<css::BackgroundBoxList>(PropertyId::background_clip, "content-box");
  s.background_origin =
      *typed_value<css::BackgroundBoxList>(PropertyId::background_origin, "border-box, padding-box");
  auto layers = background_layers(s, kContext);
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_TRUE(layers[0].image.gradient);
  EXPECT_EQ(layers[1].image.url, "a.png");
  EXPECT_TRUE(layers[2].image.is_none());
  EXPECT_EQ(layers[0].size.kind, BackgroundSize::Kind::cover);
  EXPECT_EQ(layers[1].size.width.px, 10);
  EXPECT_TRUE(layers[1].size.height.is_auto());
  // Layer 2 with two sizes takes entry 2 % 2 = 0, which is cover again.
  EXPECT_EQ(layers[2].size.kind, BackgroundSize::Kind::cover);
  EXPECT_EQ(layers[0].position_x.percent, 100);
  // "right 5px" resolves to 100% minus 5px, in the same form as a gradient's centre.
  EXPECT_EQ(layers[0].position_x.px, -5);
  EXPECT_EQ(layers[0].position_y.percent, 100);
  EXPECT_EQ(layers[1].position_x.percent, 50);
  // The keyword repeat-x sets both axes, so the vertical one must read no_repeat.
  EXPECT_EQ(layers[0].repeat_y, BackgroundRepeat::no_repeat);
  EXPECT_EQ(layers[1].repeat_x, BackgroundRepeat::space);
  EXPECT_EQ(layers[1].repeat_y, BackgroundRepeat::round);
  // A list of one entry serves every layer, here the third.
  EXPECT_EQ(layers[2].clip, BackgroundBox::content_box);
  EXPECT_EQ(layers[0].origin, BackgroundBox::border_box);
  EXPECT_EQ(layers[2].origin, BackgroundBox::border_box);
  // The background colour has no layer of its own, so its box is derived from the clip list; with
  // one entry it matches the layers' box.
  EXPECT_EQ(background_color_clip(s), BackgroundBox::content_box);
  // A list with one invalid entry is refused as a whole, and so are parts a longhand doesn't take.
  for (auto [id, text] : std::initializer_list<std::pair<PropertyId, const char*>>{
           {PropertyId::background_position, "center, left left"},
           {PropertyId::background_size, "10px, -1px"},
           {PropertyId::background_repeat, "repeat-x repeat"},
           {PropertyId::background_origin, "text"},
           {PropertyId::background_image, "url(a.png), linear-gradient(red)"},
           {PropertyId::background_image, "url(a.png),"}}) {
    // A valid first entry such as center or 10px must not rescue the list, and a trailing comma
    // counts as a missing entry.
    EXPECT_FALSE(css::parse_longhand(id, values_of(text))) << text;
  }
}

TEST(ShadowValueTest, ReadsBoxAndTextShadows) {
  auto box = parse_shadows("inset 1px 2px 3px 4px red, 5px 6px blue", false);
  ASSERT_EQ(box.size(), 2u);
  EXPECT_TRUE(box[0].inset);
  // Lengths are taken in the order offset x, offset y, blur, spread, so the fourth one is the
  // spread.
  EXPECT_EQ(box[0].spread, 4);
  EXPECT_EQ(box[0].color, Color::rgba(255, 0, 0));
  EXPECT_EQ(box[1].offset_y, 6);
  // Lengths left out after the two offsets are 0.
  EXPECT_EQ(box[1].blur, 0);
  // The colour may stand before the lengths. The offset of 1em becomes 20px, and the alpha .5
  // becomes 128.
  auto text = parse_shadows("rgba(0,0,0,.5) 0 1em 2px", true);
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0].offset_y, 20);
  EXPECT_EQ(text[0].color, Color::rgba(0, 0, 0, 128));
  auto plain = parse_shadows("2px 2px", true);
  ASSERT_EQ(plain.size(), 1u);
  // A shadow without a colour takes the context's current colour.
  EXPECT_EQ(plain[0].color, kContext.current_color);
  for (const char* bad :
       {"1px", "1px 2px -3px", "inset 1px 2px", "1px 2px 3px 4px 5px", "red 1px red 2px", "1px red 2px"}) {
    // This text would be a valid box-shadow, so it has to be tried as text-shadow; the others are
    // tried as box-shadow.
    const bool text_shadow = std::string_view(bad) == "inset 1px 2px";
    // Asks the longhand parser directly because parse_shadows returns an empty list for none as
    // well, which would not prove a refusal.
    EXPECT_FALSE(
        css::parse_longhand(text_shadow ? PropertyId::text_shadow : PropertyId::box_shadow, values_of(bad)))
        << bad;
  }
  EXPECT_TRUE(parse_shadows("none", false).empty());
}

TEST(TransformValueTest, ReadsTheThreeDimensionalFunctions) {
  using K = TransformFunction::Kind;
  // The meaning of values depends on the kind, so each row spells out the first four slots,
  // including those the function leaves at their defaults of 1, 1, 1, 0.
  struct Case {
    std::string_view text;
    K kind;
    float z;                            // translate's z, perspective's distance
    std::array<float, 4> first_values;  // values[0..3]
  };
  // A scale fills its axes and leaves the rest at 1, rotate3d holds the axis in slots 0 to 2 and
  // degrees in slot 3, and a plain rotate, rotateZ included, holds its degrees in slot 0. For
  // perspective, slot 0 is 1 for none and 0 for a real distance, which is in z.
  const Case cases[] = {
      {"translateZ(2em)", K::translate, 40, {1, 1, 1, 0}},
      {"translate3d(1px, 2px, -30px)", K::translate, -30, {1, 1, 1, 0}},
      {"scale3d(2, 3, 4)", K::scale, 0, {2, 3, 4, 0}},
      {"scaleZ(50%)", K::scale, 0, {1, 1, 0.5f, 0}},
      {"scale(2)", K::scale, 0, {2, 2, 1, 0}},
      {"rotateX(30deg)", K::rotate3d, 0, {1, 0, 0, 30}},
      {"rotateY(-0.25turn)", K::rotate3d, 0, {0, 1, 0, -90}},
      {"rotateZ(10deg)", K::rotate, 0, {10, 1, 1, 0}},
      {"rotate3d(1, 2, 3, 45deg)", K::rotate3d, 0, {1, 2, 3, 45}},
      {"perspective(800px)", K::perspective, 800, {0, 1, 1, 0}},
      {"perspective(none)", K::perspective, 0, {1, 1, 1, 0}},
      {"matrix3d(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16)", K::matrix3d, 0, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    auto t = parse_transform(c.text, kContext);
    ASSERT_EQ(t.size(), 1u) << c.text;
    EXPECT_EQ(t[0].kind, c.kind) << c.text;
    EXPECT_FLOAT_EQ(t[0].z, c.z) << c.text;
    for (std::size_t i = 0; i < 4; ++i)
      EXPECT_FLOAT_EQ(t[0].values[i], c.first_values[i]) << c.text << " " << i;
  }
  // The table sees just the first four numbers of a matrix, so the last of the sixteen is checked
  // here.
  EXPECT_EQ(parse_transform("matrix3d(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16)", kContext)[0].values[15], 16);
  // A percentage is kept for x and y, to be resolved against the box later; the refusals below
  // show that z takes lengths only.
  EXPECT_EQ(parse_transform("translate3d(1px, 50%, 3px)", kContext)[0].y.percent, 50);
  // Covers percentages on the z axis, wrong argument counts, a missing angle unit, an axis given
  // as a length and a negative perspective.
  for (const char* bad : {"translateZ(10%)", "translate3d(1px, 2px)", "translate3d(1px, 2px, 50%)",
                          "scale3d(1, 2)", "rotateX(1)", "rotate3d(1, 0, 0)", "rotate3d(1px, 0, 0, 10deg)",
                          "perspective(-10px)", "perspective(50%)", "matrix3d(1,2,3,4,5,6)"}) {
    EXPECT_TRUE(parse_transform(bad, kContext).empty()) << bad;
  }
}

// The translate, rotate and scale properties: their own grammars, not transform's functions.
TEST(TransformValueTest, TheIndividualPropertiesReadTheirOwnGrammars) {
  struct Case {
    PropertyId id;
    std::string_view text;
    bool valid;
  };
  // The rotate axis is a letter or three numbers, and a letter may follow the angle as well as
  // precede it. A bare 45 is refused because it lacks a unit, and translate's third value can't be
  // a percentage.
  const Case cases[] = {
      {PropertyId::translate, "10px", true},
      {PropertyId::translate, "10px 20% 3px", true},
      {PropertyId::translate, "none", true},
      {PropertyId::translate, "10px 20px 3%", false},
      {PropertyId::translate, "translate(1px)", false},
      {PropertyId::translate, "1px 2px 3px 4px", false},
      {PropertyId::rotate, "45deg", true},
      {PropertyId::rotate, "y 1turn", true},
      {PropertyId::rotate, "1 1 0 10deg", true},
      {PropertyId::rotate, "10deg z", true},
      {PropertyId::rotate, "45", false},
      {PropertyId::rotate, "w 10deg", false},
      {PropertyId::rotate, "10deg 20deg", false},
      {PropertyId::rotate, "1 1 10deg", false},
      {PropertyId::scale, "2", true},
      {PropertyId::scale, "50% 2 3", true},
      {PropertyId::scale, "2px", false},
      {PropertyId::scale, "1 2 3 4", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(typed_value<css::TransformList>(c.id, c.text).has_value(), c.valid) << c.text;
  }
  auto scale = typed_value<css::TransformList>(PropertyId::scale, "3");
  // These properties share TransformList with transform, and a set value becomes a single function
  // in it.
  ASSERT_TRUE(scale && scale->functions.size() == 1);
  EXPECT_EQ(scale->functions[0].values[0], 3);
  EXPECT_EQ(scale->functions[0].values[1], 3);  // one factor scales both ways
  EXPECT_EQ(scale->functions[0].values[2], 1);
  // The value none is a valid declaration whose list has no functions.
  EXPECT_TRUE(typed_value<css::TransformList>(PropertyId::rotate, "none")->functions.empty());
}

// Checks that a list keeps its functions in the written order, since the order of transforms
// changes the result.
TEST(TransformValueTest, ReadsFunctionListsAndOrigins) {
  auto t = parse_transform("translate(10px, 50%) scale(2) rotate(0.5turn) skewY(10deg) matrix(1,2,3,4,5,6)",
                           kContext);
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[0].x.px, 10);
  EXPECT_EQ(t[0].y.percent, 50);
  EXPECT_EQ(t[1].values[1], 2);
  // 0.5turn is 0.5 * 360 = 180 degrees.
  EXPECT_EQ(t[2].values[0], 180);
  // A skew stores the x angle first, so skewY leaves slot 0 at 0 and puts its 10 degrees in slot
  // 1.
  EXPECT_EQ(t[3].values[0], 0);
  EXPECT_EQ(t[3].values[1], 10);
  EXPECT_EQ(t[4].values[5], 6);
  EXPECT_EQ(parse_transform("scaleX(3)", kContext)[0].values[1], 1);
  EXPECT_FLOAT_EQ(parse_transform("scale(50%)", kContext)[0].values[0], 0.5f);
  EXPECT_EQ(parse_transform("translateY(1em)", kContext)[0].y.px, 20);
  // One unknown function drops the whole list, not just itself. The none in this list is valid and
  // merely resolves to no functions; the checks after the loop separate the two.
  for (const char* bad : {"rotate(10px)", "translate(1px, 2px, 3px)", "scale()", "matrix(1,2,3)", "none",
                          "translate(1px) bogus(2)"}) {
    EXPECT_TRUE(parse_transform(bad, kContext).empty()) << bad;
  }
  auto none = css::parse_transform_list(values_of("none"));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->functions.empty());
  EXPECT_FALSE(css::parse_transform_list(values_of("translate(1px) bogus(2)")));
  // Keeps an invalid origin as nullopt, so it can't pass for an origin at 0.
  auto origin = [](std::string_view text) {
    auto o = typed_value<css::TransformOrigin>(PropertyId::transform_origin, text);
    return o ? std::optional(transform_origin_value(*o, kContext)) : std::nullopt;
  };
  auto o = origin("left 20%");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->x.percent, 0);
  EXPECT_EQ(o->y.percent, 20);
  auto top = origin("top");
  ASSERT_TRUE(top);
  // A lone vertical keyword sets y, and x falls back to the centre, 50%.
  EXPECT_EQ(top->x.percent, 50);
  EXPECT_EQ(top->y.percent, 0);
  auto deep = origin("right 1em 3px");
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->x.percent, 100);
  EXPECT_EQ(deep->y.px, 20);
  // The third value is the depth; it must be a length, which is why "1px 2px 3%" is refused below.
  EXPECT_EQ(deep->z, 3);
  for (const char* bad : {"bogus", "left left", "1px 2px 3%", "1px 2px 3px 4px"})
    EXPECT_FALSE(origin(bad)) << bad;
}

TEST(FilterValueTest, ReadsTheFunctionsWithTheirDefaultsAndLimits) {
  // Mixes percentages, an amount over its limit, an angle, an empty argument list and a nested
  // shadow, and expects one filter for each in the written order.
  auto parsed = parse_filter(
      "blur(2px) brightness(150%) grayscale(2) hue-rotate(90deg) opacity() "
      "drop-shadow(1px 2px 3px red)",
      kContext);
  ASSERT_TRUE(parsed);
  const auto& f = *parsed;
  ASSERT_EQ(f.size(), 6u);
  EXPECT_EQ(f[0].amount, 2);
  // Brightness isn't capped as grayscale is: 150% stays 1.5.
  EXPECT_FLOAT_EQ(f[1].amount, 1.5f);
  EXPECT_EQ(f[2].amount, 1);  // grayscale is capped at 100 %
  EXPECT_EQ(f[3].amount, 90);
  // Empty parentheses stand for the function's default amount, 1 for opacity.
  EXPECT_EQ(f[4].amount, 1);
  EXPECT_EQ(f[5].kind, FilterValue::Kind::drop_shadow);
  EXPECT_EQ(f[5].shadow.blur, 3);
  for (const char* bad : {"blur(-1px)", "brightness(-1)", "url(#x)", "sepia(1, 2)", "drop-shadow(1px)"}) {
    // Tests for nullopt, not for an empty list, so a bad filter can't be mistaken for none.
    EXPECT_FALSE(parse_filter(bad, kContext)) << bad;
  }
  auto none = parse_filter("none", kContext);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // drop-shadow's colour defaults to currentColor, the element's own.
  auto plain = parse_filter("drop-shadow(1px 2px)", kContext);
  ASSERT_TRUE(plain && plain->size() == 1);
  EXPECT_EQ((*plain)[0].shadow.color, kContext.current_color);
}

}  // namespace
}  // namespace htmldraw::style
