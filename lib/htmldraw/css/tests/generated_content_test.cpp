// The grammars of generated content and the predefined counter styles' text.
#include <gtest/gtest.h>

#include "htmldraw/css/counter_style.h"
#include "htmldraw/css/drawn.h"
#include "test_support.h"

namespace htmldraw::css {
namespace {

using testing::typed_value;
using testing::values_of;
using Kind = ContentItem::Kind;

TEST(ContentValue, ReadsEveryFormAndRejectsTheRest) {
  auto c = typed_value<Content>(
      PropertyId::content,
      R"("a" attr(DATA-x) open-quote close-quote no-open-quote no-close-quote counter(n) counter(n, upper-roman) counters(n, ".") counters(n, "-", lower-alpha) / "alt")");
  ASSERT_TRUE(c);
  // The ten items are those before the slash; the alternative text after it is not counted among
  // them.
  ASSERT_EQ(c->items.size(), 10u);
  EXPECT_EQ(c->items[0].kind, Kind::string);
  // The attribute name is lowercased while reading: DATA-x becomes data-x.
  EXPECT_EQ(c->items[1].text, "data-x");
  EXPECT_EQ(c->items[2].kind, Kind::open_quote);
  EXPECT_EQ(c->items[5].kind, Kind::no_close_quote);
  // No style was written for this counter, so it falls back to decimal; the next item names one.
  EXPECT_EQ(c->items[6].style.kind, ListStyleType::Kind::decimal);
  EXPECT_EQ(c->items[7].style.kind, ListStyleType::Kind::upper_roman);
  EXPECT_EQ(c->items[8].kind, Kind::counters);
  EXPECT_EQ(c->items[8].separator, ".");
  EXPECT_EQ(c->items[9].style.kind, ListStyleType::Kind::lower_alpha);
  EXPECT_EQ(typed_value<Content>(PropertyId::content, "none")->kind, Content::Kind::none);
  EXPECT_EQ(typed_value<Content>(PropertyId::content, "normal")->kind, Content::Kind::normal);
  // Among the reasons for refusal: none cannot name a counter, counters needs a separator string,
  // counter takes a style name where a string is given, a slash must be followed by text, and attr
  // takes a single name.
  for (const char* bad : {"counter()", "counter(none)", "counters(n)", "counters(n, x)", "counter(n, \"x\")",
                          "open-quotes", "\"a\" /", "12px", "attr(a b)"}) {
    EXPECT_FALSE(typed_value<Content>(PropertyId::content, bad)) << bad;
  }
}

TEST(ContentValue, QuotesAndCounterChanges) {
  auto q = typed_value<Quotes>(PropertyId::quotes, R"("«" "»" "‹" "›")");
  ASSERT_TRUE(q);
  // Strings are taken two at a time as opening and closing marks, so four make two nesting levels
  // and the last string is pairs[1].second. An odd number is refused, as the three-string case
  // below shows.
  EXPECT_EQ(q->pairs.size(), 2u);
  EXPECT_EQ(q->pairs[1].second, "›");
  EXPECT_EQ(typed_value<Quotes>(PropertyId::quotes, "none")->kind, Quotes::Kind::none);
  EXPECT_EQ(typed_value<Quotes>(PropertyId::quotes, "auto")->kind, Quotes::Kind::auto_);
  EXPECT_FALSE(typed_value<Quotes>(PropertyId::quotes, R"("«" "»" "‹")"));

  auto reset = typed_value<CounterChanges>(PropertyId::counter_reset, "a b 5 c -2");
  ASSERT_TRUE(reset);
  // A name without a number takes the property's own default: 0 for counter-reset here, 1 for
  // counter-increment below. A number belongs to the name before it, which is why a lone 3 is
  // refused.
  EXPECT_EQ(reset->counters, (std::vector<std::pair<std::string, int>>{{"a", 0}, {"b", 5}, {"c", -2}}));
  auto increment = typed_value<CounterChanges>(PropertyId::counter_increment, "a b 5");
  EXPECT_EQ(increment->counters, (std::vector<std::pair<std::string, int>>{{"a", 1}, {"b", 5}}));
  EXPECT_TRUE(typed_value<CounterChanges>(PropertyId::counter_set, "none")->counters.empty());
  EXPECT_FALSE(typed_value<CounterChanges>(PropertyId::counter_reset, "a 1.5"));
  EXPECT_FALSE(typed_value<CounterChanges>(PropertyId::counter_reset, "3"));
}

TEST(ListStyle, ShorthandTakesTypePositionAndNoneInAnyOrder) {
  struct Case {
    const char* text;
    ListStyleType::Kind type;
    int position;  // keyword index: 0 outside, 1 inside
  };
  // A none can stand for the type or for the image. In "circle none" the type is already taken, so
  // it goes to the image and the type stays circle; in "inside none" it becomes the type. A third
  // none has no place left and is refused below.
  const Case cases[] = {{"none", ListStyleType::Kind::none, 0},
                        {"square inside", ListStyleType::Kind::square, 1},
                        {"inside upper-roman", ListStyleType::Kind::upper_roman, 1},
                        {"inside none", ListStyleType::Kind::none, 1},
                        {"circle none", ListStyleType::Kind::circle, 0},
                        {"\"-\" outside", ListStyleType::Kind::string, 0}};
  for (const Case& c : cases) {
    auto longhands = parse_property("list-style", values_of(c.text));
    // The type comes first and the position second, and the indexing below relies on that order.
    ASSERT_EQ(longhands.size(), 2u) << c.text;
    EXPECT_EQ(std::get<ListStyleType>(*longhands[0].second.typed).kind, c.type) << c.text;
    const Value& position = longhands[1].second;
    // A position that was not written arrives as the wide value initial, not as a keyword, so it
    // is mapped to 0, outside, before comparing.
    EXPECT_EQ(position.wide == Value::Wide::initial ? 0 : position.keyword, c.position) << c.text;
  }
  for (const char* bad : {"none none none", "inside inside", "disc square", "url(a.png)"}) {
    EXPECT_TRUE(parse_property("list-style", values_of(bad)).empty()) << bad;
  }
}

TEST(CounterStyle, WritesEachPredefinedStyleAndFallsBackToDecimal) {
  using K = ListStyleType::Kind;
  struct Case {
    K kind;
    int value;
    const char* counter;
    const char* marker;
  };
  // Alphabetic styles have no zero digit: after z (26) comes aa (27), and 702 = 26 * 26 + 26 is
  // ZZ. Values a style cannot write, such as 0 in letters or 4000 in Roman numerals, come out in
  // decimal. Leading-zero padding applies to the digits and not the sign, so -7 is -07. Markers
  // add a full stop and a space to numbers and letters, but just a space to bullets.
  const Case cases[] = {
      {K::decimal, 7, "7", "7. "},
      {K::decimal, -3, "-3", "-3. "},
      {K::decimal_leading_zero, 7, "07", "07. "},
      {K::decimal_leading_zero, -7, "-07", "-07. "},
      {K::decimal_leading_zero, 123, "123", "123. "},
      {K::lower_alpha, 1, "a", "a. "},
      {K::lower_alpha, 27, "aa", "aa. "},
      {K::upper_alpha, 702, "ZZ", "ZZ. "},
      {K::upper_alpha, 0, "0", "0. "},
      {K::lower_roman, 4, "iv", "iv. "},
      {K::upper_roman, 1994, "MCMXCIV", "MCMXCIV. "},
      {K::upper_roman, 4000, "4000", "4000. "},
      {K::lower_greek, 2, "β", "β. "},
      {K::disc, 5, "•", "• "},
      {K::circle, 5, "◦", "◦ "},
      {K::square, 5, "▪", "▪ "},
      {K::none, 5, "", ""},
  };
  for (const Case& c : cases) {
    ListStyleType style{c.kind, {}};
    EXPECT_EQ(counter_text(c.value, style), c.counter) << c.value;
    EXPECT_EQ(marker_text(c.value, style), c.marker) << c.value;
  }
  // A string marker is used exactly as written, with no suffix added and the number ignored.
  EXPECT_EQ(marker_text(3, ListStyleType{K::string, "→ "}), "→ ");
  // A name that isn't predefined may be a counter style rule's, which the renderer has none of: decimal.
  EXPECT_EQ(typed_value<ListStyleType>(PropertyId::list_style_type, "thumbs")->kind, K::decimal);
}

TEST(FontUnits, ChExCapAndIcAskTheFontOnlyWhenAValueHoldsThem) {
  int asked = 0;
  // The callback stands in for a font lookup and counts its calls. Its ratios are fractions of the
  // font size, 20 here, in the order ch, ex, cap, ic.
  LengthContext context{20, 16, 1280, 720, [&] {
                          ++asked;
                          return FontUnitRatios{0.63, 0.55, 0.73, 1};
                        }};
  // Captures the context by reference, so clearing font_units further down changes what later
  // calls resolve to.
  auto px = [&](const char* text) {
    auto n = parse_numeric(testing::value_of(text), Accept::length);
    EXPECT_TRUE(n) << text;
    return resolve_length(*n, context).px;
  };
  EXPECT_DOUBLE_EQ(px("2em"), 40);
  EXPECT_EQ(asked, 0);
  // 60 * 0.63 * 20 = 756; likewise 2ex is 2 * 0.55 * 20 = 22 and 1cap is 0.73 * 20 = 14.6.
  EXPECT_NEAR(px("60ch"), 756, 1e-9);
  EXPECT_NEAR(px("2ex"), 22, 1e-9);
  EXPECT_NEAR(px("1cap"), 14.6, 1e-9);
  EXPECT_NEAR(px("3ic"), 60, 1e-9);
  // One call for each of the four font-relative values: the ratios are not kept between calls, and
  // 2em needed none.
  EXPECT_EQ(asked, 4);
  context.font_units = nullptr;
  EXPECT_DOUBLE_EQ(px("10ch"), 100);  // half an em without a font
}

TEST(Drawn, ListsWhatTheRendererDraws) {
  EXPECT_TRUE(draws_pseudo_element("before"));
  EXPECT_TRUE(draws_pseudo_element("marker"));
  EXPECT_TRUE(draws_pseudo_element("first-line"));
  EXPECT_FALSE(draws_pseudo_element("selection"));
  auto display = [](const char* text) { return parse_longhand(PropertyId::display, values_of(text)); };
  // An empty result means there is nothing to report, so EXPECT_FALSE on it below says that the
  // value is drawn.
  auto undrawn = [&](const char* text) {
    return undrawn_message(PropertyId::display, *display(text), {}, "display", text);
  };
  EXPECT_FALSE(undrawn("table"));  // drawn as tables
  EXPECT_FALSE(undrawn("table-cell"));
  EXPECT_FALSE(undrawn("list-item"));
  EXPECT_FALSE(undrawn("inherit"));
  // Drawn, whatever its value.
  auto word_spacing = [](const char* text) {
    return undrawn_message(PropertyId::word_spacing,
                           *parse_longhand(PropertyId::word_spacing, values_of(text)), {}, "word-spacing",
                           text);
  };
  EXPECT_FALSE(word_spacing("4px"));
  EXPECT_FALSE(word_spacing("-20%"));
  EXPECT_FALSE(undrawn_message(PropertyId::border_top_style,
                               *parse_longhand(PropertyId::border_top_style, values_of("double")), {},
                               "border-top-style", "double"));
  const auto middle = parse_longhand(PropertyId::vertical_align, values_of("middle"));
  EXPECT_FALSE(undrawn_message(PropertyId::vertical_align, *middle, {}, "vertical-align", "middle"));
  // Ties the two lookups together: a unit listed by unit_names must also be known to
  // unit_from_name.
  for (std::string_view unit : unit_names()) EXPECT_TRUE(unit_from_name(unit)) << unit;
}

}  // namespace
}  // namespace htmldraw::css
