// The paint values kept as text, read into typed values: gradients of every syntax, background
// layers, shadows, transforms and filters, and what invalid input gives.
#include <gtest/gtest.h>

#include "htmldraw/style/effect_values.h"
#include "htmldraw/style/value_reading.h"

namespace htmldraw::style {
namespace {

const ValueContext kContext{{20, 10, 1000, 500}, Color::rgba(1, 2, 3)};

// transform and filter as a declaration reads them and the element's context resolves them; empty when
// the declaration is invalid.
std::vector<TransformFunction> parse_transform(std::string_view text, const ValueContext& context) {
  auto values = internal::parse_values(text);
  auto list = css::parse_transform_list(values);
  if (!list) return {};
  css::TransformList absolute = *list;
  for (auto& f : absolute.functions) {
    f.x = css::absolutize(f.x, context.lengths);
    f.y = css::absolutize(f.y, context.lengths);
  }
  return transform_functions(absolute, context);
}

std::optional<std::vector<FilterValue>> parse_filter(std::string_view text, const ValueContext& context) {
  auto values = internal::parse_values(text);
  auto list = css::parse_filter_list(values);
  if (!list) return std::nullopt;
  return filter_values(*list, context);
}

std::optional<GradientValue> gradient(std::string_view text) {
  auto values = internal::parse_values(text);
  auto w = internal::words(values);
  if (w.size() != 1) return std::nullopt;
  return parse_gradient(*w[0], kContext);
}

TEST(GradientValueTest, ReadsEachKindsPrelude) {
  auto a = gradient("linear-gradient(45deg, red, blue)");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->angle, 45);
  EXPECT_EQ(a->stops.size(), 2u);
  auto b = gradient("linear-gradient(to top right, red, blue)");
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->to_side);
  EXPECT_EQ(b->to_x, 1);
  EXPECT_EQ(b->to_y, -1);
  auto c = gradient("radial-gradient(circle 2em at right 10px top, red, blue)");
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->circle);
  EXPECT_EQ(c->size_x->px, 40);
  EXPECT_EQ(c->position_x.px, -10);
  EXPECT_EQ(c->position_x.percent, 100);
  EXPECT_EQ(c->position_y.percent, 0);
  auto d = gradient("radial-gradient(closest-side ellipse, red, blue)");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->extent, GradientValue::Extent::closest_side);
  EXPECT_FALSE(d->circle);
  auto e = gradient("repeating-conic-gradient(from 0.25turn at 10% 20%, red 0deg 30deg, blue 30deg 60deg)");
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->repeating);
  EXPECT_EQ(e->kind, GradientValue::Kind::conic);
  EXPECT_EQ(e->from_angle, 90);
  ASSERT_EQ(e->stops.size(), 4u);  // two-position stops become two stops
  EXPECT_EQ(e->stops[1].position->px, 30);
}

TEST(GradientValueTest, ReadsStopsHintsAndRefusesWhatIsInvalid) {
  auto g = gradient("linear-gradient(red 10%, 30%, rgb(0 0 255 / 50%) 2em, currentColor)");
  ASSERT_TRUE(g);
  ASSERT_EQ(g->stops.size(), 4u);
  EXPECT_TRUE(g->stops[1].is_hint);
  EXPECT_EQ(g->stops[2].position->px, 40);
  EXPECT_EQ(g->stops[2].color, Color::rgba(0, 0, 255, 128));
  EXPECT_EQ(g->stops[3].color, kContext.current_color);
  for (const char* bad : {"linear-gradient(red)", "linear-gradient(to middle, red, blue)",
                          "linear-gradient(red, 10%, 20%, blue)", "linear-gradient(red, blue, 10%)",
                          "radial-gradient(circle 10% 20%, red, blue)", "radial-gradient(at, red, blue)",
                          "conic-gradient(from 10px, red, blue)", "linear-gradient(10px red, blue)",
                          "nonsense-gradient(red, blue)"}) {
    EXPECT_FALSE(gradient(bad)) << bad;
  }
}

TEST(BackgroundLayersTest, ListsCycleToTheNumberOfImages) {
  ComputedStyle s;
  s.background_image = "linear-gradient(red, blue), url(\"a.png\"), none";
  s.background_size = "cover, 10px auto";
  s.background_position = "right 5px bottom, center";
  s.background_repeat = "repeat-x, space round";
  s.background_clip = "content-box";
  s.background_origin = "border-box, padding-box";
  auto layers = background_layers(s, kContext);
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_TRUE(layers[0].image.gradient);
  EXPECT_EQ(layers[1].image.url, "a.png");
  EXPECT_TRUE(layers[2].image.is_none());
  EXPECT_EQ(layers[0].size.kind, BackgroundSize::Kind::cover);
  EXPECT_EQ(layers[1].size.width.px, 10);
  EXPECT_TRUE(layers[1].size.height.is_auto());
  EXPECT_EQ(layers[2].size.kind, BackgroundSize::Kind::cover);
  EXPECT_EQ(layers[0].position_x.percent, 100);
  EXPECT_EQ(layers[0].position_x.px, -5);
  EXPECT_EQ(layers[0].position_y.percent, 100);
  EXPECT_EQ(layers[1].position_x.percent, 50);
  EXPECT_EQ(layers[0].repeat_y, BackgroundRepeat::no_repeat);
  EXPECT_EQ(layers[1].repeat_x, BackgroundRepeat::space);
  EXPECT_EQ(layers[1].repeat_y, BackgroundRepeat::round);
  EXPECT_EQ(layers[2].clip, BackgroundBox::content_box);
  EXPECT_EQ(layers[0].origin, BackgroundBox::border_box);
  EXPECT_EQ(layers[2].origin, BackgroundBox::border_box);
  EXPECT_EQ(background_color_clip(s), BackgroundBox::content_box);
  // An invalid list falls back to the initial value for every layer.
  s.background_position = "left left";
  EXPECT_EQ(background_layers(s, kContext)[0].position_x.percent, 0);
}

TEST(ShadowValueTest, ReadsBoxAndTextShadows) {
  auto box = parse_shadows("inset 1px 2px 3px 4px red, 5px 6px blue", false, kContext);
  ASSERT_EQ(box.size(), 2u);
  EXPECT_TRUE(box[0].inset);
  EXPECT_EQ(box[0].spread, 4);
  EXPECT_EQ(box[0].color, Color::rgba(255, 0, 0));
  EXPECT_EQ(box[1].offset_y, 6);
  EXPECT_EQ(box[1].blur, 0);
  auto text = parse_shadows("rgba(0,0,0,.5) 0 1em 2px", true, kContext);
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0].offset_y, 20);
  EXPECT_EQ(text[0].color, Color::rgba(0, 0, 0, 128));
  auto plain = parse_shadows("2px 2px", true, kContext);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].color, kContext.current_color);
  for (const char* bad :
       {"1px", "1px 2px -3px", "inset 1px 2px", "1px 2px 3px 4px 5px", "red 1px red 2px", "1px red 2px"}) {
    EXPECT_TRUE(parse_shadows(bad, std::string_view(bad) == "inset 1px 2px", kContext).empty()) << bad;
  }
  EXPECT_TRUE(parse_shadows("none", false, kContext).empty());
}

TEST(TransformValueTest, ReadsFunctionListsAndOrigins) {
  auto t = parse_transform("translate(10px, 50%) scale(2) rotate(0.5turn) skewY(10deg) matrix(1,2,3,4,5,6)",
                           kContext);
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[0].x.px, 10);
  EXPECT_EQ(t[0].y.percent, 50);
  EXPECT_EQ(t[1].values[1], 2);
  EXPECT_EQ(t[2].values[0], 180);
  EXPECT_EQ(t[3].values[0], 0);
  EXPECT_EQ(t[3].values[1], 10);
  EXPECT_EQ(t[4].values[5], 6);
  EXPECT_EQ(parse_transform("scaleX(3)", kContext)[0].values[1], 1);
  EXPECT_FLOAT_EQ(parse_transform("scale(50%)", kContext)[0].values[0], 0.5f);
  EXPECT_EQ(parse_transform("translateY(1em)", kContext)[0].y.px, 20);
  for (const char* bad : {"rotate(10px)", "translate(1px, 2px, 3px)", "scale()", "matrix(1,2,3)", "none",
                          "translate(1px) bogus(2)"}) {
    EXPECT_TRUE(parse_transform(bad, kContext).empty()) << bad;
  }
  auto none = css::parse_transform_list(internal::parse_values("none"));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->functions.empty());
  EXPECT_FALSE(css::parse_transform_list(internal::parse_values("translate(1px) bogus(2)")));
  auto o = parse_transform_origin("left 20%", kContext);
  EXPECT_EQ(o.x.percent, 0);
  EXPECT_EQ(o.y.percent, 20);
  auto top = parse_transform_origin("top", kContext);
  EXPECT_EQ(top.x.percent, 50);
  EXPECT_EQ(top.y.percent, 0);
  EXPECT_EQ(parse_transform_origin("bogus", kContext).x.percent, 50);
}

TEST(FilterValueTest, ReadsTheFunctionsWithTheirDefaultsAndLimits) {
  auto parsed = parse_filter(
      "blur(2px) brightness(150%) grayscale(2) hue-rotate(90deg) opacity() "
      "drop-shadow(1px 2px 3px red)",
      kContext);
  ASSERT_TRUE(parsed);
  const auto& f = *parsed;
  ASSERT_EQ(f.size(), 6u);
  EXPECT_EQ(f[0].amount, 2);
  EXPECT_FLOAT_EQ(f[1].amount, 1.5f);
  EXPECT_EQ(f[2].amount, 1);  // grayscale is capped at 100 %
  EXPECT_EQ(f[3].amount, 90);
  EXPECT_EQ(f[4].amount, 1);
  EXPECT_EQ(f[5].kind, FilterValue::Kind::drop_shadow);
  EXPECT_EQ(f[5].shadow.blur, 3);
  for (const char* bad : {"blur(-1px)", "brightness(-1)", "url(#x)", "sepia(1, 2)", "drop-shadow(1px)"}) {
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
