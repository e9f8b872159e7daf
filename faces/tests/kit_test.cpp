// The kit's names as faces see them: light and dark from the appearance option and the sun, the accent
// and its fallback, the clock with and without a period, the attribution, and an icon for every symbol.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/file.h"
#include "jinja/environment.h"
#include "jinja/json.h"

namespace kirova::faces_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class Kit : public testing::Test {
 protected:
  void SetUp() override {
    auto kit = base::read_file(fs::path(KIROVA_SOURCE_DIR) / "faces" / "kit" / "v1.html");
    ASSERT_TRUE(kit) << kit.error().to_string();
    auto added = env_.add_template("kit/v1.html", *kit);
    ASSERT_TRUE(added) << added.error().to_string();
  }

  std::string render(const std::string& body, const json& context) {
    auto added = env_.add_template("main.html", "{% import \"kit/v1.html\" as kit %}" + body);
    EXPECT_TRUE(added) << added.error().to_string();
    auto page = env_.render("main.html", jinja::from_json(context));
    EXPECT_TRUE(page) << page.error().to_string();
    return page ? *page : std::string();
  }

  jinja::Environment env_;
};

json context_with(json options, json data) {
  return {{"clock", "09:41"},
          {"clock_period", ""},
          {"options", std::move(options)},
          {"data", std::move(data)},
          {"images", json::object()}};
}

TEST_F(Kit, ModeAndAccentFollowTheDeclaredOptionsAndTheSun) {
  const json day = {{"sun", {{"is_day", true}}}};
  const json night = {{"sun", {{"is_day", false}}}};
  struct Case {
    json options;
    json data;
    std::string expected;  // mode, accent, working colour
  };
  const std::vector<Case> cases = {
      {json::object(), day, "dark #0a84ff #0a84ff"},  // no appearance option: always dark
      {{{"appearance", "auto"}}, day, "light #0071e3 #0071e3"},
      {{{"appearance", "auto"}}, night, "dark #0a84ff #0a84ff"},
      {{{"appearance", "auto"}}, json::object(), "dark #0a84ff #0a84ff"},  // until the sun arrives
      {{{"appearance", "light"}}, night, "light #0071e3 #0071e3"},
      {{{"appearance", "dark"}}, day, "dark #0a84ff #0a84ff"},
      {{{"accent", "green"}}, day, "dark #30d158 #30d158"},
      {{{"accent", "orange"}}, day, "dark #0a84ff #0a84ff"},  // not an accent id: blue
      {{{"appearance", "light"}, {"accent", "teal"}}, day, "light #1f9fb8 #1f9fb8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        render("{{ kit.mode }} {{ kit.accent }} {{ kit.status.working }}", context_with(c.options, c.data)),
        c.expected)
        << c.options.dump() << " " << c.data.dump();
  }
  const std::string names = render(
      "{{ kit.version }}|{{ kit.ACCENT_IDS | join(',') }}|{{ kit.accent_rgb }}|{{ kit.t.radius }}|"
      "{{ kit.LOOKS.light.wash }}|{{ kit.STATUS_NAME['needs-you'] }}|{{ kit.needs_you_fill }}",
      context_with(json::object(), day));
  EXPECT_EQ(
      names,
      "1|blue,purple,pink,yellow,green,teal,graphite|10,132,255|24|none|Needs you|rgba(255,159,10,0.16)");
  EXPECT_NE(render("{{ kit.background }}", context_with(json::object(), day)).find("rgba(10,132,255"),
            std::string::npos)
      << "the dark background glows in the accent";
}

TEST_F(Kit, TheClockMacroDrawsTheContextsClockAndItsPeriod) {
  json context = context_with(json::object(), json::object());
  std::string clock = render("{{ kit.clock(120) }}", context);
  EXPECT_NE(clock.find(">09:41<"), std::string::npos) << clock;
  EXPECT_EQ(clock.find("AM"), std::string::npos);
  EXPECT_NE(clock.find("Inter Display"), std::string::npos);
  EXPECT_NE(clock.find("tabular-nums"), std::string::npos);

  context["clock"] = "9:41";
  context["clock_period"] = "AM";
  clock = render("{{ kit.clock(40, weight=800, color='#123456') }}", context);
  EXPECT_NE(clock.find(">9:41<"), std::string::npos) << clock;
  EXPECT_NE(clock.find(">AM<"), std::string::npos) << clock;
  EXPECT_NE(clock.find("font-size: 18px"), std::string::npos) << "the period never goes under 18 px";
  EXPECT_NE(clock.find("font-weight: 800"), std::string::npos);
  EXPECT_NE(clock.find("#123456"), std::string::npos);
}

TEST_F(Kit, TheAttributionShowsOnlyWithWeather) {
  const json weather = {{"weather", {{"city", "London"}}}};
  EXPECT_EQ(render("{{ kit.attribution() }}", context_with(json::object(), json::object())), "");
  const std::string text = render("{{ kit.attribution() }}", context_with(json::object(), weather));
  EXPECT_NE(text.find("Weather data by Open-Meteo.com"), std::string::npos);
  EXPECT_NE(text.find("· London"), std::string::npos);

  json with_mark = context_with(json::object(), weather);
  with_mark["images"] = {{"weather_mark_dark", "images/weather_mark_dark"}};
  const std::string mark = render("{{ kit.attribution(mark=true) }}", with_mark);
  EXPECT_NE(mark.find("<img src=\"images/weather_mark_dark\""), std::string::npos) << mark;
  // Until the app hands the mark over, the words stand in for it.
  EXPECT_NE(render("{{ kit.attribution(mark=true) }}", context_with(json::object(), weather))
                .find("<span>Weather data by Open-Meteo.com"),
            std::string::npos);
}

TEST_F(Kit, EveryWeatherSymbolAndGlyphHasADrawingOfItsOwn) {
  auto schema = base::read_file(fs::path(KIROVA_SOURCE_DIR) / "src" / "context.schema.json");
  ASSERT_TRUE(schema) << schema.error().to_string();
  const json symbols = json::parse(*schema)["$defs"]["symbol"]["enum"];
  ASSERT_GE(symbols.size(), 17u);
  const json context = context_with(json::object(), json::object());
  const std::string unknown = render("{{ kit.weather_icon('meteor-shower', 64) }}", context);
  std::set<std::string> drawings;
  for (const auto& symbol : symbols) {
    const std::string icon =
        render("{{ kit.weather_icon('" + symbol.get<std::string>() + "', 64) }}", context);
    EXPECT_TRUE(icon.starts_with("<svg")) << symbol;
    EXPECT_NE(icon.find("width: 64px; height: 64px"), std::string::npos) << symbol;
    if (symbol != "not-available") {
      EXPECT_NE(icon, unknown) << symbol << " draws as not available";
    }
    drawings.insert(icon);
  }
  EXPECT_EQ(drawings.size(), symbols.size());

  std::set<std::string> glyphs;
  for (const char* name : {"asterisk", "code", "terminal-window", "globe-simple", "hand-waving",
                           "check-circle", "calendar-blank", "calendar-slash"}) {
    const std::string glyph = render(std::string("{{ kit.glyph('") + name + "', 24) }}", context);
    EXPECT_NE(glyph.find("currentColor"), std::string::npos) << name;
    glyphs.insert(glyph);
  }
  EXPECT_EQ(glyphs.size(), 8u);
}

TEST_F(Kit, MarksFollowTheSessionsStatusAndAgent) {
  const json context = context_with(json::object(), json::object());
  EXPECT_EQ(render("{{ kit.status_mark('needs-you', 28) }}", context),
            render("{{ kit.glyph('hand-waving', 28, kit.status['needs-you']) }}", context));
  EXPECT_EQ(render("{{ kit.status_mark('done', 28) }}", context),
            render("{{ kit.glyph('check-circle', 28, kit.status.done) }}", context));
  EXPECT_NE(render("{{ kit.status_mark('working', 28) }}", context).find("<circle"), std::string::npos);
  EXPECT_EQ(render("{{ kit.agent_mark({'agent_id': 'claude_code'}, 26) }}", context),
            render("{{ kit.glyph('asterisk', 26) }}", context));
  EXPECT_EQ(render("{{ kit.agent_mark({'agent_id': 'codex'}, 26) }}", context),
            render("{{ kit.glyph('code', 26) }}", context));
  EXPECT_EQ(render("{{ kit.agent_mark({'agent_id': 'aider'}, 26) }}", context),
            render("{{ kit.glyph('terminal-window', 26) }}", context));
}

}  // namespace
}  // namespace kirova::faces_test
