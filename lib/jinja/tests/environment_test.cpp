// The environment's contract beyond matching Jinja2's output: errors with template and line, fuel, the
// nesting limit, host filters and host objects, autoescape, and variable analysis.
#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include <cmath>
#include <cstdio>

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "jinja/environment.h"

namespace {

using jinja::Args;
using jinja::Environment;
using jinja::ErrorKind;
using jinja::Result;
using jinja::Value;
using jinja::ValueMap;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Builds new maps on each call, so no test can see what another did with them. The table rows
// below rely on what is present and what is absent: there is one session, data holds only weather,
// and names such as nope, x or data.weathr lead nowhere.
Value context() {
  ValueMap session;
  // HostFilters turns this 65 into "1h5m", so the number and the type are part of that test's
  // expected output.
  session.push("title", Value::from_string("Fix it")).push("since_mins", Value::from_u64(65));
  ValueMap weather;
  weather.push("temp", Value::from_i64(-2));
  ValueMap data;
  data.push("weather", Value::map(std::move(weather)));
  ValueMap root;
  root.push("clock", Value::from_string("10:42"))
      .push("sessions", Value::list({Value::map(std::move(session))}))
      .push("data", Value::map(std::move(data)));
  return Value::map(std::move(root));
}

// Renders `text` against the dashboard-like context above.
Result<std::string> render_in_context(std::string_view text,
                                      std::optional<std::uint64_t> fuel = std::nullopt) {
  // A new environment for each call: nothing compiled or configured by an earlier call can carry
  // over. Compile errors and render errors come back through the same Result, so callers tell them
  // apart by kind alone.
  Environment env;
  if (auto r = env.add_template("t.html", text); !r) return std::unexpected(r.error());
  // An fuel of nullopt is passed on explicitly and means no budget at all, so tests that leave it
  // out depend on the engine's other limits to end.
  return env.render("t.html", context(), fuel);
}

// A syntax error has to be found when the template is added, before anything renders, and must
// carry the name it was added under and a line counted from 1.
TEST(Environment, SyntaxErrorsNameTheTemplateAndLine) {
  struct Case {
    std::string text;
    std::size_t line;
  } cases[] = {
      {"ok\n{% if x %}\nno end", 3},
      {"{{ 1 + }}", 1},
      {"a\nb\n{% for x in %}{% endfor %}", 3},
      {"{% endif %}", 1},
      {"{{ 'unterminated }}", 1},
      {"\n\n{% macro m(a=1, b) %}{% endmacro %}", 3},
      {"{% bogus %}", 1},
      {"{{ x }", 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    Environment env;
    auto r = env.add_template("face/main.html", c.text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::syntax);
    EXPECT_EQ(r.error().template_name, "face/main.html");
    EXPECT_EQ(r.error().line, c.line);
    EXPECT_THAT(r.error().to_string(), HasSubstr("face/main.html line " + std::to_string(c.line)));
    // A template that failed to compile must not stay registered under its name.
    EXPECT_FALSE(env.has_template("face/main.html"));
  }
}

TEST(Environment, RenderErrorsHaveKindAndPlace) {
  struct Case {
    std::string text;
    // Several rows sit close to something that is allowed. Printing a missing name gives empty
    // text, while reading a member of one, as data.nope.deeper does, is undefined_access.
    ErrorKind kind;
    std::size_t line;
  } cases[] = {
      {"\n{{ data.nope.deeper }}", ErrorKind::undefined_access, 2},
      {"{{ nope() }}", ErrorKind::unknown_function, 1},
      {"{{ 1|nosuch }}", ErrorKind::unknown_filter, 1},
      {"{{ 1 is nosuch }}", ErrorKind::unknown_test, 1},
      {"\n\n{{ 'a' + 1 }}", ErrorKind::invalid_operation, 3},
      {"{% macro m(a) %}{% endmacro %}{{ m(1, 2) }}", ErrorKind::too_many_arguments, 1},
      {"{{ 'x'|replace('a') }}", ErrorKind::missing_argument, 1},
      {"{{ range('a') }}", ErrorKind::bad_conversion, 1},
      {"{% include 'missing.html' %}", ErrorKind::not_found, 1},
      {"{% import 'missing.html' as m %}", ErrorKind::not_found, 1},
      {"\n{{ 'a b'|wordwrap(0) }}", ErrorKind::invalid_operation, 2},
      {"{{ 'a b'|wordwrap(-3) }}", ErrorKind::invalid_operation, 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = render_in_context(c.text);
    // ASSERT leaves the whole test at the first template that renders when it should fail, since
    // r.error() may not be read on a success. The EXPECT lines after it let the remaining cases
    // run.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind) << r.error().to_string();
    EXPECT_EQ(r.error().template_name, "t.html");
    EXPECT_EQ(r.error().line, c.line) << r.error().to_string();
  }
}

// Jinja2 lets a template change a list or dict in place; values here are shared between renders, so the
// error says what to write instead.
TEST(Environment, ChangingAListInPlaceSaysWhatToWriteInstead) {
  for (const char* text : {"{% set l = [] %}{{ l.append(1) }}", "{{ {'a': 1}.update(b=2) }}"}) {
    SCOPED_TRACE(text);
    auto r = render_in_context(text);
    ASSERT_FALSE(r);
    // Only the suggested replacement is searched for, so the words around it may change freely,
    // but the list and the dict must both offer it.
    EXPECT_NE(r.error().message.find("{% set ns.items = ns.items + [x] %}"), std::string::npos)
        << r.error().message;
  }
  // A tuple has no append in Python either, so it gets the plain message for a missing method and
  // no advice about namespaces.
  auto tuple = render_in_context("{{ (1, 2).append(3) }}");
  ASSERT_FALSE(tuple);
  EXPECT_EQ(tuple.error().message, "'tuple' has no method 'append'");
}

TEST(Environment, ErrorInsideAnImportedMacroNamesThatTemplate) {
  Environment env;
  ASSERT_TRUE(env.add_template("kit/v1.html", "{% macro boom() %}\n\n{{ 1 // 0 }}{% endmacro %}"));
  ASSERT_TRUE(env.add_template("main.html", "{% import 'kit/v1.html' as kit %}\n{{ kit.boom() }}"));
  auto r = env.render("main.html", context());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().template_name, "kit/v1.html");
  EXPECT_EQ(r.error().line, 3u);
}

TEST(Environment, UnknownTemplateIsNotFound) {
  Environment env;
  auto r = env.render("gone.html", context());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::not_found);
  // Asking for the variables of an unknown name also gives an empty or failed result, not an empty
  // list that would look like a template without reads.
  EXPECT_FALSE(env.template_variables("gone.html"));
}

// The kit reads clock in two ways: stamp takes it while the module runs, and c() reads it when
// called. Both must reach the importer's context.
TEST(Environment, ImportsSeeTheImportersContextByDefault) {
  Environment env;
  ASSERT_TRUE(env.add_template("kit/v1.html",
                               "{% set stamp = 'at ' ~ clock %}{% macro c() %}{{ clock }}{% endmacro %}"));
  ASSERT_TRUE(env.add_template("a.html", "{% import 'kit/v1.html' as kit %}{{ kit.stamp }}|{{ kit.c() }}"));
  ASSERT_TRUE(
      env.add_template("b.html", "{% import 'kit/v1.html' as kit without context %}[{{ kit.stamp }}]"));
  // value() throws if the render failed, so an unexpected error ends this test instead of being
  // compared as text.
  EXPECT_EQ(env.render("a.html", context()).value(), "at 10:42|10:42");
  // Without context clock is undefined and joins as empty text, leaving "at " between the
  // brackets.
  EXPECT_EQ(env.render("b.html", context()).value(), "[at ]");
}

// An import takes the module an earlier render made only from values that print alike: 1, 1.0 and true are
// equal but print apart, and a value deep inside a map counts too. Host objects are always asked again.
TEST(Environment, ImportsAgainAcrossRendersGiveWhatRunningTheTemplateGives) {
  // One environment has to serve all the rows below, because what is tested is whatever it keeps
  // from one render to the next.
  Environment env;
  ASSERT_TRUE(env.add_template("kit/v1.html",
                               "{% set stamp = 'at ' ~ clock ~ '/' ~ data.deep.n %}"
                               "{% macro c() %}{{ stamp }}+{{ clock }}{% endmacro %}"));
  ASSERT_TRUE(
      env.add_template("main.html", "{% import 'kit/v1.html' as kit %}{{ kit.stamp }} {{ kit.c() }}"));
  // Wraps the two values as {clock, data: {deep: {n}}}. Each call makes separate maps, so rows
  // with the same numbers are alike in content without sharing a map.
  auto with = [](Value clock, Value n) {
    ValueMap deep;
    deep.push("n", std::move(n));
    ValueMap data;
    data.push("deep", Value::map(std::move(deep)));
    ValueMap root;
    root.push("clock", std::move(clock)).push("data", Value::map(std::move(data)));
    return Value::map(std::move(root));
  };
  // The order of the rows matters. The second repeats the first, the next two change 1 to 1.0 and
  // then to true, which compare equal but print as "1.0" and "True", and the sixth changes only
  // the deep n. The last goes back to the first row's values after the others have run.
  struct Case {
    Value context;
    const char* page;
  } cases[] = {
      {with(Value::from_i64(1), Value::from_i64(7)), "at 1/7 at 1/7+1"},
      {with(Value::from_i64(1), Value::from_i64(7)), "at 1/7 at 1/7+1"},
      {with(Value::from_f64(1.0), Value::from_i64(7)), "at 1.0/7 at 1.0/7+1.0"},
      {with(Value::from_bool(true), Value::from_i64(7)), "at True/7 at True/7+True"},
      {with(Value::from_i64(1), Value::from_string("7")), "at 1/7 at 1/7+1"},
      {with(Value::from_i64(1), Value::from_i64(8)), "at 1/8 at 1/8+1"},
      {with(Value::from_i64(1), Value::from_i64(7)), "at 1/7 at 1/7+1"},
  };
  // On the page stamp appears twice, read directly and through the macro, so both the module's
  // variable and what its macro sees must belong to the current context.
  for (auto& c : cases) EXPECT_EQ(env.render("main.html", c.context).value(), c.page);
}

TEST(Fuel, RunawayLoopsEndWithOutOfFuel) {
  // Each entry spends its work differently: one long loop, nested loops that print nothing, one
  // huge string, arithmetic on numbers of thousands of digits, and a macro that calls itself
  // twice. Charging only for output would miss the nested loops, which make up to a thousand
  // million passes without a byte.
  const char* runaway[] = {
      "{% for i in range(10**9) %}x{% endfor %}",
      "{% for i in range(1000) %}{% for j in range(1000) %}{% for k in range(1000) %}{% endfor %}{% endfor "
      "%}{% endfor %}",
      "{{ 'x' * 10**12 }}",
      "{% set x = 3 ** 4000 %}{% for i in range(10**6) %}{{ (x * x // 3 ** 3999) % 10 }}{% endfor %}",
      "{% macro f(n) %}{{ f(n) }}{{ f(n) }}{% endmacro %}{{ f(1) }}",
  };
  for (auto* text : runaway) {
    SCOPED_TRACE(text);
    auto r = render_in_context(text, 2'000'000);
    ASSERT_FALSE(r);
    // The macro entry goes deeper on its first inner call before it ever reaches the second, so it
    // may hit the nesting limit before the fuel is gone. Either kind counts as a proper end.
    EXPECT_TRUE(r.error().kind == ErrorKind::out_of_fuel || r.error().kind == ErrorKind::nesting_limit)
        << r.error().to_string();
  }
}

TEST(Fuel, BudgetIsCountedPerRenderAndEnoughForRealWork) {
  Environment env;
  ASSERT_TRUE(env.add_template("t.html", "{% for i in range(100) %}{{ i }}{% endfor %}"));
  // The budget set here applies to renders that pass no fuel of their own. The same loop finishes
  // within 1000 steps and, as the later check shows, needs more than 50.
  env.set_fuel(1000);
  // Each render starts with the whole budget.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(env.render("t.html", context())) << i;
  env.set_fuel(50);
  auto r = env.render("t.html", context());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::out_of_fuel);
  EXPECT_EQ(r.error().template_name, "t.html");
  // An explicit nullopt overrides the environment's budget, which is still 50 at this point, and
  // lifts the limit for this one render.
  EXPECT_TRUE(env.render("t.html", context(), std::nullopt));
}

// The least fuel that renders `text` with `t` bound to `value`, searched for up to a million steps.
std::uint64_t least_fuel(std::string_view text, Value value) {
  Environment env;
  // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a function
  // that returns a number.
  EXPECT_TRUE(env.add_template("t.html", text));
  ValueMap m;
  m.push("t", std::move(value));
  Value ctx = Value::map(std::move(m));
  // Halves the range until one number is left, which takes about 20 renders. It relies on a larger
  // budget never failing where a smaller one succeeds.
  std::uint64_t lo = 0, hi = 1'000'000;
  while (lo < hi) {
    std::uint64_t mid = (lo + hi) / 2;
    // Any failed render is taken as too little fuel. A template that fails for another reason
    // would therefore push the answer up to 1,000,000, the same result as for one that needs at
    // least that much.
    if (env.render("t.html", ctx, mid)) {
      hi = mid;
    } else {
      // mid itself has just failed, so the search goes on above it. Keeping lo at mid would loop
      // without end once hi is lo + 1.
      lo = mid + 1;
    }
  }
  return lo;
}

// Printing an escaped value costs what printing any other expression's value does: the same steps whether or
// not the expression around it (here a condition: two steps more) lets the printing take a shorter way.
TEST(Fuel, PrintingAnEscapedValueCostsTheSameEveryWay) {
  // The values differ in what escaping does to them: a mixed text, one that grows from 20,000 to
  // 80,000 bytes, one already marked safe, a number, and a list that must be turned into text
  // first.
  const Value values[] = {Value::from_string("a <b> & 'c' \"d\" " + std::string(300, 'x')),
                          Value::from_string(std::string(20000, '<')),
                          Value::from_safe_string("<i>" + std::string(90, 'y')), Value::from_i64(12345),
                          Value::list({Value::from_string("<")})};
  for (auto& v : values) {
    // The trace is cut to 40 characters because one value is 20,000 characters long.
    SCOPED_TRACE(v.repr().substr(0, 40));
    for (auto name : {"e", "escape"}) {
      // In a fmt format string "{{" stands for one brace, so four braces give the two a template
      // needs: the result is "{{ t|e }}".
      std::string direct = fmt::format("{{{{ t|{} }}}}", name);
      std::string wrapped = fmt::format("{{{{ t|{} if true }}}}", name);
      // The 2 is the cost of the condition and its constant. If the direct form took a cheaper
      // path in its accounting, the difference would be larger than 2.
      EXPECT_EQ(least_fuel(direct, v), least_fuel(wrapped, v) - 2) << name;
    }
  }
}

// Every way of making text is bounded: by fuel per byte when a budget is set, and by the size limit of any
// one string (256 MB) always. Widths are checked before anything is padded.
TEST(Fuel, HugeTextEndsWithAnErrorNotExhaustedMemory) {
  // The same text often appears under both settings, because different limits must stop it: with a
  // budget the fuel may run out first, without one only the size limits remain.
  constexpr std::optional<std::uint64_t> fuel = 5'000'000, unlimited = std::nullopt;
  struct Case {
    // Some rows are large in one step and others grow: doubling a one-byte string passes 5,000,000
    // bytes after 23 rounds, at 8,388,608. Others make no single huge value, such as printing ten
    // million bytes a thousand times, so the output as a whole must be bounded too.
    std::string text;
    std::optional<std::uint64_t> fuel;
  } cases[] = {
      {"{{ 'x'|center(10**10) }}", fuel},
      {"{{ 'x'|center(10**10) }}", unlimited},
      {"{{ 'x'|center(10**8) }}", fuel},
      {"{{ 'a\nb'|indent(10**10) }}", fuel},
      {"{{ 'a\nb'|indent(10**10) }}", unlimited},
      {"{{ ('a\n' * 10**6)|indent(' ' * 1000) }}", unlimited},
      {"{{ '{:>999999999}'.format(1) }}", fuel},
      {"{{ '{:>999999999}'.format(1) }}", unlimited},
      {"{{ '{:.999999999f}'.format(1.5) }}", unlimited},
      {"{{ '{:>99999999999999999999999}'.format(1) }}", unlimited},
      {"{{ '%999999999d' % 1 }}", fuel},
      {"{{ '%999999999d' % 1 }}", unlimited},
      {"{{ '%.999999999f' % 1.5 }}", unlimited},
      {"{{ '%999999999s'|format('x') }}", unlimited},
      {"{% set ns = namespace(s='x') %}{% for i in range(64) %}{% set ns.s = ns.s ~ ns.s %}{% endfor %}",
       fuel},
      {"{% set ns = namespace(s='x') %}{% for i in range(64) %}{% set ns.s = ns.s + ns.s %}{% endfor %}",
       fuel},
      {"{{ ('x' * 1000)|replace('', 'y' * 10**6) }}", unlimited},
      {"{{ ('x' * 1000).replace('x', 'y' * 10**6) }}", unlimited},
      {"{{ (['y' * 10**6] * 1000)|join }}", fuel},
      {"{{ ('y' * 10**6).join('x' * 1000) }}", fuel},
      {"{{ ('a ' * 1000)|wordwrap(1, wrapstring='x' * 10**6) }}", fuel},
      {"{% set s = 'x' * 10**6 %}{% for i in range(1000) %}{{ s }}{% endfor %}", fuel},
      {"{% set s = 'x' * 10**7 %}{% for i in range(1000) %}{{ s }}{% endfor %}", unlimited},
      {"{% set ns = namespace(l=[1]) %}{% for i in range(64) %}{% set ns.l = ns.l + ns.l %}{% endfor %}",
       fuel},
      {"{{ ([1] * 10**6) * 1000 }}", unlimited},
      {"{{ [1]|batch(10**10, 0) }}", unlimited},
      {"{{ [1]|slice(10**10) }}", unlimited},
      {"{{ [1]|batch(10**7, 0) }}", fuel},
      {"{{ 'x'.ljust(10**10) }}", unlimited},
      // One big string shared by many list items, printed.
      {"{% set a = ['x' * 10**6] * 1000 %}{{ a }}", unlimited},
      {"{% set a = ['x' * 10**6] * 1000 %}{{ [a] * 1000 }}", unlimited},
      {"{% set a = ['x' * 10**6] * 1000 %}{{ a ~ '' }}", unlimited},
      {"{% set a = ['x' * 10**6] * 1000 %}{{ a|string }}", unlimited},
      {"{% set a = ['x' * 10**6] * 1000 %}{{ a|tojson }}", unlimited},
      {"{% set a = ['x' * 10**6] * 1000 %}{{ '%s' % [a] }}", unlimited},
      {"{% set a = ['x' * 10**6] * 1000 %}{{ '{}'.format(a) }}", unlimited},
      {"{% set a = ['x' * 10**6] * 1000 %}{{ [a, a]|join }}", unlimited},
      {"{{ 'x'.center(10**8, '*') }}", fuel},
      {"{{ '-1'.zfill(10**8) }}", fuel},
  };
  for (auto& c : cases) {
    // Marks the rows that have a budget, since otherwise two rows with the same text would give
    // the same trace.
    SCOPED_TRACE(c.text + (c.fuel ? " (with fuel)" : ""));
    auto r = render_in_context(c.text, c.fuel);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().kind == ErrorKind::out_of_fuel || r.error().kind == ErrorKind::invalid_operation)
        << r.error().to_string();
    // Without a budget the size limit is the only thing that can have stopped the render, so its
    // message is checked. With one, either limit may come first and the message isn't fixed.
    if (!c.fuel) {
      EXPECT_THAT(r.error().message,
                  ::testing::AnyOf(HasSubstr("larger than 256 MB"), HasSubstr("too large")));
    }
  }
  // Text of ordinary sizes still renders, wide numbers included.
  EXPECT_EQ(render_in_context("{{ '%600d|' % 7 }}", fuel).value(), std::string(599, ' ') + "7|");
  // Centering "ab" in 6 leaves 4 spaces, two on each side, and indent leaves the first line alone,
  // so only "b" moves.
  EXPECT_EQ(render_in_context("{{ 'ab'|center(6) }}|{{ 'a\nb'|indent(2) }}", fuel).value(), "  ab  |a\n  b");
}

// As Jinja2 gives them: integers past 64 bits are exact, only what isn't a number takes the default.
TEST(Filters, IntPastSixtyFourBitsIsExact) {
  struct Case {
    // In '0x1ffffffffffffffff'|int(0, 0) the first 0 is the default and the second the base, which
    // lets the 0x prefix decide; the result is 2 to the 65th minus 1. The default is for text that
    // isn't a number, so '- 12' gives 0, while 'inf' is an error even though a default of 3 is
    // given.
    const char* text;
    const char* out;
  } cases[] = {
      {"{{ '99999999999999999999999'|int }}", "99999999999999999999999"},
      {"{{ '-99999999999999999999999'|int }}", "-99999999999999999999999"},
      {"{{ '99999999999999999999999'|int(-1) }}", "99999999999999999999999"},
      {"{{ 1e30|int }}", "1000000000000000019884624838656"},
      {"{{ -1e30|int(5) }}", "-1000000000000000019884624838656"},
      {"{{ '1e30'|int }}", "1000000000000000019884624838656"},
      {"{{ 'inf'|int(3) }}", "error"},
      {"{{ '0x1ffffffffffffffff'|int(0, 0) }}", "36893488147419103231"},
      {"{{ ('9' * 5000)|int(7) }}", "error"},
      {"{{ ('z' * 5000)|int(7, 36) }}", "7"},
      // The edges of i64 and u64.
      {"{{ '18446744073709551615'|int }}", "18446744073709551615"},
      {"{{ '18446744073709551616'|int }}", "18446744073709551616"},
      {"{{ '-9223372036854775808'|int }}", "-9223372036854775808"},
      {"{{ '-9223372036854775809'|int }}", "-9223372036854775809"},
      {"{{ 1.5e19|int }}", "15000000000000000000"},
      {"{{ '1e3'|int }}|{{ ' -12 '|int }}|{{ '- 12'|int }}", "1000|-12|0"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A failed render becomes the word "error", so rows that must fail can sit in the same table
    // as rows with output.
    EXPECT_EQ(render_in_context(c.text).value_or("error"), c.out);
  }
}

// Floats print and round to the exactly rounded decimal, ties to even, as printf and Python's round() give
// it, whatever the size of the number or the precision.
TEST(Filters, FloatsFormatAndRoundAsPrintfDoes) {
  // Includes exact ties such as 0.125, near ties such as 2.675, both zeros, the smallest positive
  // double, values near the top of the range, and 4503599627370495.5, which still has a half just
  // below 2 to the 52nd.
  const double values[] = {
      0.0,     -0.0,  0.125,   0.375,   2.675, -2.5,  1.005,    123456.789, 1e-7,       5e-324,
      1e20,    -1e59, 3e100,   1.5e308, 0.1,   9.995, 0.5,      1.5,        -0.125,     1234.5,
      2.0 / 3, 1e16,  4.35e-5, 7e22,    0.15,  -0.35, 28.0 / 3, 5.55,       1e15 + 0.5, 4503599627370495.5};
  const char* formats[] = {"%.2f",    "%f",    "%+.3e", "% .0f", "%E", "%10.4f",
                           "%-9.1f|", "%.17f", "%.59f", "%#.1f", "%g", "%.3G"};
  for (double x : values) {
    // Eighteen significant digits are more than enough to read back as the same double, so the
    // template works on exactly x and not on a neighbour.
    auto literal = fmt::format("{:.17e}", x);
    for (const char* f : formats) {
      SCOPED_TRACE(std::string(f) + " of " + literal);
      // The longest text here is 1.5e308 with %.59f: 309 digits, the point and 59 more, 369
      // characters in all. A format with more decimals has to be checked against this size.
      char want[512];
      // The C library's own output is the reference, so no expected text is written by hand.
      std::snprintf(want, sizeof want, f, x);
      EXPECT_EQ(render_in_context(fmt::format("{{{{ '{}' % {} }}}}", f, literal)).value_or("error"), want);
    }
    for (int digits : {0, 1, 2, 3, 10, 200}) {
      SCOPED_TRACE("round(" + std::to_string(digits) + ") of " + literal);
      // This buffer is nearly full: 1.5e308 with 200 decimals takes 309 + 1 + 200 = 510 characters
      // and the closing zero. More digits in the list below need a larger buffer.
      char printed[512];
      std::snprintf(printed, sizeof printed, "%.*f", digits, x);
      // Rounding is modelled as printing with that many decimals and reading the text back: 0.125
      // at two digits prints "0.12" and becomes 0.12. From 2 to the 53rd on a double has no
      // fraction, so it must come back unchanged.
      double want = std::fabs(x) >= 0x1p53 ? x : std::strtod(printed, nullptr);
      // The comparison runs inside the template, so this checks the number itself and not how it
      // prints. As -0.0 equals 0.0, the sign of a zero isn't covered here.
      auto got = render_in_context(
          fmt::format("{{{{ ({}|round({})) == {} }}}}", literal, digits, fmt::format("{:.17e}", want)));
      EXPECT_EQ(got.value_or("error"), "True");
    }
  }
  // Past the digits a fixed buffer holds: a large number rounds to itself.
  EXPECT_EQ(render_in_context("{{ 1e300|round(200) }}|{{ -3e100|round(250) }}").value_or("error"),
            "1e+300|-3e+100");
  // Negative digits round to the left of the point. 1250 and 1350 both lie halfway between
  // hundreds and go to the even one, 1200 and 1400.
  EXPECT_EQ(render_in_context("{{ 1234.5|round(-2) }}|{{ 1250.0|round(-2) }}|{{ 1350.0|round(-2) }}")
                .value_or("error"),
            "1200.0|1200.0|1400.0");
}

TEST(Nesting, DeepRecursionEndsWithAnErrorNotACrash) {
  // Also run on a thread of its own: render threads have ordinary stacks, and ASan's frames are large.
  std::string text = "{% macro down(n) %}{{ down(n + 1) }}{% endmacro %}{{ down(0) }}";
  // Starts out as a success, so if the thread never stored its result the check below would fail.
  Result<std::string> r = std::string();
  std::thread t([&] { r = render_in_context(text); });
  // The thread writes r through a reference, so r may be read only after the join.
  t.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::nesting_limit);
}

// The limit must apply while a value is being built. Waiting until it is printed would be too
// late, as the deep list has to be freed in either case.
TEST(Nesting, TemplatesCannotBuildDeeplyNestedValues) {
  // Freeing or printing a list nested a million deep would overflow the stack.
  auto r = render_in_context(
      "{% set ns = namespace(l=[]) %}{% for i in range(1000000) %}{% set ns.l = [ns.l] %}{% endfor %}{{ ns.l "
      "}}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::nesting_limit);
  // Here a filter adds the level and not a list literal: batch(1) turns [1] into [[1]], then
  // [[[1]]], one deeper each round. Filters that wrap their input have to respect the same limit.
  r = render_in_context(
      "{% set ns = namespace(l=[1]) %}{% for i in range(1000) %}{% set ns.l = ns.l|batch(1) %}{% endfor %}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::nesting_limit);
  // Namespaces aren't counted as nesting, but a long chain of them, or one holding itself, is still safe.
  r = render_in_context(
      "{% set ns = namespace(n=none) %}{% for i in range(300000) %}{% set ns.n = namespace(p=ns.n) %}{% "
      "endfor %}"
      "{% set ns.me = ns %}{{ ns.me.me.n.p.p.p is defined }}|{{ [ns]|length }}");
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(*r, "True|1");
  // A namespace that holds itself must still print in finite text: the inner occurrence is
  // shortened to "<Namespace ...>".
  r = render_in_context("{% set ns = namespace() %}{% set ns.me = ns %}{{ ns }}");
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(*r, "<Namespace {'me': <Namespace ...>}>");
}

TEST(Nesting, DeeplyNestedSourceIsASyntaxError) {
  // Here the source itself is nested, so the limit has to apply while parsing, before there is
  // anything to run.
  std::string deep = "{{ " + std::string(5000, '(') + "1" + std::string(5000, ')') + " }}";
  auto r = render_in_context(deep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::syntax);
  std::string ifs;
  for (int i = 0; i < 1000; ++i) ifs += "{% if true %}";
  r = render_in_context(ifs);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::syntax);
  // A chain can be deep without brackets: 1+1+1 groups as (1+1)+1, so 100,000 additions nest as
  // many levels although the text looks flat.
  std::string chain = "{{ 1";
  for (int i = 0; i < 100000; ++i) chain += "+1";
  r = render_in_context(chain + " }}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::syntax);
  // The same holds for attributes, where each .a is read from the result of everything before it.
  std::string attrs = "{{ x";
  for (int i = 0; i < 100000; ++i) attrs += ".a";
  r = render_in_context(attrs + "|e }}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::syntax);
  // A recursion that stops in time is fine.
  EXPECT_EQ(render_in_context(
                "{% macro d(n) %}{% if n %}{{ d(n - 1) }}{% else %}done{% endif %}{% endmacro %}{{ d(20) }}")
                .value(),
            "done");
}

// A host filter in its usual form: convert the piped value, check the arguments, pass any failure
// on as the result. The value comes first, so a bad value is reported before surplus arguments.
Result<Value> ago(const Value& v, const Args& args) {
  auto minutes = jinja::convert_u64(v);
  if (!minutes) return std::unexpected(minutes.error());
  // Allowing 0 arguments refuses named ones as well: both ago(1) and ago(x=1) give
  // too_many_arguments.
  if (auto r = jinja::expect_at_most(args, 0); !r) return std::unexpected(r.error());
  if (*minutes == 0) return Value::from_string("<1m");
  // Whole hours and the remaining minutes: 65 / 60 is 1 and 65 % 60 is 5, giving "1h5m".
  return Value::from_string(std::to_string(*minutes / 60) + "h" + std::to_string(*minutes % 60) + "m");
}

TEST(HostFilters, ConvertAndCheckArguments) {
  Environment env;
  env.add_filter("ago", ago);
  env.add_filter("pick", [](const Value& v, const Args& args) -> Result<Value> {
    // The argument is found by position 0 or by its name, so pick(1) and pick(which=0) both work,
    // and pick alone gives missing_argument.
    auto which = jinja::required_arg(args, 0, "which");
    if (!which) return std::unexpected(which.error());
    return v.get_item(*which);
  });
  struct Case {
    std::string text;
    // An empty out means the row must fail, and only then is kind looked at. The default kind is
    // just a filler for rows that succeed.
    std::optional<std::string> out;
    ErrorKind kind = ErrorKind::syntax;
  } cases[] = {
      {"{{ sessions[0].since_mins|ago }}", "1h5m"},
      {"{{ 0|ago }}", "<1m"},
      {"{{ -1|ago }}", std::nullopt, ErrorKind::bad_conversion},
      {"{{ 'x'|ago }}", std::nullopt, ErrorKind::bad_conversion},
      {"{{ 5|ago(1) }}", std::nullopt, ErrorKind::too_many_arguments},
      {"{{ 5|ago(x=1) }}", std::nullopt, ErrorKind::too_many_arguments},
      {"{{ [1, 2]|pick(1) }}", "2"},
      {"{{ [1, 2]|pick(which=0) }}", "1"},
      {"{{ [1, 2]|pick }}", std::nullopt, ErrorKind::missing_argument},
      {"{{ sessions|map('ago')|list }}", std::nullopt, ErrorKind::bad_conversion},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each row replaces the template of the same name in one environment, so adding a name again
    // must succeed and the newest text must be the one rendered.
    ASSERT_TRUE(env.add_template("t.html", c.text));
    auto r = env.render("t.html", context());
    if (c.out) {
      ASSERT_TRUE(r) << r.error().to_string();
      EXPECT_EQ(*r, *c.out);
    } else {
      ASSERT_FALSE(r) << *r;
      // An error returned by host code keeps its own kind, also when the filter runs through map,
      // while template name and line are filled in by the engine.
      EXPECT_EQ(r.error().kind, c.kind) << r.error().to_string();
      EXPECT_EQ(r.error().template_name, "t.html");
      EXPECT_EQ(r.error().line, 1u);
    }
  }
}

// A host object that records every read, the way the face checker tracks a template's use of the context.
class Recorder : public jinja::Object {
 public:
  // Every Recorder made from another one gets the same reads set, so reads at any depth are
  // collected in one place.
  Recorder(Value value, std::string path, std::shared_ptr<std::set<std::string>> reads)
      : value_(std::move(value)), path_(std::move(path)), reads_(std::move(reads)) {}

  // Anything that isn't a list counts as a map. That is enough because wrap() hands over only
  // lists and maps, and the tests start from a map.
  Shape shape() const override { return value_.is_list() ? Shape::sequence : Shape::map; }
  // List items share the path "[]" whatever their index, and reading an item records nothing by
  // itself. So sessions[0] and sessions[5] look the same, and only a key read from the item is
  // added, as "sessions[].title".
  Value get_item(const Value& key) const override {
    if (value_.is_list()) {
      Value item = value_.get_item(key);
      return wrap(item, path_ + "[]");
    }
    if (!key.is_string()) return Value::undefined();
    // The root has an empty path, and without this check its members would be recorded as
    // ".clock".
    std::string child = path_.empty() ? *key.as_string() : path_ + "." + *key.as_string();
    // Recorded before the lookup and whether or not the key exists, which is how the misspelt
    // data.weathr ends up in the set.
    reads_->insert(child);
    return wrap(value_.get_item(key), child);
  }
  // Listing keys records nothing, so looping over a map counts as reading the map and not its
  // members. A list has no keys and returns an empty vector.
  std::vector<Value> keys() const override {
    std::vector<Value> k;
    if (auto* m = value_.as_map()) {
      for (auto& [key, v] : *m) k.push_back(key);
    }
    return k;
  }
  std::size_t length() const override { return *value_.length(); }
  std::string type_name() const override { return "Recorder"; }

 private:
  // Lists and maps are wrapped again so that tracking goes on below them; other values are
  // returned plain, as nothing further can be read from them. Returning a plain map here would
  // hide all reads beneath it.
  Value wrap(const Value& v, const std::string& path) const {
    if (v.is_list() || v.is_map()) return Value::from_object(std::make_shared<Recorder>(v, path, reads_));
    return v;
  }
  Value value_;
  std::string path_;
  // Shared ownership lets the test keep the set and look at it after the render, regardless of how
  // long the wrappers live.
  std::shared_ptr<std::set<std::string>> reads_;
};

TEST(HostObjects, ReadsIterationLengthAndTruthCallBack) {
  Environment env;
  // The import reads clock through the host object, so an import has to show up in the recorded
  // reads like any other use.
  ASSERT_TRUE(env.add_template("kit/v1.html", "{% set now = clock %}"));
  ASSERT_TRUE(env.add_template(
      "t.html",
      "{% import 'kit/v1.html' as kit %}{{ kit.now }}|{% for s in sessions %}{{ s.title }}{% endfor %}|"
      "{{ sessions|length }}|{{ sessions[-1].title }}|{{ 'y' if data.weathr else 'n' }}|{{ data.weather.temp "
      "}}|"
      "{% for k in data %}{{ k }}{% endfor %}|{{ sessions|map(attribute='title')|join }}|"
      "{{ data|attr('weather')|attr('temp') }}"));
  auto reads = std::make_shared<std::set<std::string>>();
  auto root = Value::from_object(std::make_shared<Recorder>(context(), "", reads));
  auto r = env.render("t.html", root);
  ASSERT_TRUE(r) << r.error().to_string();
  // The attr filter reads a host object's members (a plain map has none, as in Jinja2).
  EXPECT_EQ(*r, "10:42|Fix it|1|Fix it|n|-2|weather|Fix it|-2");
  // std::set keeps its entries sorted and unique, so the expected list must be in byte order:
  // "data.weather.temp" comes before "data.weathr" because e sorts before r.
  EXPECT_THAT(*reads, ElementsAre("clock", "data", "data.weather", "data.weather.temp", "data.weathr",
                                  "sessions", "sessions[].title"));
}

TEST(HostObjects, CallingAnObjectFailsWithItsError) {
  Environment env;
  ASSERT_TRUE(env.add_template("t.html", "{{ sessions() }}"));
  auto root = Value::from_object(
      std::make_shared<Recorder>(context(), "", std::make_shared<std::set<std::string>>()));
  auto r = env.render("t.html", root);
  ASSERT_FALSE(r);
  // The name exists but can't be called, which is a different kind from the unknown_function given
  // for calling a name that doesn't exist.
  EXPECT_EQ(r.error().kind, ErrorKind::invalid_operation);
  EXPECT_THAT(r.error().message, HasSubstr("object is not callable"));
  EXPECT_EQ(r.error().template_name, "t.html");
}

TEST(Autoescape, OffByDefaultOnWhenAsked) {
  // Covers a plain string, one marked safe, the output of a macro and an explicit escape. With
  // autoescape on only the first may change: safe text and macro output aren't escaped again, and
  // '&'|e is escaped once in both modes.
  const char* text = "{{ '<b>' }}{{ '<i>'|safe }}{% macro m() %}<u>{% endmacro %}{{ m() }}{{ '&'|e }}";
  EXPECT_EQ(render_in_context(text).value(), "<b><i><u>&amp;");
  Environment env(jinja::Options{.autoescape = true});
  ASSERT_TRUE(env.add_template("t.html", text));
  EXPECT_EQ(env.render("t.html", context()).value(), "&lt;b&gt;<i><u>&amp;");
}

// Escaping is exact wherever the special characters fall: at the edges of a text, next to each other, on
// either side of each 16-byte block, and in texts of every length around those blocks.
TEST(Autoescape, EscapesEverySpecialCharacterWhereverItFalls) {
  // A plain model that looks at one byte at a time, to compare with the engine whatever block size
  // that uses.
  auto reference = [](std::string_view s) {
    std::string out;
    for (char c : s) {
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&#34;";
          break;
        case '\'':
          out += "&#39;";
          break;
        default:
          out += c;
      }
    }
    return out;
  };
  // The last text has a two-byte UTF-8 character, whose bytes must pass through untouched.
  std::vector<std::string> texts = {"", "&", "<>\"'&", "plain text without anything to escape",
                                    "caf\xc3\xa9 <b>"};
  for (std::size_t size : {15, 16, 17, 31, 32, 33, 47, 64}) {
    for (std::size_t at :
         {std::size_t{0}, std::size_t{1}, std::size_t{14}, std::size_t{15}, std::size_t{16}, size - 1}) {
      // Skips positions outside the shorter texts, such as 15 and 16 in a text of 15 bytes.
      if (at >= size) continue;
      std::string t(size, 'x');
      // The position picks the character: 14 % 5 is 4, the single quote, and 15 % 5 is 0, the
      // ampersand. Different places are thus tested with different characters.
      t[at] = "&<>\"'"[at % 5];
      // A second special character, placed from the far end: for size 16 and at 15 it falls on 15
      // - 7 = 8, so one text has hits in more than one region.
      t[size - 1 - at / 2] = '<';
      texts.push_back(t);
    }
  }
  texts.push_back(std::string(40, '&'));
  // Either side of the size up to which a text is escaped in one pass, every byte escaped too.
  for (std::size_t size : {4095, 4096, 4097}) {
    std::string t(size, 'x');
    t[0] = '&';
    t[size / 2] = '>';
    t[size - 1] = '"';
    texts.push_back(t);
    // The worst case for growth: each quote becomes five bytes, so 4096 of them turn into 20,480.
    texts.push_back(std::string(size, '\''));
  }
  for (auto& t : texts) {
    SCOPED_TRACE(t);
    Environment env(jinja::Options{.autoescape = true});
    ASSERT_TRUE(env.add_template("t.html", "[{{ t }}|{{ t|e }}|{{ t|e|e }}|{{ t ~ t }}]"));
    ValueMap m;
    m.push("t", Value::from_string(t));
    // t|e and t|e|e expect the same text as t because an escaped value is marked safe and neither
    // the second filter nor autoescape may touch it again. Joined plain strings stay unsafe and
    // are escaped once when printed.
    auto want = "[" + reference(t) + "|" + reference(t) + "|" + reference(t) + "|" + reference(t + t) + "]";
    EXPECT_EQ(env.render("t.html", Value::map(std::move(m))).value_or("error"), want);
  }
}

// Names bound by set, for, with, import or a macro's parameters are left out only where the
// binding holds: s is local inside the loop, but the {{ s }} after it is a read from the context.
TEST(Analysis, ReportsReadsNotSetLocally) {
  struct Case {
    std::string text;
    // Paths use the same notation as Recorder, with "[]" for an index. A local name hides what is
    // read through it: after set w = data.weather, w.temp adds nothing beyond "data.weather".
    std::vector<std::string> vars;
  } cases[] = {
      {"{{ options.weather_mark }}{{ data.weather.temp }}{{ data.weather.temp }}",
       {"data.weather.temp", "options.weather_mark"}},
      {"{% set w = data.weather %}{{ w.temp }}{{ x }}", {"data.weather", "x"}},
      {"{% for s in sessions[:5] %}{{ s.title }}{{ loop.index }}{% endfor %}{{ s }}", {"s", "sessions"}},
      {"{% macro m(a, b=dflt) %}{{ a }}{{ b }}{{ caller() }}{{ glob }}{{ later }}{% endmacro %}{% set later "
       "= 1 %}",
       {"dflt", "glob"}},
      {"{% import 'kit/v1.html' as kit %}{{ kit.clock(168) }}{{ kit.status[s.status] }}", {"s.status"}},
      {"{{ sessions[0].title }}{{ data['weather'] }}{{ range(3) }}{{ d.items() }}",
       {"d", "data.weather", "sessions[].title"}},
      {"{% with a = b %}{{ a }}{% endwith %}{{ a }}", {"a", "b"}},
      {"{% set ns = namespace(n=0) %}{% set ns.n = ns.n + 1 %}{{ x|default(y) }}", {"x", "y"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    Environment env;
    ASSERT_TRUE(env.add_template("t.html", c.text));
    // Whole vectors are compared, so the result must be sorted and free of repeats:
    // data.weather.temp is read twice in the first row and listed once.
    EXPECT_EQ(env.template_variables("t.html").value(), c.vars);
  }
}

TEST(Values, PrintLikePython) {
  // Floats print with the fewest digits that read back as the same number, positional from 1e-4 up
  // to just below 1e16 and with an exponent outside that range.
  struct Case {
    Value v;
    std::string printed;
  } cases[] = {
      {Value::from_f64(1.0), "1.0"},
      {Value::from_f64(0.1), "0.1"},
      {Value::from_f64(1e16), "1e+16"},
      {Value::from_f64(1.5e-5), "1.5e-05"},
      {Value::from_f64(123456789.125), "123456789.125"},
      {Value::from_f64(-0.0), "-0.0"},
      // Either side of where Python turns from positional digits to an exponent, as repr() prints them.
      {Value::from_f64(1e-4), "0.0001"},
      {Value::from_f64(0.00011), "0.00011"},
      {Value::from_f64(9.9999999999999991e-05), "9.999999999999999e-05"},
      {Value::from_f64(9999999999999998.0), "9999999999999998.0"},
      {Value::from_f64(1e15), "1000000000000000.0"},
      {Value::from_f64(2.0 / 3), "0.6666666666666666"},
      {Value::from_f64(-2.675), "-2.675"},
      {Value::from_f64(12345678901234.5), "12345678901234.5"},
      {Value::from_f64(5e-324), "5e-324"},
      {Value::from_u64(18446744073709551615u), "18446744073709551615"},
      {Value::none(), "None"},
      {Value::undefined("x"), ""},
      {Value::list({Value::from_string("it's"), Value::from_bool(true), Value::none()}),
       "[\"it's\", True, None]"},
      {Value::tuple({Value::from_i64(1)}), "(1,)"},
  };
  for (auto& c : cases) EXPECT_EQ(c.v.to_string(), c.printed);
  ValueMap m;
  // push appends, while insert replaces the value of a key that is already there and leaves it in
  // its place. That is why 'b' still comes first, now with 3.
  m.push("b", Value::from_i64(1)).push("a", Value::from_i64(2)).insert("b", Value::from_i64(3));
  EXPECT_EQ(Value::map(m).to_string(), "{'b': 3, 'a': 2}");
  // Numbers compare by value across types, with true equal to 1, but text never equals a number.
  EXPECT_TRUE(Value::from_u64(3) == Value::from_f64(3.0));
  EXPECT_TRUE(Value::from_bool(true) == Value::from_i64(1));
  EXPECT_FALSE(Value::from_string("1") == Value::from_i64(1));
}

// A value assigned a part of itself, as a walk down a tree does, keeps the part when it was the whole's only
// owner.
TEST(Values, AssignedAPartOfItselfKeepsThePart) {
  ValueMap leaf;
  leaf.push("name", Value::from_string(std::string(40, 'x')));
  Value v = Value::list({Value::list({Value::map(std::move(leaf))})});
  // The right side is a reference into what v itself owns. The assignment must take hold of the
  // part before letting go of the old list, or it would read freed memory. Two rounds remove the
  // two outer lists and leave the map.
  for (int level = 0; level < 2; ++level) v = v.as_list()->front();
  ASSERT_TRUE(v.is_map());
  EXPECT_EQ(*v.as_map()->find("name")->as_string(), std::string(40, 'x'));
  // The same step out of a map, with a string as the part that has to survive.
  v = *v.as_map()->find("name");
  EXPECT_EQ(v.as_string()->size(), 40u);
}

// Maps past a dozen keys find string keys by hash once a value holds them; they must answer as small ones
// do: the first of equal keys, none for a missing one, other kinds of keys by value.
TEST(Values, LargeMapsFindKeysAsSmallMapsDo) {
  for (int size : {3, 12, 13, 40, 200}) {
    SCOPED_TRACE(size);
    ValueMap m;
    // Two more entries follow this loop, so the map ends up with size + 2: five for the smallest
    // size and 202 for the largest.
    for (int i = 0; i < size; ++i) m.push("k" + std::to_string(i), Value::from_i64(i));
    m.push("k0", Value::from_i64(-1));  // a second "k0": the first wins
    // A key that isn't a string can't be found by a string's hash, so it needs its own lookup even
    // in a large map.
    m.push(Value::from_i64(7), Value::from_string("seven"));
    Value v = Value::map(std::move(m));
    // held points into v, so v must stay alive and unchanged while it is used.
    const ValueMap& held = *v.as_map();
    for (int i = 0; i < size; ++i) {
      const Value* found = held.find("k" + std::to_string(i));
      ASSERT_NE(found, nullptr) << i;
      // For i = 0 this expects 0 and not -1, which proves that the first of the two "k0" entries
      // is found.
      EXPECT_EQ(found->as_i64(), i);
    }
    // "k" is a prefix of the string keys and "" is the shortest possible key, so a comparison that
    // stops too early would find something here.
    EXPECT_EQ(held.find("k"), nullptr);
    EXPECT_EQ(held.find("missing"), nullptr);
    EXPECT_EQ(held.find(""), nullptr);
    ASSERT_NE(held.find(Value::from_i64(7)), nullptr);
    EXPECT_EQ(*held.find(Value::from_i64(7))->as_string(), "seven");
    // A copy that grows is searched afresh.
    ValueMap more = held;
    more.insert("k1", Value::from_i64(100)).push("new", Value::from_i64(5));
    EXPECT_EQ(more.find("k1")->as_i64(), 100);
    EXPECT_EQ(more.find("new")->as_i64(), 5);
    // The copy's change must not show in the original, which still answers 1 for "k1".
    EXPECT_EQ(held.find("k1")->as_i64(), 1);
    // And a template reading the map as its context.
    Environment env;
    ASSERT_TRUE(env.add_template("t.html", "{{ k0 }} {{ k2 }}|{{ missing }}|{{ k0 is defined }}"));
    EXPECT_EQ(env.render("t.html", v).value(), "0 2||True");
  }
}

// Names of every length up to past the compared block size, each with a twin that differs in one byte
// (first, middle or last), bound in a template's scope, a loop's, a macro's, a small and a large context
// map and a map read by attribute: each reads its own value.
TEST(Values, NamesThatDifferInOneByteAreTold) {
  std::vector<std::string> names;
  for (std::size_t n = 1; n <= 24; ++n) {
    std::string base(n, 'a');
    // Steps of 7 through 26 letters don't repeat within 24 places, so each name has distinct
    // letters: "a", "ah", "aho", "ahov" and so on.
    for (std::size_t i = 0; i < n; ++i) base[i] = static_cast<char>('a' + (i * 7) % 26);
    names.push_back(base);
    for (std::size_t at : {std::size_t{0}, n / 2, n - 1}) {
      std::string twin = base;
      // Writes a z, or a y where the name already has a z, as it does at index 11, so the twin
      // really differs.
      twin[at] = twin[at] == 'z' ? 'y' : 'z';
      // For short names the three places coincide: with one letter they are all 0 and give the
      // same twin. Adding it again would set the same name twice and break the expected numbers.
      if (std::find(names.begin(), names.end(), twin) == names.end()) names.push_back(twin);
    }
  }
  std::string sets, prints, expected, macro_params, macro_args, macro_prints;
  ValueMap large;
  // Each name's value is its index, so a lookup that confuses two names prints a wrong number and
  // shows which one it found.
  for (std::size_t i = 0; i < names.size(); ++i) {
    sets += "{% set " + names[i] + " = " + std::to_string(i) + " %}";
    prints += "{{ " + names[i] + " }},";
    expected += std::to_string(i) + ",";
    large.push(names[i], Value::from_i64(static_cast<std::int64_t>(i)));
  }
  for (std::size_t i = 0; i < 8; ++i) {
    macro_params += (i ? ", " : "") + names[i];
    // Arguments start at 100 to keep them apart from the index values used for the same names
    // elsewhere.
    macro_args += (i ? ", " : "") + std::to_string(100 + i);
    macro_prints += "{{ " + names[i] + " }},";
  }
  Environment env;
  ASSERT_TRUE(env.add_template("scope.html", sets + prints));
  // The set statements stand inside the loop body, so the names live in the loop's scope and not
  // in the template's.
  ASSERT_TRUE(env.add_template("loop.html", "{% for _ in [1] %}" + sets + prints + "{% endfor %}"));
  ASSERT_TRUE(env.add_template("context.html", prints));
  ASSERT_TRUE(env.add_template(
      "attrs.html", "{% for m in [map] %}" + [&] {
        std::string t;
        for (auto& n : names) t += "{{ m." + n + " }},";
        return t;
      }() + "{% endfor %}"));
  ASSERT_TRUE(env.add_template("macro.html", "{% macro f(" + macro_params + ") %}" + macro_prints +
                                                 "{% endmacro %}{{ f(" + macro_args + ") }}"));
  Value large_map = Value::map(large);
  EXPECT_EQ(env.render("scope.html", Value::map({})).value(), expected);
  EXPECT_EQ(env.render("loop.html", Value::map({})).value(), expected);
  EXPECT_EQ(env.render("context.html", large_map).value(), expected);
  ValueMap holder;
  holder.push("map", large_map);
  EXPECT_EQ(env.render("attrs.html", Value::map(std::move(holder))).value(), expected);
  EXPECT_EQ(env.render("macro.html", Value::map({})).value(), "100,101,102,103,104,105,106,107,");
  // Small maps, searched in order without hashes: each length's name and its twins.
  for (std::size_t from = 0; from < names.size();) {
    // Names of one length were added next to each other, so a group is a run of equal sizes.
    // Starting at from + 1 makes sure that the outer loop always moves on.
    std::size_t to = from + 1;
    while (to < names.size() && names[to].size() == names[from].size()) ++to;
    ValueMap small;
    std::string text, want;
    for (std::size_t i = from; i < to; ++i) {
      // Values count from 0 within the group, and a group has at most four names: the base and up
      // to three twins.
      small.push(names[i], Value::from_i64(static_cast<std::int64_t>(i - from)));
      text += "{{ " + names[i] + " }}";
      want += std::to_string(i - from);
    }
    ASSERT_TRUE(env.add_template("small.html", text));
    EXPECT_EQ(env.render("small.html", Value::map(std::move(small))).value(), want) << names[from];
    from = to;
  }
}

}  // namespace
