// Numeric values (units, math functions) and every colour syntax.
#include <gtest/gtest.h>

#include <cmath>

#include "htmldraw/css/tests/test_support.h"
#include "htmldraw/css/values.h"

namespace htmldraw::css {
namespace {

using testing::value_of;

TEST(Numeric, ResolvesUnitsAndMathToPxAndPercent) {
  struct Case {
    std::string_view text;
    Accept accept;
    double px, percent;
  };
  // em = 20px, rem = 16px, viewport 1000 x 500.
  const Case cases[] = {
      {"10px", Accept::length, 10, 0},
      {"0", Accept::length, 0, 0},
      {"2em", Accept::length, 40, 0},
      {"1.5rem", Accept::length, 24, 0},
      {"10vw", Accept::length, 100, 0},
      {"10vh", Accept::length, 50, 0},
      {"10vmin", Accept::length, 50, 0},
      {"10vmax", Accept::length, 100, 0},
      {"1in", Accept::length, 96, 0},
      {"12pt", Accept::length, 16, 0},
      {"25%", Accept::length_percent, 0, 25},
      {"calc(100% - 2 * 10px)", Accept::length_percent, -20, 100},
      {"calc((1em + 4px) / 2)", Accept::length, 12, 0},
      {"calc(50% + (10px - 1rem) * -1)", Accept::length_percent, 6, 50},
      {"min(10px, 2em, 3rem)", Accept::length, 10, 0},
      {"max(10px, 2em)", Accept::length, 40, 0},
      {"clamp(10px, 5vw, 30px)", Accept::length, 30, 0},
      {"calc(min(1px, 2px) + 3px)", Accept::length, 4, 0},
  };
  LengthContext context{20, 16, 1000, 500};
  for (const Case& c : cases) {
    auto n = parse_numeric(value_of(c.text), c.accept);
    ASSERT_TRUE(n.has_value()) << c.text;
    ResolvedLength r = resolve_length(*n, context);
    ASSERT_TRUE(r.linear) << c.text;
    EXPECT_NEAR(r.px, c.px, 1e-9) << c.text;
    EXPECT_NEAR(r.percent, c.percent, 1e-9) << c.text;
  }
}

TEST(Numeric, KeepsMinAndMaxOverPercentagesAsAnExpression) {
  auto n = parse_numeric(value_of("min(50%, 100px)"), Accept::length_percent);
  ASSERT_TRUE(n.has_value());
  ResolvedLength r = resolve_length(*n, LengthContext{});
  ASSERT_FALSE(r.linear);
  EXPECT_EQ(evaluate(r.tree, 100), 50);
  EXPECT_EQ(evaluate(r.tree, 1000), 100);
}

TEST(Numeric, RejectsWhatThePropertyCannotTake) {
  struct Case {
    std::string_view text;
    Accept accept;
    bool non_negative;
  };
  const Case cases[] = {
      {"10", Accept::length, false},             // unitless non-zero length
      {"10%", Accept::length, false},            // percentage where only lengths go
      {"10px", Accept::number, false},           // length where a number goes
      {"1.5", Accept::integer, false},           // fraction where an integer goes
      {"-1px", Accept::length, true},            // negative where not allowed
      {"10foo", Accept::length, false},          // unknown unit
      {"calc(1px + 2)", Accept::length, false},  // length plus number
      {"calc(1px * 2px)", Accept::length, false},
      {"calc(1px / 2px)", Accept::length, false},
      {"calc(1px+2px)", Accept::length, false},  // "+" needs white space on both sides
      {"calc()", Accept::length, false},
      {"clamp(1px, 2px)", Accept::length, false},
      {"foo(1px)", Accept::length, false},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(parse_numeric(value_of(c.text), c.accept, c.non_negative).has_value()) << c.text;
  }
}

TEST(Numeric, DivisionByZeroAndHugeValuesStayFinite) {
  auto n = parse_numeric(value_of("calc(1px / 0)"), Accept::length);
  ASSERT_TRUE(n.has_value());
  EXPECT_TRUE(std::isfinite(resolve_length(*n, {}).px));
  auto huge = parse_numeric(value_of("calc(1e300px * 1e300)"), Accept::length);
  ASSERT_TRUE(huge.has_value());
  EXPECT_TRUE(std::isfinite(resolve_length(*huge, {}).px));
}

TEST(Color, ReadsEveryColourSyntax) {
  struct Case {
    std::string_view text;
    float r, g, b, a;
  };
  const Case cases[] = {
      {"#f00", 255, 0, 0, 1},
      {"#f008", 255, 0, 0, 0x88 / 255.0f},
      {"#00ff7f", 0, 255, 127, 1},
      {"#11223380", 0x11, 0x22, 0x33, 0x80 / 255.0f},
      {"rgb(1, 2, 3)", 1, 2, 3, 1},
      {"rgba(1,2,3,0.5)", 1, 2, 3, 0.5},
      {"rgb(100% 0% 50% / 25%)", 255, 0, 127.5, 0.25},
      {"rgb(300 -5 0)", 255, 0, 0, 1},
      {"rgba(0 0 0 / .1)", 0, 0, 0, 0.1f},
      {"rgb(1 2 3 / none)", 1, 2, 3, 0},
      {"hsl(120, 100%, 50%)", 0, 255, 0, 1},
      {"hsla(240deg 100% 50% / 0.5)", 0, 0, 255, 0.5},
      {"hsl(0.5turn 100% 25%)", 0, 127.5, 127.5, 1},
      {"hwb(0 0% 0%)", 255, 0, 0, 1},
      {"hwb(120 50% 50%)", 127.5, 127.5, 127.5, 1},
      {"oklch(62.8% 0.2577 29.23)", 255, 0, 0, 1},
      {"oklab(1 0 0)", 255, 255, 255, 1},
      {"RebeccaPurple", 0x66, 0x33, 0x99, 1},
      {"lightgoldenrodyellow", 0xfa, 0xfa, 0xd2, 1},
      {"transparent", 0, 0, 0, 0},
      {"lab(50% 0 0)", 119, 119, 119, 1},
      {"lch(50 0 120 / 0.5)", 119, 119, 119, 0.5},
      {"color(srgb 1 0 0)", 255, 0, 0, 1},
      {"color(display-p3 1 0 0)", 255, 0, 0, 1},  // out of sRGB: clipped
      {"color(xyz-d65 0.9505 1 1.089)", 255, 255, 255, 1},
      {"color-mix(in srgb, red 30%, white)", 255, 178.5, 178.5, 1},
      {"color-mix(in srgb, red, transparent)", 255, 0, 0, 0.5},  // premultiplied
      {"color-mix(in srgb, red 20%, blue 20%)", 127.5, 0, 127.5, 0.4},
      {"color-mix(in xyz, red, red)", 255, 0, 0, 1},
      {"color-mix(in hsl, red, blue)", 255, 0, 255, 1},
      {"color-mix(in hsl longer hue, red, blue)", 0, 255, 0, 1},
      {"color-mix(in hsl increasing hue, red, blue)", 0, 255, 0, 1},
      {"color-mix(in hsl decreasing hue, red, blue)", 255, 0, 255, 1},
      {"color-mix(in oklch, white, black)", 99, 99, 99, 1},
      {"color-mix(in srgb, color-mix(in lab, red, red), white 0%)", 255, 0, 0, 1},
      {"rgb(from #ff0000 r g b / 50%)", 255, 0, 0, 0.5},
      {"rgb(from rgb(10 20 30 / 0.5) calc(r * 2) g b)", 20, 20, 30, 0.5},
      {"hsl(from red calc(h + 120) s l)", 0, 255, 0, 1},
      {"oklch(from white l c h)", 255, 255, 255, 1},
      {"color(from red srgb g r b)", 0, 255, 0, 1},
  };
  for (const Case& c : cases) {
    auto color = parse_color(value_of(c.text));
    ASSERT_TRUE(color.has_value()) << c.text;
    EXPECT_NEAR(color->r, c.r, 0.6) << c.text;
    EXPECT_NEAR(color->g, c.g, 0.6) << c.text;
    EXPECT_NEAR(color->b, c.b, 0.6) << c.text;
    EXPECT_NEAR(color->a, c.a, 0.002) << c.text;
    EXPECT_FALSE(color->current_color);
  }
  auto current = parse_color(value_of("currentColor"));
  ASSERT_TRUE(current.has_value());
  EXPECT_TRUE(current->current_color);
}

// Colours that read currentColor or the colour scheme are kept whole and resolved per element.
TEST(Color, ResolvesCurrentColorAndLightDarkPerElement) {
  struct Case {
    std::string_view text;
    bool dark;
    float r, g, b, a;
  };
  const Case cases[] = {
      {"color-mix(in srgb, currentColor 50%, black)", false, 100, 50, 0, 1},
      {"rgb(from currentColor r g b / 50%)", false, 200, 100, 0, 0.5},
      {"light-dark(red, blue)", false, 255, 0, 0, 1},
      {"light-dark(red, blue)", true, 0, 0, 255, 1},
      {"color-mix(in srgb, light-dark(red, currentColor), white 0%)", true, 200, 100, 0, 1},
  };
  ColorContext context;
  context.current = ColorValue{200, 100, 0, 1, false, nullptr};
  for (const Case& c : cases) {
    auto parsed = parse_color(value_of(c.text));
    ASSERT_TRUE(parsed.has_value()) << c.text;
    ASSERT_NE(parsed->deferred, nullptr) << c.text;
    context.dark = c.dark;
    ColorValue color = resolve_color(*parsed, context);
    EXPECT_NEAR(color.r, c.r, 0.6) << c.text;
    EXPECT_NEAR(color.g, c.g, 0.6) << c.text;
    EXPECT_NEAR(color.b, c.b, 0.6) << c.text;
    EXPECT_NEAR(color.a, c.a, 0.002) << c.text;
  }
  EXPECT_EQ(parse_color(value_of("color-mix(in srgb, red, blue)"))->deferred, nullptr);
}

TEST(Color, RejectsMalformedColours) {
  for (std::string_view text : {"#ff",
                                "#fffff",
                                "#ggg",
                                "rgb(1, 2)",
                                "rgb(1 2 3 4)",
                                "rgb(1, 2 3)",
                                "rgb(1%, 2, 3)",
                                "rgb(1 2 3 / 4 / 5)",
                                "rgba(1, 2, 3, 4, 5)",
                                "hsl(1, 2, 3)",
                                "hwb(0, 0%, 0%)",
                                "notacolour",
                                "12px",
                                "rgb(a b c)",
                                "color-mix(in srgb, red)",
                                "color-mix(in nowhere, red, blue)",
                                "color-mix(in srgb longer hue, red, blue)",
                                "color-mix(in srgb, red 0%, blue 0%)",
                                "color-mix(in srgb, red 120%, blue)",
                                "color(hsl 1 0 0)",
                                "rgb(from red r g)",
                                "rgb(from red, r, g, b)",
                                "light-dark(red)",
                                "lab(50 0 0, 1)"}) {
    EXPECT_FALSE(parse_color(value_of(text)).has_value()) << text;
  }
}

}  // namespace
}  // namespace htmldraw::css
