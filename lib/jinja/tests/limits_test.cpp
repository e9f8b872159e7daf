// Hostile values and templates: deep values freed and converted without recursion, integer and size overflow
// given as errors, and renders without fuel that still end.
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "jinja/environment.h"
#include "jinja/json.h"

namespace {

using jinja::Environment;
using jinja::ErrorKind;
using jinja::Result;
using jinja::Value;
using jinja::ValueMap;
using ::testing::HasSubstr;

Result<std::string> render(std::string_view text, Value context = Value::map({}),
                           std::optional<std::uint64_t> fuel = std::nullopt, jinja::Options options = {}) {
  Environment env(options);
  if (auto r = env.add_template("t.html", text); !r) return std::unexpected(r.error());
  return env.render("t.html", context, fuel);
}

// Runs `f` on a thread of its own: render threads have ordinary stacks (and ASan's frames are large), so a
// recursion per level would overflow there first.
template <class F>
void on_thread(F f) {
  std::thread t(f);
  t.join();
}

TEST(DeepValues, AreFreedWithoutRecursion) {
  on_thread([] {
    for (bool as_map : {false, true}) {
      SCOPED_TRACE(as_map ? "maps" : "lists");
      Value v = Value::from_i64(1);
      for (int i = 0; i < 1'000'000; ++i) {
        if (as_map) {
          ValueMap m;
          m.push("next", std::move(v));
          v = Value::map(std::move(m));
        } else {
          v = Value::list({std::move(v)});
        }
      }
      // A shared part outlives the first owner and is read whole afterwards.
      Value inner = v;
      for (int i = 0; i < 500'000; ++i)
        inner = as_map ? *inner.as_map()->find("next") : inner.as_list()->front();
      v = Value::none();
      std::size_t levels = 0;
      for (Value at = inner; !at.is_integer(); ++levels)
        at = as_map ? *at.as_map()->find("next") : at.as_list()->front();
      EXPECT_EQ(levels, 500'000u);
    }
  });
}

TEST(DeepValues, JsonIsCutAtTheDepthATemplateMayRead) {
  on_thread([] {
    const std::size_t depth = 200'000;
    auto deep = nlohmann::json::parse(std::string(depth, '[') + std::string(depth, ']'));
    auto ordered = nlohmann::ordered_json::parse(std::string(depth / 2, '[') + "{\"a\": 1}" +
                                                 std::string(depth / 2, ']'));
    for (const Value& converted : {jinja::from_json(deep), jinja::from_json(ordered)}) {
      std::size_t levels = 0;
      const Value* at = &converted;
      for (; at->is_list() && !at->as_list()->empty(); ++levels) at = &at->as_list()->front();
      EXPECT_EQ(levels, jinja::max_value_depth);
      EXPECT_TRUE(at->is_none());
      EXPECT_EQ(converted.depth(), jinja::max_value_depth);
      // The deepest value the conversion gives is one a template may still read and print.
      ValueMap root;
      root.push("v", converted);
      auto r = render("{{ v|length }} {{ (v|string)[:3] }}", Value::map(std::move(root)));
      ASSERT_TRUE(r) << r.error().to_string();
      EXPECT_EQ(*r, "1 [[[");
    }
    // Within the limit nothing is cut.
    auto shallow = jinja::from_json(nlohmann::json::parse(R"({"a": [[{"b": [1, -2, 2.5, "x", null]}]]})"));
    EXPECT_EQ(shallow.to_string(), "{'a': [[{'b': [1, -2, 2.5, 'x', None]}]]}");
  });
}

// Integers past 64 bits are exact up to the size Python still prints (about 4,300 digits); past that, and
// for exponents no machine could finish, an overflow error.
TEST(Overflow, IntegersAndSizesGiveErrorsNotWrongResults) {
  struct Case {
    const char* text;
    const char* out;  // nullptr: an integer overflow error
  } cases[] = {
      {"{{ 2 ** 127 }}", "170141183460469231731687303715884105728"},
      {"{{ (-2) ** 65 }} {{ -(2 ** 64) - 1 }}", "-36893488147419103232 -18446744073709551617"},
      {"{{ 3 ** 18446744073709551615 }}", nullptr},
      {"{{ 2 ** 14283 > 0 }} {{ (2 ** 14283)|string|length }}", "True 4300"},
      {"{{ 2 ** 14284 }}", nullptr},
      {"{{ 2 ** 10000 * 2 ** 10000 }}", nullptr},
      {"{{ (2 ** 14283) + (2 ** 14283) }}", nullptr},
      {"{{ 2 ** 14283 // 2 ** 14282 }} {{ (2 ** 14283 - 1) % 2 ** 14282 + 1 == 2 ** 14282 }}", "2 True"},
      {"{{ 2 ** 63 }} {{ 2 ** 64 - 1 if false else 0 }} {{ (-2) ** 63 }}",
       "9223372036854775808 0 -9223372036854775808"},
      {"{{ 1 ** 18446744073709551615 }} {{ (-1) ** 18446744073709551615 }} {{ 0 ** 99 }}", "1 -1 0"},
      {"{{ -9223372036854775807 - 1 }} {{ (-9223372036854775807 - 1) * -1 }}",
       "-9223372036854775808 9223372036854775808"},
      {"{{ 'abcdef'|truncate(9223372036854775807) }}", "abcdef"},
      {"{{ 'abcdef'|truncate(9223372036854775807, leeway=9223372036854775807) }}", "abcdef"},
      {"{{ 'abcdef ghij'|truncate(6, leeway=0) }}", "abc..."},
      {"{{ 'ab cdéfghij'|truncate(8, true, leeway=0) }}", "ab cd..."},
      {"{{ '%d' % 18446744073709551615 }} {{ '%x' % 18446744073709551615 }} {{ '%o' % 18446744073709551615 "
       "}}",
       "18446744073709551615 ffffffffffffffff 1777777777777777777777"},
      {"{{ '%d|%+d|%#x' % (-9223372036854775807 - 1, 18446744073709551615, -9223372036854775807 - 1) }}",
       "-9223372036854775808|+18446744073709551615|-0x8000000000000000"},
      {"{{ '%d' % 1e30 }} {{ '%i' % -2.9 }}", "1000000000000000019884624838656 -2"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = render(c.text);
    if (!c.out) {
      ASSERT_FALSE(r) << *r;
      EXPECT_EQ(r.error().kind, ErrorKind::invalid_operation);
      EXPECT_EQ(r.error().message, "integer overflow");
    } else {
      ASSERT_TRUE(r) << r.error().to_string();
      EXPECT_EQ(*r, c.out);
    }
  }
  for (const char* bad : {"{{ '%d' % (1e400 * 1e400) }}", "{{ '%*d' % (18446744073709551615, 1) }}",
                          "{{ '%c' % 18446744073709551615 }}", "{{ '%.*f' % (10**12, 1.5) }}"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(render(bad));
  }
}

}  // namespace

namespace {

TEST(Unbounded, RendersWithoutFuelStopAtTheirStepCeiling) {
  EXPECT_EQ(Environment().options().max_steps_without_fuel, 100'000'000u);
  jinja::Options small;
  small.max_steps_without_fuel = 200'000;
  auto r = render("{% for i in range(10**6) %}{% for j in range(10**6) %}{% endfor %}{% endfor %}",
                  Value::map({}), std::nullopt, small);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::out_of_fuel);
  EXPECT_EQ(r.error().message, "the template ran past 200000 steps");
  // A render with fuel of its own is bounded by that instead.
  r = render("{% for i in range(300000) %}{% endfor %}done", Value::map({}), 2'000'000, small);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(*r, "done");
}

TEST(Unbounded, TextLimitCountsWhatTheRenderHolds) {
  const char* held[] = {
      // Doubling a string: each copy is within the limit, the two alive at once are not.
      "{% set ns = namespace(s='x' * 2**20) %}{% for i in range(10) %}{% set ns.s = ns.s ~ ns.s %}{% endfor "
      "%}",
      "{% set ns = namespace(s='x' * 2**20) %}{% for i in range(10) %}{% set ns.s = ns.s + ns.s %}{% endfor "
      "%}",
      // Many distinct large strings kept in a list.
      "{% set ns = namespace(l=[]) %}{% for i in range(40) %}{% set ns.l = ns.l + [('x' * 10**7) ~ i] %}{% "
      "endfor %}",
      // A large string kept while the output grows.
      "{% set s = 'y' * 150 * 2**20 %}{{ 'z' * 120 * 2**20 }}",
  };
  for (const char* text : held) {
    SCOPED_TRACE(text);
    auto r = render(text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::invalid_operation);
    EXPECT_THAT(r.error().message, HasSubstr("larger than 256 MB"));
  }
  // Large strings that are gone no longer count, nor does one string read many times.
  auto r = render(
      "{% for i in range(30) %}{% set s = ('x' * 10**7) ~ i %}{{ s|length }},{% endfor %}{% set t = 'y' * "
      "10**6 %}{% for i in range(1000) %}{{ t[:1] }}{% endfor %}");
  ASSERT_TRUE(r) << r.error().to_string();
}

// Padding is paid for before it is made: a width or precision of 10**8 stops with the fuel error (or, past
// the text limit, the size error) instead of allocating, and sizes multiplied from huge numbers don't wrap.
TEST(Unbounded, PaddedTextIsPaidForBeforeItIsMade) {
  // The formats end in a fault found only once the padded piece is made, so only paying first gives the
  // fuel error; a precision that prints short ('%.100000000g' of 1.5) is paid for as asked.
  const char* out_of_fuel[] = {
      "{{ '%0145483647g%q' % 1.5 }}",        "{{ '%.145483647f%q' % 1.5 }}",
      "{{ '%.100000000g' % 1.5 }}",          "{{ '%-100000000s%q' % 'x' }}",
      "{{ '%.100000000d%q' % 7 }}",          "{{ '%*d%q' % (100000000, 7) }}",
      "{{ '%(a)100000000s%q' % {'a': 1} }}", "{{ '%0100000000d%q'|format(7) }}",
      "{{ '{:>100000000}{'.format('x') }}",  "{{ '{:.100000000f}{'.format(1.5) }}",
      "{{ '{:0100000000d}{'.format(7) }}",   "{{ 'x'.ljust(100000000) }}",
      "{{ 'x'.center(100000000, '-') }}",    "{{ 'x'.zfill(100000000) }}",
      "{{ 'x'|center(100000000) }}",         "{{ 'x\ny'|indent(100000000, true) }}",
      "{{ [[1, 2]]|tojson(100000000) }}",    "{{ '\t'.expandtabs(100000000) }}",
  };
  for (const char* text : out_of_fuel) {
    SCOPED_TRACE(text);
    auto r = render(text, Value::map({}), 20'000);
    ASSERT_FALSE(r) << r->size();
    EXPECT_EQ(r.error().kind, ErrorKind::out_of_fuel);
  }
  // Past the text limit, or sizes that wrapped to small ones past 2**64, whatever the fuel.
  const char* too_large[] = {
      "{{ 'a'.ljust(4611686018427387905, '\U0001F600') }}",
      "{{ 'a'.rjust(46116860184270387905) }}",  // widths past 64 bits
      "{{ 'a'.center(2 ** 70) }}",
      "{{ ('\t' * 4).expandtabs(4611686018427387904) }}",
      "{{ ('\x89\xc0\x89' * 4).expandtabs(4611686018427387904) }}",  // bytes that read as tabs
      "{{ [[1]]|tojson(4611686018427387904) }}",
      "{{ [[1]]|tojson(2000000000) }}",
      "{{ '%0300000000d' % 1 }}",
      "{{ '{:300000000}'.format(1) }}",
  };
  for (const char* text : too_large) {
    SCOPED_TRACE(text);
    auto r = render(text);
    ASSERT_FALSE(r) << r->size();
    EXPECT_EQ(r.error().kind, ErrorKind::invalid_operation);
    EXPECT_THAT(r.error().message, HasSubstr("larger than 256 MB"));
  }
  // Widths a page uses still print as before, and a larger one within the budget costs only its size.
  struct Case {
    const char* text;
    const char* out;
  } cases[] = {
      {"{{ '%05d|%-4s|%.3f|%+.2e|%5.1s|' % (42, 'ab', 1.5, 12345.0, 'xyz') }}",
       "00042|ab  |1.500|+1.23e+04|    x|"},
      {"{{ '{:>6}|{:.2f}|{:03d}'.format('x', 2.5, 7) }}", "     x|2.50|007"},
      {"{{ [1]|tojson(2) }}", "[\n  1\n]"},
      {"{{ 'x'.ljust(3, '\u00e9') }}|{{ 'ab'|center(6) }}|{{ '-5'.zfill(4) }}", "x\u00e9\u00e9|  ab  |-005"},
      {"{{ ('%0100000d' % 7)|length }}", "100000"},
      {"{{ '{:>100000}'.format('x')|length }}", "100000"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = render(c.text, Value::map({}), 20'000);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(*r, c.out);
  }
  // An index past any size_t is out of range, not read through a wrapped integer.
  auto r = render("{{ '{99999999999999999999}'.format(1) }}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Replacement index out of range");
}

// Inputs that took minutes when wrapping and tag stripping were quadratic; now linear, and their work is paid
// for by the size of their input.
// A separator that isn't text but prints as nothing once found an empty match at the same place for ever.
TEST(Unbounded, RsplitOnASeparatorThatPrintsNothingEnds) {
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"{{ 'a.b c'.rsplit(missing) }}", "['a.b', 'c']"},
      {"{{ ' a b '.rsplit(missing, 1) }}", "[' a', 'b']"},
      {"{{ 'a.b.c'.split(missing) }}", "['a.b.c']"},
  };
  for (const auto& c : cases) {
    auto r = render(c.text, Value::map({}), 100'000);
    ASSERT_TRUE(r) << c.text << ": " << r.error().to_string();
    EXPECT_EQ(*r, c.expected) << c.text;
  }
}

TEST(Unbounded, WrappingAndTagStrippingAreLinear) {
  auto repeat = [](std::string_view unit, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += unit;
    return s;
  };
  struct Case {
    std::string input, filter;
    std::size_t size;  // of the output, as Jinja2 gives it
  } cases[] = {
      {repeat("a", 400000), "wordwrap(10)", 439999},
      {repeat("a", 400000), "wordwrap(10, false)", 400000},
      {repeat("a-", 200000), "wordwrap(10)", 439999},
      {repeat("a ", 200000), "wordwrap(10)", 399999},
      {repeat("<!--", 100000) + "x", "striptags", 400001},
      {repeat("<", 400000) + "x", "striptags", 400001},
      {repeat("<a", 200000), "striptags", 400000},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.filter + " of " + c.input.substr(0, 8) + "...");
    ValueMap m;
    m.push("s", Value::from_string(c.input));
    Value context = Value::map(std::move(m));
    std::string text = "{{ (s|" + c.filter + ")|length }}";
    auto r = render(text, context, 10'000'000);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(*r, std::to_string(c.size));
    // The filter's work is paid for by its input's size.
    auto starved = render(text, context, 20'000);
    ASSERT_FALSE(starved);
    EXPECT_EQ(starved.error().kind, ErrorKind::out_of_fuel);
  }
}

// A text's characters, a list's items and a map's keys are values made when a filter or a loop walks them:
// each is paid for, though each character joined prints fewer bytes than the text fuel counts.
TEST(Unbounded, WalkingATextPaysForEachCharacter) {
  ValueMap m;
  m.push("s", Value::from_string(std::string(1000, 'a')));
  Value context = Value::map(std::move(m));
  const char* texts[] = {
      "{{ s|join('ent')|length }}",
      "{{ s|join|join|length }}",
      "{% for c in s %}{% endfor %}",
      "{{ s|select|first }}",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(render(text, context, 100'000));
    auto starved = render(text, context, 600);
    ASSERT_FALSE(starved);
    EXPECT_EQ(starved.error().kind, ErrorKind::out_of_fuel);
  }
  // Joining a text's characters grows it fourfold each time: fuel ends the chain long before the text limit.
  std::string chain = "{{ 'ab'";
  for (int i = 0; i < 40; ++i) chain += "|join('ent')";
  auto r = render(chain + " }}", Value::map({}), 20'000);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::out_of_fuel);
}

}  // namespace
