// The values that cross to the engine and the shared value types: identity and equality, the JSON forms
// the settings keep, the session filter built from the settings.
#include <gtest/gtest.h>

#include <limits>

#include "models/engine.h"
#include "models/json_read.h"
#include "models/store.h"
#include "models/values.h"

namespace kirova::models {
namespace {

using internal::parse;

TEST(TV, IdentityIsTheDescriptionUrlEqualityEveryField) {
  TV a{"Living room", "10.0.0.2", "http://10.0.0.2:1400/desc.xml", ""};
  // Only the name differs, so the ids stay equal while the values don't: a matching id doesn't
  // mean nothing changed.
  TV renamed{"Kitchen", "10.0.0.2", a.description_url, ""};
  EXPECT_EQ(a.id(), renamed.id());
  EXPECT_NE(a, renamed);
}

TEST(TV, JsonNeedsEveryMemberAsText) {
  TV tv{"TV", "host", "http://h/d.xml", ""};
  EXPECT_EQ(tv_from_json(to_json(tv)), tv);
  // An unknown member is skipped, and the fourth field, absent here, reads as an empty string
  // rather than failing the parse.
  EXPECT_EQ(tv_from_json(parse(R"({"name":"TV","host":"h","descriptionURL":"u","extra":1})")),
            (TV{"TV", "h", "u", ""}));
  EXPECT_FALSE(tv_from_json(parse(R"({"name":"TV","descriptionURL":"u"})")));
  // A number isn't turned into text: one member of the wrong type refuses the whole object.
  EXPECT_FALSE(tv_from_json(parse(R"({"name":"TV","host":3,"descriptionURL":"u"})")));
  EXPECT_FALSE(tv_from_json(parse(R"(["TV"])")));
}

TEST(SessionFilter, BuiltFromHiddenAgentsAndHours) {
  struct Case {
    TextSet hidden;
    std::optional<std::vector<std::string>> agents;
  };
  // Hidden agents are turned into the list of those still shown. Hiding "codex" leaves
  // {"claude_code"}, and hiding both leaves an empty list. Hiding nothing, or only "gemini", which
  // is in neither list, gives no agent filter at all.
  const Case cases[] = {
      {{}, std::nullopt},
      {{"claude_code"}, std::vector<std::string>{"codex"}},
      {{"codex"}, std::vector<std::string>{"claude_code"}},
      {{"codex", "claude_code"}, std::vector<std::string>{}},
      {{"gemini"}, std::nullopt},
  };
  for (const auto& c : cases) {
    // A new store for each case keeps one case's hidden set out of the next.
    MemoryStore store(std::nullopt, 0.0);
    store.set_hidden_agents(c.hidden);
    auto filter = SessionFilter::from(store);
    EXPECT_EQ(filter.agents, c.agents);
    EXPECT_EQ(filter.hours, 0.0);
  }
  // Absent agents and an empty list are different filters.
  EXPECT_NE((SessionFilter{2.0, std::nullopt}), (SessionFilter{2.0, std::vector<std::string>{}}));
}

TEST(CastSnapshot, EqualityCoversEveryFieldAndPayload) {
  CastSnapshot a{CastSnapshot::Phase::casting(), "PLAYING", std::nullopt, 3};
  auto b = a;
  b.redraws = 4;
  EXPECT_NE(a, b);
  // The payload is compared as text, so two spellings of the same hour count as different phases.
  EXPECT_NE(CastSnapshot::Phase::scheduled_off("07:00"), CastSnapshot::Phase::scheduled_off("7:00 AM"));
  // The comparison reaches through the phase into the recovery's own message.
  EXPECT_NE(CastSnapshot::Phase::recovering(Recovery::tv_refused("no")),
            CastSnapshot::Phase::recovering(Recovery::tv_refused("busy")));
  EXPECT_EQ(CastSnapshot::Phase::recovering(Recovery::reconnecting()),
            CastSnapshot::Phase::recovering(Recovery::reconnecting()));
}

TEST(EngineError, ShownAsItsMessageUnchanged) {
  // The inner quotes come back without added escaping.
  EXPECT_EQ(error_text(EngineError{"face \"x\": no such style"}), "face \"x\": no such style");
}

TEST(Place, JsonLeavesOutAnAbsentTimeZoneAndRefusesInfiniteCoordinates) {
  Place place{"Oslo", 59.91, 10.75, std::nullopt};
  auto json = to_json(place);
  // Stops the test here on failure, since the lines below dereference the result.
  ASSERT_TRUE(json);
  EXPECT_FALSE(json->contains("timeZone"));
  EXPECT_EQ(place_from_json(*json), place);
  place.time_zone = "Europe/Oslo";
  EXPECT_EQ(place_from_json(*to_json(place)), place);
  // JSON has no number for infinity, so the conversion gives nothing instead of an unreadable
  // value.
  EXPECT_FALSE(to_json(Place{"Nowhere", std::numeric_limits<double>::infinity(), 0, std::nullopt}));
  EXPECT_FALSE(place_from_json(parse(R"({"name":"Oslo","latitude":1})")));
}

TEST(RemoteHost, IdAndJson) {
  RemoteHost host{"build", true, "ana", 2222, "Build box"};
  EXPECT_EQ(host.id(), "ana@build");
  EXPECT_EQ(remote_host_from_json(to_json(host)), host);
  RemoteHost bare{"pi", false, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(bare.id(), "pi");
  // Just the alias and the enabled flag: absent optionals are left out, not written as null.
  EXPECT_EQ(to_json(bare).size(), 2u);
  EXPECT_EQ(remote_host_from_json(to_json(bare)), bare);
  EXPECT_FALSE(remote_host_from_json(parse(R"({"alias":"pi"})")));
  // The port may be absent, but one given as text refuses the host instead of being dropped.
  EXPECT_FALSE(remote_host_from_json(parse(R"({"alias":"pi","enabled":true,"port":"22"})")));
}

}  // namespace
}  // namespace kirova::models
