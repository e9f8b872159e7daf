// The face and settings functions as the interface calls them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "care/care.h"
#include "clock/current.h"
#include "engine/face_functions.h"
#include "engine/tests/engine_folder.h"

namespace kirova::engine {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::HasSubstr;

class FaceFunctionsTest : public testing::EngineFolder {};

TEST_F(FaceFunctionsTest, ListFacesGivesBothFoldersSortedById) {
  make_face("zeta", "<p></p>");
  make_face("alpha", "<p></p>");
  make_face("mine", "<p></p>", "", user());
  auto listed = list_faces(app().string(), user().string());
  ASSERT_TRUE(listed) << listed.error().to_string();
  EXPECT_THAT(*listed, ElementsAre(Field(&faces::FaceInfo::id, "alpha"), Field(&faces::FaceInfo::id, "mine"),
                                   Field(&faces::FaceInfo::id, "zeta")));
  EXPECT_TRUE(listed->at(1).from_user);
  auto app_only = list_faces(app().string(), std::nullopt);
  ASSERT_TRUE(app_only);
  EXPECT_EQ(app_only->size(), 2u);
  EXPECT_FALSE(list_faces((app() / "nothere").string(), std::nullopt));
}

TEST_F(FaceFunctionsTest, DeleteUserFaceRemovesOnlyTheUsersFaces) {
  make_face("alpha", "<p></p>");
  auto mine = make_face("mine", "<p></p>", "", user());
  ASSERT_TRUE(delete_user_face(app().string(), user().string(), "mine"));
  EXPECT_FALSE(std::filesystem::exists(mine));
  auto refused = delete_user_face(app().string(), user().string(), "alpha");
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().to_string(), HasSubstr("one of the app's own faces"));
  EXPECT_TRUE(std::filesystem::exists(app() / "alpha"));
}

TEST_F(FaceFunctionsTest, CheckFaceReportsTheCheckersFindings) {
  make_face("alpha", "<p></p>");
  auto clash = check_face(app().string(), user().string(), "alpha");
  EXPECT_EQ(clash.face_id, "alpha");
  EXPECT_FALSE(clash.passed);
  ASSERT_EQ(clash.findings.size(), 1u);
  EXPECT_EQ(clash.findings[0].rule, "manifest");
  EXPECT_TRUE(clash.previews.empty());

  make_face("mine", "<p></p>", "", user());
  auto blank = check_face(app().string(), user().string(), "mine");
  EXPECT_FALSE(blank.passed);
  EXPECT_EQ(blank.findings.at(0),
            (CheckFinding{CheckLevel::Error, "blank",
                          "draws an empty screen: show something (the clock, a message) in every state",
                          "main · full"}));
  ASSERT_EQ(blank.previews.size(), 5u);
  EXPECT_EQ(blank.previews[4].state, "not_set_up");
  EXPECT_FALSE(blank.previews[0].jpeg.empty());

  auto missing = check_face(app().string(), user().string(), "nothere");
  EXPECT_FALSE(missing.passed);
  EXPECT_EQ(missing.findings.at(0).at, "face.toml");
}

TEST(FaceFunctions, PassTheirCallsOn) {
  EXPECT_EQ(tv_care_options(), care::options());
  EXPECT_EQ(list_agents(), sessions::agents());
  EXPECT_TRUE(remote_status().empty());
  EXPECT_TRUE(nlohmann::json::accept(context_schema()));
  EXPECT_TRUE(nlohmann::json::accept(sample_context()));
}

TEST(FaceFunctions, ARefusedRemoteHostChangesNothing) {
  const std::vector<RemoteHost> hosts{
      {.alias = "build", .enabled = true, .port = std::nullopt, .name = std::nullopt},
      {.alias = "a b", .enabled = true, .port = std::nullopt, .name = std::nullopt}};
  const auto refused = set_remote_hosts(hosts);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(),
            "remote host \"a b\": expected an SSH host alias, hostname or user@host");
  EXPECT_TRUE(remote_status().empty());
}

TEST(FaceFunctions, ARefusedDateTimeFormatChangesNothing) {
  auto format = clock::english_names();
  format.weekdays.pop_back();
  auto before = clock::strings_at(0);
  EXPECT_FALSE(set_date_time_format(format));
  EXPECT_EQ(clock::strings_at(0), before);

  auto twelve_hour = clock::english_names();
  twelve_hour.time_pattern = "h:mm a";
  twelve_hour.am = "AM";
  twelve_hour.pm = "PM";
  ASSERT_TRUE(set_date_time_format(twelve_hour));
  EXPECT_NE(clock::strings_at(0), before);
  ASSERT_TRUE(set_date_time_format(clock::english_names()));
}

}  // namespace
}  // namespace kirova::engine
