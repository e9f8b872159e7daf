// What a template reads through the tracked context, and the messages for paths the context doesn't have.
#include "check/tracked.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "check/context.h"
#include "jinja/environment.h"

namespace kirova::check {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The reads are a set, so a path read many times appears once and in sorted order, which the
// ElementsAre checks rely on.
struct Rendered {
  std::string page;
  std::set<std::string> reads;
};

Rendered render(const std::string& text, json context = sample_context()) {
  jinja::Environment env;
  EXPECT_TRUE(env.add_template("main.html", text));
  // This function keeps its own share of the set, because the context is handed over to the render
  // and the paths are taken after it. A failed render is reported, and yields an empty page with
  // whatever was read up to then.
  auto reads = std::make_shared<ReadSet>();
  auto page = env.render("main.html", Tracked::wrap(std::move(context), reads));
  EXPECT_TRUE(page) << page.error().to_string();
  return {page ? *page : "", reads->take()};
}

TEST(Tracked, RecordsEveryPathReadAndNothingBelowAText) {
  EXPECT_THAT(render("{{ clock }}").reads, ElementsAre("clock"));
  auto looped = render("{% for s in sessions %}{{ s.title }}|{% endfor %}");
  // Each session's title is read in turn, but an index is recorded as "[]", so all of them fall
  // together into one path.
  EXPECT_THAT(looped.reads, ElementsAre("sessions", "sessions[].title"));
  EXPECT_THAT(looped.page, HasSubstr("Add a Grafana dashboard for the NAS disks|Fix the flaky"));
  auto missing = render("{% if data.weathr %}x{% endif %}{{ data.weather.feels_like }}");
  // The misspelt name is recorded even though the lookup finds nothing. It sorts last because
  // "weathe" comes before "weathr".
  EXPECT_THAT(missing.reads, ElementsAre("data", "data.weather", "data.weather.feels_like", "data.weathr"));
  EXPECT_EQ(missing.page, "");
}

TEST(Tracked, IndexesFromTheEndAndBehavesAsAListOrMap) {
  auto last = render("{{ sessions[-1].project }} {{ sessions|length }} {{ data.calendar.days|length }}");
  // Index -1 in a list of 5 means 5 - 1 = 4, the last session. The length filter adds no path of
  // its own: "sessions" is there because the name itself was looked up.
  EXPECT_EQ(last.page, "photos-backup 5 7");
  EXPECT_THAT(last.reads,
              ElementsAre("data", "data.calendar", "data.calendar.days", "sessions", "sessions[].project"));
  json context = sample_context();
  context["sessions"] = json::array();
  // An empty list has to count as false, as it does in Jinja, even though the template gets an
  // object wrapped around it.
  EXPECT_EQ(render("{% if sessions %}some{% else %}none{% endif %} {{ sessions|length }}", context).page,
            "none 0");
  // Looping over a map gives its names, in the sorted order json keeps them.
  EXPECT_EQ(render("{% for k in data.sun %}{{ k }},{% endfor %}").page, "is_day,sunrise,sunset,");
  // A name asked of a list is recorded without "[]", which lets the schema check tell it from a
  // member of the list's items.
  EXPECT_THAT(render("{{ sessions.count }}").reads, ElementsAre("sessions", "sessions.count"));

  // The render helper expects success, so this failing template needs an environment of its own.
  jinja::Environment env;
  ASSERT_TRUE(env.add_template("call.html", "{{ data() }}"));
  auto called = env.render("call.html", Tracked::wrap(sample_context(), std::make_shared<ReadSet>()));
  ASSERT_FALSE(called);
  EXPECT_THAT(called.error().to_string(), HasSubstr("object is not callable"));
}

TEST(Tracked, PathsAreCheckedAgainstTheSchema) {
  struct Row {
    std::string path;
    std::string message;  // empty: nothing reported
  };
  // "options.theme" passes because the call below declares theme; "loop.index", "range" and
  // "gallery_dark_look" pass on their first name without a look at the schema.
  const std::vector<Row> rows = {
      {"sessions[].title", ""},
      {"data.weather.hourly[].symbol", ""},
      {"images.anything", ""},
      {"options.theme", ""},
      {"data.calendar.today[].start_label", ""},
      {"clock[]", ""},  // a text may be indexed
      {"loop.index", ""},
      {"range", ""},
      {"gallery_dark_look", ""},
      {"sessions.title",
       "sessions.title doesn't exist: sessions is a list (loop over it, or use sessions|length)"},
      {"weather",
       "weather doesn't exist: the context has agents_off, clock, clock_period, data, date, face, height, "
       "images, "
       "needs_you, options, sessions, style, time, width, working"},
      {"data.weather.temp.value", "data.weather.temp.value doesn't exist: data.weather.temp has no fields"},
      {"data.weather.feels_like",
       "data.weather.feels_like doesn't exist: data.weather has city, condition, daily, "
       "high, hourly, low, precip_chance, scale, source, symbol, temp, unit, updated"},
      {"data.calendar.today[].colour",
       "data.calendar.today[].colour doesn't exist: data.calendar.today[] has "
       "all_day, calendar, color, end, end_label, location, start, start_label, title"},
      {"options.accent",
       "options.accent isn't one of the face's options in face.toml (it has: theme), so it's "
       "always empty"},
  };
  for (const Row& row : rows) {
    Findings findings;
    report_unknown_reads(row.path, {"theme"}, "main.html", findings);
    const auto list = findings.list();
    if (row.message.empty()) {
      EXPECT_TRUE(list.empty()) << row.path;
      continue;
    }
    // This has to be an ASSERT, as the next lines read list[0].
    ASSERT_EQ(list.size(), 1u) << row.path;
    EXPECT_EQ(list[0].message, row.message);
    EXPECT_EQ(list[0].at, "main.html");
    // An undeclared option is a warning; a path the schema lacks is an error.
    EXPECT_EQ(list[0].level, row.path.starts_with("options.") ? Level::Warning : Level::Error);
  }
  Findings none;
  // With no options declared the message has no names to list and says so. An empty `at` is
  // accepted.
  report_unknown_reads("options.accent", {}, "", none);
  EXPECT_THAT(none.list().at(0).message, HasSubstr("(it declares none)"));
}

TEST(Tracked, ReferencesAreFollowedAndBrokenOnesLeadNowhere) {
  const json root = json::parse(R"({"$defs": {"a": {"$ref": "#/$defs/b"}, "b": {"type": "string"}}})");
  // Two steps are followed here: a refers to b, and b holds the type.
  EXPECT_EQ(resolve_ref(root, json::parse(R"({"$ref": "#/$defs/a"})")), root["$defs"]["b"]);
  EXPECT_TRUE(resolve_ref(root, json::parse(R"({"$ref": "#/$defs/none"})")).is_null());
  // A target in another document isn't loaded; it gives null just like a missing name.
  EXPECT_TRUE(resolve_ref(root, json::parse(R"({"$ref": "other.json"})")).is_null());
}

}  // namespace
}  // namespace kirova::check
