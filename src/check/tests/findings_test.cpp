// The finding set's order and first-wins rule, and the report as the interface receives it.
#include "check/findings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kirova::check {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;

TEST(Findings, KeepEachProblemOnceWithTheFirstPlace) {
  Findings findings;
  findings.add(Level::Warning, rule::OVERFLOW, "\"a\" doesn't fit", "main · full");
  findings.add(Level::Warning, rule::OVERFLOW, "\"a\" doesn't fit", "main · busy");
  findings.add(Level::Error, rule::OVERFLOW, "\"a\" doesn't fit", "main · empty");    // another level
  findings.add(Level::Warning, rule::SAFE_AREA, "\"a\" doesn't fit", "main · busy");  // another rule
  const auto list = findings.list();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], (Finding{rule::OVERFLOW, Level::Error, "\"a\" doesn't fit", "main · empty"}));
  EXPECT_EQ(list[1], (Finding{rule::OVERFLOW, Level::Warning, "\"a\" doesn't fit", "main · full"}));
  EXPECT_EQ(list[2].rule, std::string_view("safe-area"));
}

TEST(Findings, SortErrorsFirstThenByRuleThenMessage) {
  Findings findings;
  findings.add(Level::Warning, rule::BLANK, "w", "");
  findings.add(Level::Error, rule::GLYPH, "b", "");
  findings.add(Level::Error, rule::CSS, "ab", "");
  findings.add(Level::Error, rule::CSS, "a", "");  // a prefix sorts first
  findings.add(Level::Error, rule::BLANK, "z", "");
  EXPECT_THAT(findings.list(), ElementsAre(Field(&Finding::message, "z"), Field(&Finding::message, "a"),
                                           Field(&Finding::message, "ab"), Field(&Finding::message, "b"),
                                           Field(&Finding::message, "w")));
}

TEST(Findings, ReportPassesWithOnlyWarningsAndKeepsOnlyPreviewsWithJpeg) {
  Report report{
      "mine",
      {Finding{rule::BLANK, Level::Warning, "draws an empty screen", "main · empty"}},
      {CaseRecord{"main", std::nullopt, std::vector<std::uint8_t>{1, 2}, "full", 3},
       CaseRecord{"main", std::pair<std::string, std::string>{"theme", "dark"}, std::nullopt, "full", 3},
       CaseRecord{"main", std::nullopt, std::nullopt, "busy", 3},
       CaseRecord{"side", std::nullopt, std::vector<std::uint8_t>{3}, "empty", 3}}};
  const engine::CheckReport passed = into_interface(report);
  EXPECT_TRUE(passed.passed);
  EXPECT_EQ(passed.face_id, "mine");
  ASSERT_EQ(passed.findings.size(), 1u);
  EXPECT_EQ(passed.findings[0],
            (engine::CheckFinding{Level::Warning, "blank", "draws an empty screen", "main · empty"}));
  EXPECT_EQ(passed.previews,
            (std::vector<engine::CheckPreview>{{"main", "full", {1, 2}}, {"side", "empty", {3}}}));

  report.findings.push_back(Finding{rule::SCRIPT, Level::Error, "<script> never runs", "main · full"});
  EXPECT_FALSE(into_interface(report).passed);
}

}  // namespace
}  // namespace kirova::check
