// Template values of sessions and JSON data, the session filter's check, and the agent list.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sessions/agents.h"
#include "sessions/filter.h"
#include "sessions/template_value.h"

namespace kirova::sessions {
namespace {

using jinja::Value;

// The tests check how JSON data and session views become template values, which filters are
// accepted and what they let through, and the fixed list of agents. Conversions are compared by
// kind as well as by value, since signed, unsigned and floating numbers are separate kinds. This
// lookup helper gives back one shared undefined value when the key is absent or the value is no
// map, so an expectation on it can fail without a null pointer being followed here.
const Value& field(const Value& map, std::string_view key) {
  static const Value missing = Value::undefined();
  const Value* found = map.as_map() ? map.as_map()->find(key) : nullptr;
  return found ? *found : missing;
}

TEST(FieldMap, ConvertsEachJsonKindAndSortsKeys) {
  const nlohmann::json data = nlohmann::json::parse(R"({
    "z": null, "t": true, "u": 18446744073709551615, "i": -5, "zero": 0, "f": 1.5, "s": "hé",
    "list": [1, "a", [false]], "obj": {"b": 2, "a": 1}})");
  std::map<std::string, nlohmann::json> map;
  // field_map takes a std::map of JSON values, so the parsed object's members are copied over one
  // by one.
  for (const auto& [key, value] : data.items()) map.emplace(key, value);
  jinja::ValueMap fields;
  template_value::field_map(fields, "data", map);
  ASSERT_EQ(fields.size(), 1u);
  const Value& out = *fields.find("data");

  std::vector<std::string> keys;
  for (const auto& [key, value] : *out.as_map()) keys.push_back(*key.as_string());
  // Keys are in byte order, so "z" comes before the longer "zero".
  EXPECT_EQ(keys, (std::vector<std::string>{"f", "i", "list", "obj", "s", "t", "u", "z", "zero"}));

  EXPECT_TRUE(field(out, "z").is_none());
  EXPECT_EQ(field(out, "t").as_bool(), true);
  // 18446744073709551615 is the largest 64-bit unsigned number and would not fit the signed kind.
  EXPECT_EQ(field(out, "u").kind(), Value::Kind::u64);
  EXPECT_EQ(field(out, "u").as_u64(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(field(out, "i").kind(), Value::Kind::i64);
  EXPECT_EQ(field(out, "i").as_i64(), -5);
  // The JSON parser stores integers without a minus sign as unsigned, so 0 is u64 while -5 above
  // is i64.
  EXPECT_EQ(field(out, "zero").kind(), Value::Kind::u64);
  EXPECT_EQ(field(out, "f").kind(), Value::Kind::f64);
  EXPECT_EQ(*field(out, "s").as_string(), "hé");
  const auto* list = field(out, "list").as_list();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ(*(*list)[1].as_string(), "a");
  EXPECT_EQ((*(*list)[2].as_list())[0].as_bool(), false);
  const Value& obj = field(out, "obj");
  ASSERT_TRUE(obj.is_map());
  // Nested objects are sorted too: the text has "b" before "a".
  EXPECT_EQ(*obj.as_map()->entries()[0].first.as_string(), "a");
}

TEST(FieldMap, CutsHostileNestingInsteadOfOverflowingTheStack) {
  // Deep enough to exhaust a recursive converter's stack under ASan if the cap were missing.
  const std::size_t depth = 200000;
  const std::string text = std::string(depth, '[') + std::string(depth, ']');
  const nlohmann::json deep = nlohmann::json::parse(text);
  const Value converted = template_value::from_json(deep);
  std::size_t levels = 0;
  const Value* at = &converted;
  // Goes down through the first element in a loop, since a recursive walk could itself run out of
  // stack if the cap failed.
  while (at->is_list() && !at->as_list()->empty()) {
    at = &at->as_list()->front();
    ++levels;
  }
  // Exactly MAX_JSON_DEPTH lists remain, and the innermost holds none in place of the deeper ones.
  // The cut thus shows as a none value, not as an error or an empty list.
  EXPECT_EQ(levels, template_value::MAX_JSON_DEPTH);
  EXPECT_TRUE(at->is_none());
  // Within the cap nothing is cut.
  const Value shallow = template_value::from_json(nlohmann::json::parse("[[[[1]]]]"));
  EXPECT_EQ((*(*(*(*shallow.as_list())[0].as_list())[0].as_list())[0].as_list())[0].as_u64(), 1u);
}

TEST(SessionViewSerialize, WritesTwelveFieldsInOrderWithTheirKinds) {
  SessionView view{.agent = "Codex",
                   .agent_id = "codex",
                   .host = "",
                   .project = "app",
                   .title = "Fix it",
                   .branch = "main",
                   .status = Status::needs_you,
                   .label = "needs your answer",
                   .since_mins = 7,
                   .cost_usd = 1.25,
                   .out_tokens = 300,
                   .log = {"› go", "$ ls"}};
  const Value value = view.serialize();
  std::vector<std::string> keys;
  for (const auto& [key, item] : *value.as_map()) keys.push_back(*key.as_string());
  // Iterating the map gives the fields in the order they were added, not sorted as for JSON data,
  // so this pins the order a template sees when it loops over a session.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"agent", "agent_id", "host", "project", "title", "branch", "status",
                                      "label", "since_mins", "cost_usd", "out_tokens", "log"}));
  // The template text is spelled with a hyphen, unlike the enumerator, so templates comparing
  // statuses depend on this exact string.
  EXPECT_EQ(*field(value, "status").as_string(), "needs-you");
  EXPECT_EQ(field(value, "since_mins").kind(), Value::Kind::u64);
  EXPECT_EQ(field(value, "out_tokens").as_u64(), 300u);
  EXPECT_EQ(field(value, "cost_usd").kind(), Value::Kind::f64);
  EXPECT_EQ(field(value, "cost_usd").as_f64(), 1.25);
  EXPECT_EQ(*(*field(value, "log").as_list())[1].as_string(), "$ ls");

  jinja::ValueMap fields;
  template_value::field_sessions(fields, "sessions", {view, SessionView{}});
  const auto* list = fields.find("sessions")->as_list();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0], value);
  // A default SessionView serializes as idle, so a view needs no explicit status to give a valid
  // text.
  EXPECT_EQ(*field((*list)[1], "status").as_string(), "idle");
}

TEST(SessionFilterCheck, RefusesWithExactTexts) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  using Agents = std::optional<std::vector<std::string>>;
  struct Case {
    double hours;
    Agents agents;
    const char* error;  // nullptr: accepted
  };
  // Both ends of the range are accepted, 0 and 8760, and 8760.5 is the nearest refusal above. NaN
  // needs its own care in a range check because comparisons such as NaN < 0 and NaN > 8760 are
  // both false. 1e20 must print in full, without an exponent. The last two cases fix the order:
  // only the first unknown agent is named, and a bad window is reported before a bad agent.
  const Case cases[] = {
      {24, std::nullopt, nullptr},
      {0, Agents(std::vector<std::string>{}), nullptr},
      {8760.0, Agents({"codex", "claude_code"}), nullptr},
      {0.25, std::nullopt, nullptr},
      {8760.5, std::nullopt, "session window of 8760.5 hours: it should be 0 to 8760 hours"},
      {9000.5, std::nullopt, "session window of 9000.5 hours: it should be 0 to 8760 hours"},
      {-1, std::nullopt, "session window of -1 hours: it should be 0 to 8760 hours"},
      {nan, std::nullopt, "session window of NaN hours: it should be 0 to 8760 hours"},
      {inf, std::nullopt, "session window of inf hours: it should be 0 to 8760 hours"},
      {-inf, std::nullopt, "session window of -inf hours: it should be 0 to 8760 hours"},
      {1e20, std::nullopt, "session window of 100000000000000000000 hours: it should be 0 to 8760 hours"},
      {24, Agents({"claude"}), "no agent \"claude\" (there are: claude_code, codex)"},
      {24, Agents({"codex", "x", "y"}), "no agent \"x\" (there are: claude_code, codex)"},
      {-1, Agents({"claude"}), "session window of -1 hours: it should be 0 to 8760 hours"},
  };
  for (const Case& c : cases) {
    const SessionFilter filter{c.hours, c.agents};
    const base::Result<void> result = filter.check();
    if (!c.error) {
      // The streamed message is evaluated only when the expectation fails, so error() is not
      // called on a successful result.
      EXPECT_TRUE(result.has_value()) << c.hours << ": " << result.error().to_string();
    } else {
      // An ASSERT, because the next line reads error(), which exists only when the check refused.
      ASSERT_FALSE(result.has_value()) << c.error;
      EXPECT_EQ(result.error().to_string(), c.error);
    }
  }
}

TEST(SessionFilter, WindowAndAgentsLetThrough) {
  // 1.5 hours is 90 minutes: fractions of an hour survive the conversion. Durations compare across
  // units, so the unit window() returns is not fixed here.
  EXPECT_EQ((SessionFilter{1.5, std::nullopt}.window()), std::chrono::minutes(90));
  EXPECT_EQ((SessionFilter{8760, std::nullopt}.window()), std::chrono::hours(8760));
  EXPECT_TRUE(SessionFilter{}.lets_through("codex"));
  // Without an agent list even an id that isn't known passes; the empty list below is the opposite
  // and stops everything.
  EXPECT_TRUE(SessionFilter{}.lets_through("added-later"));
  EXPECT_FALSE((SessionFilter{24, std::vector<std::string>{}}).lets_through("codex"));
  EXPECT_FALSE((SessionFilter{24, std::vector<std::string>{"claude_code"}}).lets_through("codex"));
}

// The order matters beyond this list: the filter's refusal text names the agents in the same
// order, and other tests pick the Codex adapter by its index 1.
TEST(Agents, ListsClaudeCodeThenCodexFromTheAdapters) {
  EXPECT_EQ(agents(), (std::vector<AgentInfo>{{"claude_code", "Claude Code"}, {"codex", "Codex"}}));
  ASSERT_EQ(adapters().size(), 2u);
  EXPECT_EQ(adapters()[0]->folder(), ".claude/projects");
  // Two levels cover a project folder and the transcript inside it. Codex below has no depth
  // limit, and its files lie in year, month and day folders, which dated() marks.
  EXPECT_EQ(adapters()[0]->depth(), 2u);
  EXPECT_FALSE(adapters()[0]->dated());
  EXPECT_EQ(adapters()[1]->folder(), ".codex/sessions");
  EXPECT_EQ(adapters()[1]->depth(), std::nullopt);
  EXPECT_TRUE(adapters()[1]->dated());
}

}  // namespace
}  // namespace kirova::sessions
