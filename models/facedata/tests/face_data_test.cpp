// Which data a face needs under its saved settings (declared keys, toggles, styles), the automatic
// appearance's need for the sun times, and the access asked when a face is selected.
#include <gtest/gtest.h>

#include "models/facedata/face_data.h"
#include "models/homedata/calendar_feed.h"
#include "models/homedata/testing/fake_event_store.h"

namespace kirova::models {
namespace {

using Kind = FaceOption::Kind;
using List = std::vector<FaceData>;

FaceOption toggle(std::string id, std::string default_value) {
  return {std::move(id), "", Kind::toggle, {}, std::move(default_value)};
}

FaceOption appearance(Kind kind = Kind::choice,
                      std::vector<FaceOption::Choice> choices = {{"auto", "Auto"}, {"dark", "Dark"}}) {
  return {"appearance", "Appearance", kind, std::move(choices), "auto"};
}

// "home" limits "show_reminders" to the style "morning" (the option rules of faces).
Face home(std::vector<FaceOption> options,
          std::vector<FaceStyle> styles = {{"main", "Main"}, {"morning", "Morning"}}) {
  return Face{
      "home", "Home", "", std::move(styles), std::move(options), {"calendar", "reminders", "weather"}};
}

TEST(FaceData, SetOperationsWorkOnTheBits) {
  const auto both = FaceData::calendar | FaceData::weather;
  EXPECT_EQ(both.raw_value, 5u);
  EXPECT_TRUE(both.contains(FaceData::weather));
  EXPECT_FALSE(both.contains(FaceData::reminders));
  EXPECT_FALSE(both.contains(FaceData::calendar | FaceData::reminders));
  EXPECT_EQ(both - FaceData::calendar, FaceData::weather);
  EXPECT_EQ(both & FaceData::reminders, FaceData{});
  EXPECT_TRUE(FaceData::of({}).empty());
  EXPECT_EQ(FaceData::of({FaceData::reminders, FaceData::reminders}), FaceData::reminders);
}

TEST(FaceData, DeclaredDataFollowsTheKeysInOrder) {
  struct Case {
    std::vector<std::string> keys;
    List declared;
  };
  const Case cases[] = {
      {{"weather", "calendar"}, {FaceData::weather, FaceData::calendar}},
      {{"sun"}, {}},
      {{"sun", "reminders", "Weather", "weather "}, {FaceData::reminders}},
      {{"calendar", "calendar"}, {FaceData::calendar, FaceData::calendar}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    Face face{"f", "F", "", {}, {}, c.keys};
    EXPECT_EQ(declared_data(face), c.declared) << ::testing::PrintToString(c.keys);
    EXPECT_EQ(data_needed(face, {}), c.declared) << "no toggles: everything declared is needed";
  }
}

TEST(FaceData, TogglesAndStylesDecideWhatIsNeeded) {
  const FaceData all = FaceData::calendar | FaceData::reminders | FaceData::weather;
  struct Case {
    const char* what;
    Face face;
    FaceSettings settings;
    FaceData needed;
  };
  const Case cases[] = {
      {"weather off by default", home({toggle("show_weather", "false")}), {}, all - FaceData::weather},
      {"weather switched on",
       home({toggle("show_weather", "false")}),
       {std::nullopt, {{"show_weather", "true"}}},
       all},
      {"an invalid saved value leaves the default",
       home({toggle("show_weather", "false")}),
       {std::nullopt, {{"show_weather", "yes"}}},
       all - FaceData::weather},
      {"a choice is no switch",
       home({{"show_weather", "", Kind::choice, {{"true", "On"}, {"false", "Off"}}, "false"}}),
       {},
       all},
      {"the first option of that id counts",
       home({{"show_calendar", "", Kind::text, {}, "false"},
             toggle("show_calendar", "true"),
             toggle("show_calendar", "false")}),
       {},
       all},
      {"reminders only in the morning style, style main in effect",
       home({toggle("show_reminders", "true")}),
       {"main", {{"show_reminders", "true"}}},
       all - FaceData::reminders},
      {"reminders in the morning style", home({toggle("show_reminders", "true")}), {"morning", {}}, all},
      {"reminders in the morning style, switched off",
       home({toggle("show_reminders", "true")}),
       {"morning", {{"show_reminders", "false"}}},
       all - FaceData::reminders},
      {"no style: every toggle applies", home({toggle("show_reminders", "true")}, {}), {}, all},
      {"no style, switched off",
       home({toggle("show_reminders", "true"), toggle("show_calendar", "false")}, {}),
       {std::nullopt, {{"show_reminders", "false"}}},
       FaceData::weather},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(needed_data(c.face, c.settings), c.needed) << c.what;
    List expected;
    for (auto member : declared_data(c.face))
      if (c.needed.contains(member)) expected.push_back(member);
    EXPECT_EQ(data_needed(c.face, c.settings), expected) << c.what;
  }
}

TEST(FaceData, TogglesOfUndeclaredKindsAddNothing) {
  Face face{"clock", "Clock", "", {}, {toggle("show_weather", "true")}, {"calendar"}};
  EXPECT_EQ(needed_data(face, {}), FaceData::calendar);
}

TEST(FaceData, AutoAppearanceLacksWeatherOnlyWithoutWeather) {
  struct Case {
    const char* what;
    FaceOption option;
    Face face;
    FaceSettings settings;
    bool lacks;
  };
  const auto weather_off = toggle("show_weather", "false");
  const Case cases[] = {
      {"needs weather", appearance(), home({appearance()}), {}, false},
      {"weather switched off", appearance(), home({appearance(), weather_off}), {}, true},
      {"no weather declared", appearance(), Face{"clock", "", "", {}, {appearance()}, {}}, {}, true},
      {"saved dark",
       appearance(),
       home({appearance(), weather_off}),
       {std::nullopt, {{"appearance", "dark"}}},
       false},
      {"saved invalid keeps auto",
       appearance(),
       home({appearance(), weather_off}),
       {std::nullopt, {{"appearance", "sunset"}}},
       true},
      {"not a choice", appearance(Kind::text), home({appearance(Kind::text), weather_off}), {}, false},
      {"no auto choice",
       appearance(Kind::choice, {{"dark", "Dark"}}),
       home({appearance(Kind::choice, {{"dark", "Dark"}}), weather_off}),
       {},
       false},
      {"another option", toggle("show_weather", "false"), home({weather_off}), {}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(auto_appearance_lacks_weather(c.option, c.face, c.settings), c.lacks) << c.what;
}

struct AccessFixture {
  std::shared_ptr<testing::FakeEventStore> events = std::make_shared<testing::FakeEventStore>();
  std::shared_ptr<MemoryStore> settings = std::make_shared<MemoryStore>();
  std::unique_ptr<CalendarFeed> feed;

  explicit AccessFixture(Access before) {
    events->granted_access = {{EventKind::events, before}, {EventKind::reminders, before}};
    events->answer_to_request = {{EventKind::events, Access::granted},
                                 {EventKind::reminders, Access::denied}};
    feed = std::make_unique<CalendarFeed>(
        events, settings, DayWords{}, FeedTiming{}, [] { return DateTime{}; },
        [] {
          return Calendar{"Europe/London", "en_GB", "gregorian"};
        },
        std::make_shared<VirtualClock>(),
        [](std::string, std::optional<std::string>) -> QCoro::Task<> { co_return; });
  }
  ~AccessFixture() {
    feed.reset();
    settle();
  }
  void select(const Face& face) {
    request_data_access(feed.get(), face);
    settle();
  }
};

TEST(RequestDataAccess, AsksOnceForEachDeclaredKindCalendarsFirst) {
  AccessFixture fixture(Access::not_determined);
  Face face{"home", "", "", {}, {toggle("show_calendar", "false")}, {"reminders", "weather", "calendar"}};
  fixture.select(face);
  EXPECT_EQ(fixture.events->requests, (std::vector<EventKind>{EventKind::events, EventKind::reminders}))
      << "a toggle that is off does not stop the request";
  EXPECT_EQ(fixture.feed->access(EventKind::reminders), Access::denied);
  fixture.select(face);
  EXPECT_EQ(fixture.events->requests.size(), 2u) << "an answered kind is not asked again";
}

TEST(RequestDataAccess, AnsweredKindsAndOtherDataAskNothing) {
  for (auto before : {Access::granted, Access::denied, Access::restricted}) {
    AccessFixture fixture(before);
    fixture.select(Face{"home", "", "", {}, {}, {"calendar", "reminders"}});
    EXPECT_TRUE(fixture.events->requests.empty());
  }
  AccessFixture fixture(Access::not_determined);
  fixture.select(Face{"sky", "", "", {}, {}, {"weather", "sun"}});
  EXPECT_TRUE(fixture.events->requests.empty());
  request_data_access(nullptr, Face{"home", "", "", {}, {}, {"calendar"}});  // no calendar feed: nothing
}

}  // namespace
}  // namespace kirova::models
