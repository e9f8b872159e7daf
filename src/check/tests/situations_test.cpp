// The sample situations against the sample context they are made from.
#include "check/situations.h"

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace kirova::check {
namespace {

using nlohmann::json;

// The sample as the file holds it, read apart from the copy the build embeds.
json sample() {
  // A file that can't be opened makes parse throw on the empty input, so the calling test fails
  // instead of comparing against a null sample.
  return json::parse(std::ifstream(std::string(KIROVA_SOURCE_DIR) + "/src/context.sample.json"));
}

// Every top-level member and every member of `data` a situation may leave alone.
std::vector<std::string> changed_members(const json& a, const json& b) {
  // Compares the top level alone: a change anywhere inside `data` shows up as the single name
  // "data". Names that `a` holds come first, in sorted order because json objects sort their keys,
  // and names found just in `b` follow; the expected lists in the tests depend on this order.
  std::vector<std::string> changed;
  for (const auto& [key, value] : a.items()) {
    // The contains check has to come first: `b` is const, and operator[] on a const json needs the
    // key to exist.
    if (!b.contains(key) || b[key] != value) changed.push_back(key);
  }
  // Members in both were compared above, so this pass adds just what `b` gained and no name is
  // listed twice.
  for (const auto& [key, value] : b.items()) {
    if (!a.contains(key)) changed.push_back(key);
  }
  return changed;
}

// A face that fits "16:00" may not fit "4:00 PM": every label is written as the desktop would, while the
// values kept for comparisons stay as they are.
TEST(Situations, FullIsTheSampleAndTwelveHourWritesEveryTimeAsAUsDesktop) {
  EXPECT_EQ(situation_context("full"), sample());
  json twelve = situation_context("twelve_hour");
  // "time" is missing from this list on purpose: it keeps the 24-hour form that templates compare,
  // while "clock" is the text to show.
  EXPECT_EQ(changed_members(sample(), twelve),
            (std::vector<std::string>{"clock", "clock_period", "data", "date"}));
  EXPECT_EQ(twelve["clock"], "9:41");
  EXPECT_EQ(twelve["clock_period"], "AM");
  EXPECT_EQ(twelve["date"], "Wednesday, October 14");
  EXPECT_EQ(twelve["time"], "09:41");
  const json& data = twelve["data"];
  const json& dentist = data["calendar"]["today"][3];
  // The raw start stays at 16:00 and its label becomes 16 - 12 = 4, with a narrow no-break space
  // (U+202F) before PM. An ordinary space in the label would fail here.
  EXPECT_EQ(dentist["start"], "16:00");
  EXPECT_EQ(dentist["start_label"], "4:00\u202fPM");
  EXPECT_EQ(dentist["end_label"], "4:30\u202fPM");
  EXPECT_EQ(data["calendar"]["today"][0]["start_label"], "") << "all day";
  // Today's events are held twice, under `today` and under the first day, so labels rewritten in
  // one place and not the other are caught here.
  EXPECT_EQ(data["calendar"]["days"][0]["events"], data["calendar"]["today"]);
  EXPECT_EQ(data["calendar"]["days"][1]["label"], "Thu");
  EXPECT_EQ(data["calendar"]["days"][1]["events"][0]["start_label"], "9:30\u202fAM");
  EXPECT_EQ(data["calendar"]["days"][2]["events"][1]["end_label"], "9:00\u202fPM");
  EXPECT_EQ(data["reminders"]["items"][1]["due_time_label"], "6:00\u202fPM");
  EXPECT_EQ(data["reminders"]["items"][0]["due_time_label"], "");
  EXPECT_EQ(data["weather"]["updated"], "9:20\u202fAM");
  // "Now" is a word and not an hour, so it stays. The next entries count up from 10, which makes
  // the fourth one noon: 12 % 12 is 0, yet it has to read 12 PM.
  EXPECT_EQ(data["weather"]["hourly"][0]["time"], "Now");
  EXPECT_EQ(data["weather"]["hourly"][1]["time"], "10\u202fAM");
  EXPECT_EQ(data["weather"]["hourly"][3]["time"], "12\u202fPM");
  EXPECT_EQ(data["weather"]["daily"][0]["day"], "Today");
  EXPECT_EQ(data["weather"]["daily"][1]["day"], "Thu");
  EXPECT_EQ(data["sun"], sample()["data"]["sun"]) << "HH:MM by definition";
}

TEST(Situations, BusyWritesDatesAsAGermanDesktop) {
  const json busy = situation_context("busy");
  // German times use 24 hours, so the clock keeps its leading zero and there is no AM or PM to put
  // in clock_period.
  EXPECT_EQ(busy["clock"], "09:41");
  EXPECT_EQ(busy["clock_period"], "");
  EXPECT_EQ(busy["date"], "Mittwoch, 14. Oktober");
  const json& data = busy["data"];
  EXPECT_EQ(data["calendar"]["days"][0]["label"], "Mi.");
  // The first day is a Wednesday, so index 4 is Wednesday + 4 = Sunday, "So.".
  EXPECT_EQ(data["calendar"]["days"][4]["label"], "So.");
  EXPECT_EQ(data["calendar"]["today"][3]["start_label"], "16:00");
  EXPECT_EQ(data["weather"]["hourly"][1]["time"], "10 Uhr");
  EXPECT_EQ(data["weather"]["daily"][1]["day"], "Do.");
}

TEST(Situations, BusyRepeatsTheSampleWithLongTextsInEveryOtherCopy) {
  const json base = sample();
  const json busy = situation_context("busy");
  const json& sessions = busy["sessions"];
  // The sample's 5 sessions are repeated 4 times. The size is asserted because the loop and the
  // reads of sessions[5] below depend on it.
  ASSERT_EQ(sessions.size(), 20u);
  int needs_you = 0, working = 0;
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    // i % 5 picks the sample session and i / 5 the copy it belongs to. For i = 7 that is session 2
    // of copy 1, an odd copy, so its texts are the long ones.
    const json& original = base["sessions"][i % 5];
    const bool long_copy = (i / 5) % 2 == 1;  // sessions 6–10 and 16–20, counting from 1
    // Starting from the original and replacing three members also proves that the other members,
    // status among them, are left as they were.
    json expected = original;
    if (long_copy) {
      expected["project"] = "a-project-name-long-enough-to-need-truncating-on-any-layout";
      expected["title"] = "A generated title that is also far too long to fit on one line of any card";
      expected["host"] = "a-very-long-ssh-host-alias-name";
    }
    EXPECT_EQ(sessions[i], expected) << "session " << i + 1;
    needs_you += sessions[i]["status"] == "needs-you";
    working += sessions[i]["status"] == "working";
  }
  // Index 5 is the first session with long texts (5 / 5 = 1). The fixed lengths keep the texts
  // from being shortened both here and in the situation without notice.
  EXPECT_EQ(sessions[5]["project"].get<std::string>().size(), 59u);
  EXPECT_EQ(sessions[5]["title"].get<std::string>().size(), 74u);
  EXPECT_EQ(sessions[5]["host"].get<std::string>().size(), 31u);
  // The counters have to agree with a recount of the repeated list, not keep the sample's values.
  // One session in five needs you and two are working, so four copies give 4 and 8.
  EXPECT_EQ(busy["needs_you"], needs_you);
  EXPECT_EQ(busy["working"], working);
  EXPECT_EQ(needs_you, 4);
  EXPECT_EQ(working, 8);

  const json& calendar = busy["data"]["calendar"];
  // 12 events are the sample's 4 repeated 3 times; the 18 reminders below are its 3 repeated 6
  // times.
  ASSERT_EQ(calendar["today"].size(), 12u);
  EXPECT_EQ(calendar["days"][0]["events"], calendar["today"]);
  for (std::size_t i = 0; i < 12; ++i)
    EXPECT_EQ(calendar["today"][i], base["data"]["calendar"]["today"][i % 4]);
  // Later days keep their own events without repeats. Their labels aren't compared because this
  // situation writes them in German.
  for (std::size_t d = 1; d < 7; ++d) {
    EXPECT_EQ(calendar["days"][d]["events"], base["data"]["calendar"]["days"][d]["events"]);
    EXPECT_EQ(calendar["days"][d]["day"], base["data"]["calendar"]["days"][d]["day"]);
  }
  const json& items = busy["data"]["reminders"]["items"];
  ASSERT_EQ(items.size(), 18u);
  for (std::size_t i = 0; i < 18; ++i) EXPECT_EQ(items[i], base["data"]["reminders"]["items"][i % 3]);

  // The date can't be in this list, since it is in German here; the clock can, as both write
  // 09:41.
  for (const char* kept : {"clock", "images"}) EXPECT_EQ(busy[kept], base[kept]) << kept;
  EXPECT_EQ(busy["data"]["weather"]["temp"], base["data"]["weather"]["temp"]);
  EXPECT_EQ(busy["data"]["sun"], base["data"]["sun"]);
}

TEST(Situations, EmptyKeepsTheDaysAndStatusesButNothingToShow) {
  const json base = sample();
  const json empty = situation_context("empty");
  EXPECT_EQ(empty["sessions"], json::array());
  EXPECT_EQ(empty["needs_you"], 0);
  EXPECT_EQ(empty["working"], 0);
  const json& calendar = empty["data"]["calendar"];
  // Access stays granted although the lists are empty, which sets this situation apart from
  // not_set_up, where `data` has no members at all.
  EXPECT_EQ(calendar["status"], "granted");
  EXPECT_EQ(calendar["today"], json::array());
  ASSERT_EQ(calendar["days"].size(), 7u);
  for (std::size_t d = 0; d < 7; ++d) {
    json expected = base["data"]["calendar"]["days"][d];
    expected["events"] = json::array();
    EXPECT_EQ(calendar["days"][d], expected);
  }
  EXPECT_EQ(empty["data"]["reminders"]["status"], "granted");
  EXPECT_EQ(empty["data"]["reminders"]["items"], json::array());
  // Weather is taken out altogether and not emptied, so a template has to cope with the member
  // being absent.
  EXPECT_FALSE(empty["data"].contains("weather"));
  EXPECT_EQ(empty["data"]["sun"]["is_day"], false);
  EXPECT_EQ(empty["data"]["sun"]["sunrise"], base["data"]["sun"]["sunrise"]);
  EXPECT_EQ(empty["data"]["sun"]["sunset"], base["data"]["sun"]["sunset"]);
  EXPECT_EQ(empty["images"], base["images"]);
  EXPECT_EQ(empty["clock"], base["clock"]);
  EXPECT_EQ(empty["date"], base["date"]);
}

TEST(Situations, NotSetUpHasNoDataNoImagesNoSessions) {
  const json base = sample();
  const json bare = situation_context("not_set_up");
  EXPECT_EQ(bare["data"], json::object());
  EXPECT_EQ(bare["images"], json::object());
  EXPECT_EQ(bare["sessions"], json::array());
  EXPECT_EQ(bare["needs_you"], 0);
  EXPECT_EQ(bare["working"], 0);
  // The full list proves that nothing else differs. The two counters appear in it because the
  // sample's own counts aren't zero.
  EXPECT_EQ(changed_members(base, bare),
            (std::vector<std::string>{"data", "images", "needs_you", "sessions", "working"}));
}

TEST(Situations, EachCallIsAFreshCopy) {
  json first = situation_context("busy");
  first["sessions"].clear();
  // If calls shared one object, the clear above would leave 0 sessions here.
  EXPECT_EQ(situation_context("busy")["sessions"].size(), 20u);
}

TEST(SituationsDeathTest, AnUnknownNameStopsTheProgram) {
  // The call runs in a child process, and the text is matched against what that process writes to
  // stderr.
  EXPECT_DEATH(situation_context("sunny"), "no state sunny");
}

}  // namespace
}  // namespace kirova::check
