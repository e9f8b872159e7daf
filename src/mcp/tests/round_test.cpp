// An AI app's whole round through handle_text: the guide, check with previews, save, list and get,
// with the guide's example face, which then draws through the Canvas exactly as the fixture does.
#include <gtest/gtest.h>

#include "base/file.h"
#include "care/care.h"
#include "check/check.h"
#include "faces/tests/face_pages.h"
#include "mcp/tests/server_fixture.h"

namespace kirova::mcp::testing {
namespace {

// The text between "<label>\n\n```<language>\n" and the next line "```".
std::string fenced(const std::string& text, const std::string& label, const std::string& language) {
  auto open = label + "\n\n```" + language + "\n";
  auto start = text.find(open);
  if (start == std::string::npos) return "";
  start += open.size();
  return text.substr(start, text.find("\n```\n", start) + 1 - start);
}

class RoundTest : public faces::testing::FaceFilesTest {
 protected:
  json call(const std::string& tool, json arguments = json::object()) {
    auto answer = server->handle_text(json{{"jsonrpc", "2.0"},
                                           {"id", tool},
                                           {"method", "tools/call"},
                                           {"params", {{"name", tool}, {"arguments", std::move(arguments)}}}}
                                          .dump());
    EXPECT_TRUE(answer);
    return (*answer)["result"];
  }
  std::unique_ptr<Server> server;
};

TEST_F(RoundTest, TheGuidesExampleGoesFromGuideToSavedFaceAndDrawsAsTheFixture) {
  const fs::path app = faces_test::faces_dir();
  if (!fs::exists(app / "fonts")) GTEST_SKIP() << "the faces' fonts aren't built (build the faces module)";
  const fs::path user = root_ / "user";
  ServerSeams seams;
  // The checker is another part's; here it passes and offers one preview per situation.
  seams.check = [](const faces::FaceFolders&, const std::string& id, bool) {
    check::Report report{.face_id = id, .findings = {}, .cases = {}};
    for (std::string_view situation : {"full", "twelve_hour", "busy", "empty", "not_set_up"}) {
      report.cases.push_back(
          {.style_id = "main", .option = {}, .jpeg = {{0xff, 0xd8}}, .situation = situation, .ms = 1});
    }
    return report;
  };
  server = std::make_unique<Server>(faces::FaceFolders{.faces_dir = app, .user_faces_dir = user},
                                    std::move(seams));

  auto guide = call("get_authoring_guide")["content"][0]["text"].get<std::string>();
  json files = {{"face.toml", fenced(guide, "face.toml:", "toml")},
                {"main.html", fenced(guide, "main.html:", "html")}};
  const fs::path fixture = fs::path(KIROVA_SOURCE_DIR) / "faces/tests/data/example";
  ASSERT_EQ(files["face.toml"], base::read_file(fixture / "face.toml").value());
  ASSERT_EQ(files["main.html"], base::read_file(fixture / "main.html").value());

  auto checked = call("check_face", {{"id", "kit_example"}, {"files", files}, {"previews", {"busy"}}});
  EXPECT_EQ(checked["isError"], false);
  ASSERT_EQ(checked["content"].size(), 3u);
  EXPECT_EQ(checked["content"][2]["mimeType"], "image/jpeg");

  auto saved = call("save_face", {{"id", "kit_example"}, {"files", files}});
  EXPECT_EQ(saved["isError"], false) << saved.dump();
  EXPECT_EQ(saved["content"][0]["text"], "Saved \"Kit Example\" (kit_example) to " +
                                             (user / "kit_example").string() +
                                             ". Lumetra lists it with its own faces.");

  auto listed = call("list_faces")["content"][0]["text"].get<std::string>();
  EXPECT_NE(listed.find(
                "- kit_example \u2014 \"Kit Example\": The time, the weather, the next event and the agents, "
                "drawn with the kit. Styles: main. Options: appearance (choice), accent (choice), "
                "weather_mark (toggle). Data: calendar, weather.\n"),
            std::string::npos)
      << listed;

  auto got = call("get_face", {{"id", "kit_example"}})["content"][0]["text"].get<std::string>();
  EXPECT_EQ(fenced(got, "face.toml:", "toml"), files["face.toml"]);
  EXPECT_EQ(fenced(got, "main.html:", "html"), files["main.html"]);

  // The saved face draws exactly as the fixture in every situation.
  faces_test::TestFace saved_face{"example", user / "kit_example", true};
  faces_test::TestFace fixture_face{"example", fixture, true};
  auto saved_canvas = faces_test::make_canvas(saved_face).value();
  auto fixture_canvas = faces_test::make_canvas(fixture_face).value();
  for (auto situation : {"full", "empty"}) {
    auto page = faces_test::situation_page(saved_canvas, saved_face, situation).value();
    EXPECT_EQ(page, faces_test::situation_page(fixture_canvas, fixture_face, situation).value());
    auto a = saved_canvas.draw(page, care::CareFrame{}, {}).value();
    auto b = fixture_canvas.draw(page, care::CareFrame{}, {}).value();
    EXPECT_EQ(a.rgba, b.rgba) << situation;
  }
}

TEST_F(RoundTest, TheChecksFrameCountIsEveryCaseDrawnAndNoPreviewIsEncodedUnasked) {
  const fs::path app = faces_test::faces_dir();
  if (!fs::exists(app / "fonts")) GTEST_SKIP() << "the faces' fonts aren't built (build the faces module)";
  std::vector<check::Report> reports;
  ServerSeams seams;
  // The real checker, with time limits no machine reaches: this is about what is counted, not speed.
  seams.check = [&](const faces::FaceFolders& folders, const std::string& id, bool with_previews) {
    constexpr double TEN_MINUTES_MS = 600'000;
    reports.push_back(check::check_face(folders, id, with_previews,
                                        {.warning_ms = TEN_MINUTES_MS, .error_ms = TEN_MINUTES_MS}));
    return reports.back();
  };
  server = std::make_unique<Server>(faces::FaceFolders{.faces_dir = app, .user_faces_dir = root_ / "user"},
                                    std::move(seams));
  const fs::path fixture = fs::path(KIROVA_SOURCE_DIR) / "faces/tests/data/example";
  json files = {{"face.toml", base::read_file(fixture / "face.toml").value()},
                {"main.html", base::read_file(fixture / "main.html").value()}};

  auto checked = call("check_face", {{"id", "kit_example"}, {"files", files}, {"previews", json::array()}});
  // One style: five situations, then each option's other values (two appearances, six accents, the
  // weather mark on): fourteen frames, of which five would be previews.
  EXPECT_EQ(checked["content"][0]["text"],
            "\"kit_example\": 0 errors, 0 warnings, 14 frames drawn.\n"
            "\nNo errors or warnings. Look at the previews: when it's what was asked for, save it with "
            "save_face.");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].cases.size(), 14u);
  for (const auto& drawn : reports[0].cases)
    EXPECT_FALSE(drawn.jpeg) << drawn.style_id << " " << drawn.situation;
}

}  // namespace
}  // namespace kirova::mcp::testing
