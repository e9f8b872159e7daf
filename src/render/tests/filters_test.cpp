// The ago, money and kilo filters as templates see them: texts, rounding, conversion and argument errors.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "jinja/environment.h"
#include "render/filters.h"

namespace {

using jinja::ErrorKind;
using jinja::Value;
using jinja::ValueMap;

// Renders a one-template page in an environment made afresh for each call, so no case sees
// another's templates. The value is reachable as v, none unless given. A template that can't be
// added comes back through the same Result as a failed render, so callers check one place for
// both.
jinja::Result<std::string> render(const std::string& text, Value value = Value::none()) {
  jinja::Environment env;
  kirova::render::add_filters(env);
  if (auto r = env.add_template("t.html", text); !r) return std::unexpected(r.error());
  ValueMap root;
  root.push("v", std::move(value));
  return env.render("t.html", Value::map(std::move(root)));
}

// One row of the table below: the value goes through the filter and the whole page must equal the
// expected text. The name becomes part of the test's name, so it must be unique in the suite and
// hold only letters, digits and underscores.
struct TextCase {
  std::string name;
  std::string filter;
  Value value;
  std::string expected;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the type's own
// namespace. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class FilterText : public testing::TestWithParam<TextCase> {};

TEST_P(FilterText, WritesTheText) {
  const auto& c = GetParam();
  // The filter is pasted in as template source, so "ago" gives "{{ v | ago }}". Nothing stands
  // around it, and the zero case expects a bare "<1m", so this relies on the default options
  // leaving output unescaped.
  auto page = render("{{ v | " + c.filter + " }}", c.value);
  // Stops here on failure, since reading the page out of a Result that holds an error is
  // undefined.
  ASSERT_TRUE(page.has_value()) << page.error().to_string();
  EXPECT_EQ(*page, c.expected);
}

// The ago cases sit on both sides of the unit changes: 2879 minutes is still 47h59m, 2880 is
// 2d00h, and 14 days are written in weeks. Smaller units are cut, not rounded: 3 * 1440 + 4 * 60 +
// 59 leaves 299 minutes after three days, hence 3d04h with 59 dropped. 9483 * 60 + 22 minutes is
// 395 whole days, 56 weeks and 3 days. Money and kilo round to nearest with exact ties to even:
// 1500 is 1.5 thousand and 2500 is 2.5, and both give 2k.
INSTANTIATE_TEST_SUITE_P(
    Filters, FilterText,
    testing::Values(TextCase{"ago_zero", "ago", Value::from_u64(0), "<1m"},
                    TextCase{"ago_one", "ago", Value::from_u64(1), "1m"},
                    TextCase{"ago_59", "ago", Value::from_i64(59), "59m"},
                    TextCase{"ago_hour", "ago", Value::from_u64(60), "1h00m"},
                    TextCase{"ago_padded_minutes", "ago", Value::from_u64(65), "1h05m"},
                    TextCase{"ago_no_days", "ago", Value::from_u64(1441), "24h01m"},
                    TextCase{"ago_1500", "ago", Value::from_u64(1500), "25h00m"},
                    TextCase{"ago_last_hours", "ago", Value::from_u64(2879), "47h59m"},
                    TextCase{"ago_two_days", "ago", Value::from_u64(2880), "2d00h"},
                    TextCase{"ago_days_and_hours", "ago", Value::from_u64(3 * 1440 + 4 * 60 + 59), "3d04h"},
                    TextCase{"ago_two_weeks", "ago", Value::from_u64(14 * 1440), "2w0d"},
                    TextCase{"ago_a_year", "ago", Value::from_u64(9483 * 60 + 22), "56w3d"},
                    TextCase{"ago_whole_float", "ago", Value::from_f64(125.0), "2h05m"},
                    TextCase{"ago_bool_is_one", "ago", Value::from_bool(true), "1m"},
                    TextCase{"money_zero", "money", Value::from_u64(0), "$0.00"},
                    TextCase{"money_two_decimals", "money", Value::from_f64(1.5), "$1.50"},
                    TextCase{"money_integer", "money", Value::from_i64(1000000), "$1000000.00"},
                    TextCase{"money_negative_sign_after_dollar", "money", Value::from_f64(-1.5), "$-1.50"},
                    TextCase{"money_exact_tie_to_even_down", "money", Value::from_f64(0.125), "$0.12"},
                    TextCase{"money_exact_tie_to_even_up", "money", Value::from_f64(0.375), "$0.38"},
                    // 2.675 is stored just below the tie, so it rounds down.
                    TextCase{"money_nearest_of_binary_value", "money", Value::from_f64(2.675), "$2.67"},
                    TextCase{"money_rounds_up", "money", Value::from_f64(0.005001), "$0.01"},
                    TextCase{"kilo_example", "kilo", Value::from_u64(48200), "48k"},
                    TextCase{"kilo_rounds_up", "kilo", Value::from_u64(999), "1k"},
                    TextCase{"kilo_zero", "kilo", Value::from_u64(0), "0k"},
                    TextCase{"kilo_tie_to_even_up", "kilo", Value::from_u64(1500), "2k"},
                    TextCase{"kilo_tie_to_even_down", "kilo", Value::from_u64(2500), "2k"},
                    TextCase{"kilo_half_to_zero", "kilo", Value::from_u64(500), "0k"},
                    TextCase{"kilo_float", "kilo", Value::from_f64(1234567.0), "1235k"},
                    TextCase{"kilo_negative", "kilo", Value::from_i64(-48200), "-48k"}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

// The call may carry arguments, unlike the plain filter names above. Just the kind of the error is
// compared, so its message can be reworded freely.
struct ErrorCase {
  std::string name;
  std::string call;  // the filter and its arguments
  Value value;
  ErrorKind kind;
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class FilterError : public testing::TestWithParam<ErrorCase> {};

TEST_P(FilterError, FailsTheRender) {
  const auto& c = GetParam();
  // The text on both sides shows that a failing filter fails the whole render, rather than
  // yielding a page with a gap in it.
  auto page = render("before {{ v | " + c.call + " }} after", c.value);
  ASSERT_FALSE(page.has_value()) << *page;
  EXPECT_EQ(page.error().kind, c.kind) << page.error().to_string();
}

// Numeric text isn't parsed, and a float passes for ago only when whole: 125.0 is accepted above,
// 1.5 refused here. The argument cases use 5, which converts, so the argument is the one thing
// wrong with them.
INSTANTIATE_TEST_SUITE_P(
    Filters, FilterError,
    testing::Values(
        ErrorCase{"ago_negative", "ago", Value::from_i64(-1), ErrorKind::bad_conversion},
        ErrorCase{"ago_fraction", "ago", Value::from_f64(1.5), ErrorKind::bad_conversion},
        ErrorCase{"ago_text", "ago", Value::from_string("12"), ErrorKind::bad_conversion},
        ErrorCase{"ago_missing_value", "ago", Value::undefined(), ErrorKind::bad_conversion},
        ErrorCase{"money_text", "money", Value::from_string("1.5"), ErrorKind::bad_conversion},
        ErrorCase{"kilo_none", "kilo", Value::none(), ErrorKind::bad_conversion},
        ErrorCase{"ago_extra_argument", "ago(1)", Value::from_u64(5), ErrorKind::too_many_arguments},
        ErrorCase{"money_keyword_argument", "money(places=3)", Value::from_u64(5),
                  ErrorKind::too_many_arguments},
        ErrorCase{"kilo_extra_argument", "kilo(2)", Value::from_u64(5), ErrorKind::too_many_arguments},
        // The value is converted before the arguments are looked at.
        ErrorCase{"conversion_before_arguments", "ago(1)", Value::from_i64(-1), ErrorKind::bad_conversion}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

// The filter's result isn't marked safe: with autoescape on, its "<" becomes "&lt;" unless the
// template adds safe itself. The environment is built here because render() uses the default
// options.
TEST(Filters, ResultIsEscapedLikeAnyText) {
  jinja::Environment env(jinja::Options{.autoescape = true});
  kirova::render::add_filters(env);
  ASSERT_TRUE(env.add_template("t.html", "{{ 0 | ago }}|{{ 0 | ago | safe }}").has_value());
  auto page = env.render("t.html", Value::map({}));
  ASSERT_TRUE(page.has_value()) << page.error().to_string();
  EXPECT_EQ(*page, "&lt;1m|<1m");
}

}  // namespace
