// The template context record: counting sessions and its conversion into template values.
#include "engine/view.h"

#include <gtest/gtest.h>

namespace kirova::engine {
namespace {

using Kind = jinja::Value::Kind;
using nlohmann::json;

sessions::SessionView session(std::string_view status) {
  sessions::SessionView view;
  view.agent = "Codex";
  view.agent_id = "codex";
  if (status == "needs-you") view.status = sessions::Status::needs_you;
  if (status == "working") view.status = sessions::Status::working;
  if (status == "done") view.status = sessions::Status::done;
  return view;
}

std::vector<std::string> keys_of(const jinja::Value& map) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : *map.as_map()) keys.push_back(*key.as_string());
  return keys;
}

TEST(View, CountsSessionsByStatus) {
  struct Case {
    std::vector<std::string> statuses;
    std::uint64_t needs_you;
    std::uint64_t working;
  };
  const Case cases[] = {
      {{}, 0, 0},
      {{"needs-you", "working", "working"}, 1, 2},
      {{"done", "idle", "idle"}, 0, 0},
      {{"needs-you", "needs-you", "done", "working"}, 2, 1},
  };
  for (const Case& c : cases) {
    View view;
    view.needs_you = 9;
    view.working = 9;
    for (const auto& status : c.statuses) view.sessions.push_back(session(status));
    view.count_sessions();
    EXPECT_EQ(view.needs_you, c.needs_you);
    EXPECT_EQ(view.working, c.working);
  }
}

TEST(View, ConvertsFieldsInDeclaredOrderWithTheirKinds) {
  View view;
  view.face = "clock";
  view.style = "main";
  view.clock = "7:05";
  view.clock_period = "AM";
  view.time = "07:05";
  view.date = "Wednesday 15 October";
  view.sessions = {session("needs-you"), session("working"), session("working")};
  view.count_sessions();
  const jinja::Value value = view.serialize();

  EXPECT_EQ(keys_of(value), (std::vector<std::string>{"face", "style", "options", "data", "images", "clock",
                                                      "clock_period", "time", "date", "width", "height",
                                                      "sessions", "needs_you", "working", "agents_off"}));
  struct Case {
    const char* field;
    jinja::Value expected;
    Kind kind;
  };
  const Case cases[] = {
      {"face", jinja::Value::from_string("clock"), Kind::string},
      {"style", jinja::Value::from_string("main"), Kind::string},
      {"clock", jinja::Value::from_string("7:05"), Kind::string},
      {"clock_period", jinja::Value::from_string("AM"), Kind::string},
      {"time", jinja::Value::from_string("07:05"), Kind::string},
      {"date", jinja::Value::from_string("Wednesday 15 October"), Kind::string},
      {"width", jinja::Value::from_u64(1280), Kind::u64},
      {"height", jinja::Value::from_u64(720), Kind::u64},
      {"needs_you", jinja::Value::from_u64(1), Kind::u64},
      {"working", jinja::Value::from_u64(2), Kind::u64},
  };
  for (const Case& c : cases) {
    const jinja::Value field = value.get_attr(c.field);
    EXPECT_EQ(field.kind(), c.kind) << c.field;
    EXPECT_EQ(field, c.expected) << c.field;
  }
  const jinja::Value sessions = value.get_attr("sessions");
  ASSERT_TRUE(sessions.is_list());
  ASSERT_EQ(sessions.as_list()->size(), 3u);
  EXPECT_EQ(sessions.as_list()->at(1), session("working").serialize());
}

TEST(View, EmptyRecordGivesEmptyContainers) {
  const jinja::Value value = View{}.serialize();
  for (const char* field : {"options", "data", "images"}) {
    const jinja::Value map = value.get_attr(field);
    ASSERT_TRUE(map.is_map()) << field;
    EXPECT_TRUE(map.as_map()->empty()) << field;
  }
  ASSERT_TRUE(value.get_attr("sessions").is_list());
  EXPECT_TRUE(value.get_attr("sessions").as_list()->empty());
  EXPECT_EQ(value.get_attr("needs_you"), jinja::Value::from_u64(0));
}

TEST(View, JsonValuesKeepTheirKinds) {
  struct Case {
    json data;
    Kind kind;
    jinja::Value expected;
  };
  const Case cases[] = {
      {3, Kind::u64, jinja::Value::from_u64(3)},
      {json::parse("3"), Kind::u64, jinja::Value::from_u64(3)},
      {-2, Kind::i64, jinja::Value::from_i64(-2)},
      {3.5, Kind::f64, jinja::Value::from_f64(3.5)},
      {json::parse("0.0"), Kind::f64, jinja::Value::from_f64(0.0)},
      {json::parse("18446744073709551615"), Kind::u64, jinja::Value::from_u64(UINT64_MAX)},
      {json::parse("-9223372036854775808"), Kind::i64, jinja::Value::from_i64(INT64_MIN)},
      {true, Kind::boolean, jinja::Value::from_bool(true)},
      {nullptr, Kind::none, jinja::Value::none()},
      {"°C", Kind::string, jinja::Value::from_string("°C")},
      {json::array({1, -1, "x"}), Kind::list,
       jinja::Value::list(
           {jinja::Value::from_u64(1), jinja::Value::from_i64(-1), jinja::Value::from_string("x")})},
  };
  for (const Case& c : cases) {
    View view;
    view.data["value"] = c.data;
    const jinja::Value value = view.serialize().get_attr("data").get_attr("value");
    EXPECT_EQ(value.kind(), c.kind) << c.data.dump();
    EXPECT_EQ(value, c.expected) << c.data.dump();
  }
}

TEST(View, DeeplyNestedDataIsCutInsteadOfOverflowingTheStack) {
  struct Case {
    std::size_t depth;  // nesting of the value under data.value
    bool cut;
  };
  // The template engine's own limit: the deepest value a template can read.
  constexpr std::size_t LIMIT = jinja::max_value_depth;
  const Case cases[] = {{1, false}, {LIMIT, false}, {LIMIT + 1, true}, {200000, true}};
  for (const Case& c : cases) {
    // Built from the inside out: a list nested `depth` times around 7.
    json nested = 7;
    for (std::size_t i = 0; i < c.depth; ++i) nested = json::array({std::move(nested)});
    View view;
    view.data["value"] = std::move(nested);
    jinja::Value value = view.serialize().get_attr("data").get_attr("value");
    std::size_t lists = 0;
    while (value.is_list()) {
      ++lists;
      const jinja::Value inner = value.as_list()->at(0);
      value = inner;
    }
    if (c.cut) {
      EXPECT_EQ(lists, LIMIT) << c.depth;
      EXPECT_EQ(value.kind(), Kind::none) << c.depth;
    } else {
      EXPECT_EQ(lists, c.depth);
      EXPECT_EQ(value, jinja::Value::from_u64(7)) << c.depth;
    }
  }
}

TEST(View, MapKeysComeInAscendingByteOrderAtEveryDepth) {
  View view;
  for (const char* key : {"weather", "Zebra", "calendar", "_x", "\xc3\xa9t\xc3\xa9", "a"}) {
    view.data[key] = json::object();
  }
  view.data["weather"] =
      json::parse(R"({"temp": 14, "city": "London", "Unit": "x", "hourly": [{"temp": 1, "hour": 9}]})");
  view.options = {{"zoom", "2"}, {"accent", "#fa4"}, {"Big", true}};
  view.images = {{"weather_mark_light", "images/weather_mark_light"},
                 {"weather_mark_dark", "images/weather_mark_dark"}};
  const jinja::Value value = view.serialize();

  EXPECT_EQ(keys_of(value.get_attr("data")),
            (std::vector<std::string>{"Zebra", "_x", "a", "calendar", "weather", "\xc3\xa9t\xc3\xa9"}));
  const jinja::Value weather = value.get_attr("data").get_attr("weather");
  EXPECT_EQ(keys_of(weather), (std::vector<std::string>{"Unit", "city", "hourly", "temp"}));
  EXPECT_EQ(keys_of(weather.get_attr("hourly").as_list()->at(0)), (std::vector<std::string>{"hour", "temp"}));
  EXPECT_EQ(keys_of(value.get_attr("options")), (std::vector<std::string>{"Big", "accent", "zoom"}));
  const jinja::Value images = value.get_attr("images");
  EXPECT_EQ(keys_of(images), (std::vector<std::string>{"weather_mark_dark", "weather_mark_light"}));
  EXPECT_EQ(images.get_attr("weather_mark_dark"), jinja::Value::from_string("images/weather_mark_dark"));
}

TEST(View, OptionValuesReachTemplatesAsChecked) {
  View view;
  view.options = {{"accent", "#fa4"}, {"seconds", false}, {"layout", "grid"}};
  const jinja::Value options = view.serialize().get_attr("options");
  EXPECT_EQ(options.get_attr("accent"), jinja::Value::from_string("#fa4"));
  EXPECT_EQ(options.get_attr("layout"), jinja::Value::from_string("grid"));
  const jinja::Value toggle = options.get_attr("seconds");
  EXPECT_TRUE(toggle.is_bool());
  EXPECT_FALSE(toggle.truthy());
  EXPECT_FALSE(toggle == jinja::Value::from_string("false"));
  EXPECT_TRUE(options.get_attr("missing").is_undefined());
}

}  // namespace
}  // namespace kirova::engine
