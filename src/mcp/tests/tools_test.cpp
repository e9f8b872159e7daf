// The tools through tools/call: the exact texts of list_faces and get_face, and the flows of
// check_face and save_face (staging, the swap, the set-aside path and its roll-back) with a fake checker.
#include <gtest/gtest.h>

#include "base/file.h"
#include "mcp/face_files.h"
#include "mcp/outcome.h"
#include "mcp/serve_lines.h"
#include "mcp/tests/server_fixture.h"

namespace kirova::mcp::testing {
namespace {

using faces::testing::minimal_manifest;
using faces::testing::write_file;

constexpr std::string_view rain_manifest =
    "name = \"Rain\"\n"
    "description = \"Rain all day.\"\n"
    "data = [\"weather\", \"calendar\"]\n"
    "[[styles]]\nid = \"main\"\nname = \"Main\"\n"
    "[[styles]]\nid = \"night\"\nname = \"Night\"\n"
    "[[options]]\nid = \"accent\"\nlabel = \"Accent\"\nkind = \"colour\"\ndefault = \"#00ff00\"\n"
    "[[options]]\nid = \"units\"\nlabel = \"Units\"\nkind = \"choice\"\n"
    "choices = [{ id = \"c\", label = \"C\" }, { id = \"f\", label = \"F\" }]\n";

check::Finding warning(std::string_view rule, std::string message) {
  return {.rule = rule, .level = check::Level::Warning, .message = std::move(message), .at = ""};
}
check::Finding error(std::string_view rule, std::string message) {
  return {.rule = rule, .level = check::Level::Error, .message = std::move(message), .at = "main.html"};
}

// A case the checker drew, with or without its preview.
check::CaseRecord drawn(std::string style, std::string_view situation,
                        std::optional<std::vector<std::uint8_t>> jpeg = std::nullopt,
                        std::optional<std::pair<std::string, std::string>> option = std::nullopt) {
  return {.style_id = std::move(style),
          .option = std::move(option),
          .jpeg = std::move(jpeg),
          .situation = situation,
          .ms = 40};
}

// Folders inside the user's faces folder whose names start with ".lumetra-".
std::vector<std::string> staging_left(const fs::path& user) {
  std::vector<std::string> left;
  if (!fs::exists(user)) return left;
  for (const auto& entry : fs::directory_iterator(user))
    if (entry.path().filename().string().starts_with(".lumetra-")) left.push_back(entry.path().filename());
  return left;
}

class ToolsTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    make_face(app(), "home");
  }
  std::string apps_line() const {
    return "\nLumetra's own faces: home. A face of yours can't use those ids, nor fonts, kit.";
  }
  json files(std::string manifest = std::string(minimal_manifest)) {
    return {{"face.toml", manifest}, {"main.html", "<p>new</p>\n"}};
  }
};

TEST_F(ToolsTest, ListFacesWithNoneOfTheUsers) {
  auto result = call("list_faces");
  EXPECT_EQ(result["isError"], false);
  EXPECT_EQ(text_of(result), "Your faces, in " + user().string() + ":\n(none yet)\n" + apps_line());
}

TEST_F(ToolsTest, ListFacesNamesEachFaceAndWhyOthersDontLoad) {
  make_face(user(), "clock");
  make_face(user(), "rain", rain_manifest, {"main.html", "night.html"});
  make_face(user(), "broken", "name = ");
  make_face(user(), "home");                                 // named like the app's own
  faces::testing::write_file(user() / "scratch" / "a.txt");  // no face.toml: not mentioned
  fs::create_directories(app() / "Extra");
  fs::create_directories(app() / ".git");
  write_file(app() / "zz_notes");  // entries of any kind that look like ids count

  auto text = text_of(call("list_faces"));
  const std::string head =
      "Your faces, in " + user().string() + ":\n" +
      "- clock \u2014 \"Clock\":  Styles: main.\n"
      "- rain \u2014 \"Rain\": Rain all day. Styles: main, night. Options: accent (colour), "
      "units (choice). Data: weather, calendar.\n"
      "- broken \u2014 doesn't load: ";
  EXPECT_TRUE(text.starts_with(head)) << text;
  EXPECT_NE(
      text.find("\n- home \u2014 doesn't load: the app has its own \"home\", so a face of yours can't be "
                "called that; rename its folder\n"),
      std::string::npos)
      << text;
  EXPECT_EQ(text.find("scratch"), std::string::npos);
  EXPECT_TRUE(text.ends_with(
      "\n\nLumetra's own faces: home. A face of yours can't use those ids, nor fonts, kit, zz_notes."))
      << text;
}

TEST_F(ToolsTest, ANameThatIsntUtf8QuotedInTheListingStillGoesOut) {
  auto folder = make_face(user(), "rain");
  fs::create_symlink(root_ / "elsewhere.html", folder / "\xFF.html");
  auto answer = server->handle_text(json{{"jsonrpc", "2.0"},
                                         {"id", 1},
                                         {"method", "tools/call"},
                                         {"params", {{"name", "list_faces"}, {"arguments", json::object()}}}}
                                        .dump());
  ASSERT_TRUE(answer);
  const std::string sent = compact_json(*answer);
  EXPECT_NE(sent.find("- rain \u2014 doesn't load: face \\\"rain\\\": \xEF\xBF\xBD.html is a link;"),
            std::string::npos)
      << sent;
}

TEST_F(ToolsTest, GetFaceSendsItsTextFilesFencedAndNamesTheRest) {
  auto folder = make_face(user(), "rain", rain_manifest, {});
  write_file(folder / "main.html", "<p>x</p>");
  write_file(folder / "night.html", "<p>night</p>\n");
  write_file(folder / "assets" / "icons" / "rain.svg", "<svg/>\n");
  write_file(folder / "assets" / "photo.png", "\x89PNG");
  write_file(folder / "sub" / "empty.html", "");
  auto result = call("get_face", {{"id", "rain"}});
  EXPECT_EQ(result["isError"], false);
  EXPECT_EQ(text_of(result),
            "Your face \"rain\", in " + folder.string() + ":\n" + "\nface.toml:\n\n```toml\n" +
                std::string(rain_manifest) + "```\n" +
                "\nassets/icons/rain.svg:\n\n```svg\n<svg/>\n```\n"
                "\nmain.html:\n\n```html\n<p>x</p>\n```\n"
                "\nnight.html:\n\n```html\n<p>night</p>\n```\n"
                "\nsub/empty.html:\n\n```html\n\n```\n"
                "\nIt also has assets/photo.png, which can't be sent as text; save_face with "
                "replace: true keeps them.\n");
}

TEST_F(ToolsTest, GetFaceErrors) {
  auto elsewhere = make_face(root_, "elsewhere");
  fs::create_directory_symlink(elsewhere, user() / "linked");
  struct Case {
    json arguments;
    std::string text;
  };
  const std::vector<Case> cases = {
      {json::object(), "id is required: the face's id, e.g. \"matrix_calendar\""},
      {{{"id", 7}}, "id is required: the face's id, e.g. \"matrix_calendar\""},
      {{{"id", "Rain"}}, "face id \"Rain\" must be lowercase letters, digits and _, starting with a letter"},
      {{{"id", "nope"}}, "The user has no face \"nope\" (list_faces shows theirs)."},
      {{{"id", "linked"}},
       "face \"linked\": its folder is a link; a face of yours is a plain folder (move the face itself in). "
       "Its "
       "files can't be read through the tools; save_face with replace: true replaces it with what you send."},
  };
  for (const auto& c : cases) {
    auto result = call("get_face", c.arguments);
    EXPECT_EQ(result["isError"], true) << c.arguments.dump();
    EXPECT_EQ(text_of(result), c.text) << c.arguments.dump();
  }
}

TEST_F(ToolsTest, StoredDocumentsComeBackAsStored) {
  EXPECT_EQ(text_of(call("get_context_schema")),
            base::read_file(fs::path(KIROVA_SOURCE_DIR) / "src/context.schema.json").value());
  EXPECT_EQ(text_of(call("get_sample_context")),
            base::read_file(fs::path(KIROVA_SOURCE_DIR) / "src/context.sample.json").value());
}

TEST_F(ToolsTest, TheSampleContextOfEachSituation) {
  const auto twelve =
      nlohmann::json::parse(text_of(call("get_sample_context", {{"situation", "twelve_hour"}})));
  EXPECT_EQ(twelve["clock_period"], "AM");
  EXPECT_EQ(twelve["data"]["calendar"]["today"][3]["start_label"], "4:00\u202fPM");
  EXPECT_EQ(nlohmann::json::parse(text_of(call("get_sample_context", {{"situation", "busy"}})))["date"],
            "Mittwoch, 14. Oktober");
  auto unknown = call("get_sample_context", {{"situation", "german"}});
  EXPECT_EQ(unknown["isError"], true);
  EXPECT_EQ(text_of(unknown),
            "no situation \"german\" (there are full, twelve_hour, busy, empty, not_set_up, or all)");
}

TEST_F(ToolsTest, CheckFaceStagesTheFilesAndAdvises) {
  // Seven cases drawn, none of them with a preview: the count is of frames, not of previews.
  report.cases = {drawn("main", "full"),       drawn("main", "twelve_hour"),
                  drawn("main", "busy"),       drawn("main", "empty"),
                  drawn("main", "not_set_up"), drawn("main", "full", {}, {{"units", "f"}}),
                  drawn("night", "full")};
  struct Case {
    std::vector<check::Finding> findings;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{},
       "\"new_face\": 0 errors, 0 warnings, 7 frames drawn.\n"
       "\nNo errors or warnings. Look at the previews: when it's what was asked for, save it with "
       "save_face."},
      {{warning("small-text", "text under 18 px")},
       "\"new_face\": 0 errors, 1 warning, 7 frames drawn.\n"
       "warning small-text: text under 18 px\n"
       "\nNo errors. Fix the warnings where you can without spoiling the design, look at the previews, then "
       "save it with save_face."},
      {{error("glyph", "no such glyph"), warning("small-text", "text under 18 px")},
       "\"new_face\": 1 error, 1 warning, 7 frames drawn.\n"
       "error glyph: no such glyph [main.html]\n"
       "warning small-text: text under 18 px\n"
       "\nFix every error and check again; it can't be saved until there are none."},
  };
  for (const auto& c : cases) {
    report.findings = c.findings;
    checked.clear();
    auto result = call("check_face", {{"id", "new_face"}, {"files", files()}, {"previews", json::array()}});
    EXPECT_EQ(result["isError"], false);
    ASSERT_EQ(result["content"].size(), 1u);
    EXPECT_EQ(text_of(result), c.text);
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_EQ(checked[0].faces_dir, app().string());
    EXPECT_TRUE(fs::path(checked[0].user_dir).filename().string().starts_with(".lumetra-checking-"));
    EXPECT_EQ(fs::path(checked[0].user_dir).parent_path(), user());
    EXPECT_FALSE(checked[0].with_previews);  // none asked for, so none encoded
    EXPECT_TRUE(staged_manifest_seen);
    EXPECT_EQ(staging_left(user()), std::vector<std::string>{});
  }
}

TEST_F(ToolsTest, CheckFaceReturnsThePreviewsAskedForOnce) {
  auto jpeg = [](std::uint8_t b) { return std::vector<std::uint8_t>{0xff, 0xd8, b}; };
  report.cases = {drawn("main", "full", jpeg(1)),
                  drawn("main", "busy", jpeg(2)),
                  drawn("main", "busy", {}, {{"units", "f"}}),
                  drawn("night", "full", jpeg(3)),
                  drawn("night", "busy", jpeg(4)),
                  drawn("main", "empty")};
  auto result =
      call("check_face", {{"id", "new_face"}, {"files", files()}, {"previews", {"busy", "busy", "empty"}}});
  ASSERT_EQ(checked.size(), 1u);
  EXPECT_TRUE(checked[0].with_previews);
  auto content = result["content"];
  ASSERT_EQ(content.size(), 5u) << content.dump();
  EXPECT_TRUE(
      content[0]["text"].get<std::string>().starts_with("\"new_face\": 0 errors, 0 warnings, 6 frames"));
  EXPECT_EQ(
      content[1],
      text_item("Preview, main \u00b7 busy: more than fits: many sessions and events, long names, dates as a "
                "German desktop writes them"));
  EXPECT_EQ(content[2].dump(), R"({"data":"/9gC","mimeType":"image/jpeg","type":"image"})");
  EXPECT_EQ(
      content[3]["text"],
      "Preview, night \u00b7 busy: more than fits: many sessions and events, long names, dates as a German "
      "desktop writes them");
  EXPECT_EQ(content[4]["data"], base64(jpeg(4)));
  // The default: full and empty.
  auto defaults = call("check_face", {{"id", "new_face"}, {"files", files()}})["content"];
  ASSERT_EQ(defaults.size(), 5u);
  EXPECT_EQ(defaults[1]["text"],
            "Preview, main \u00b7 full: everything on (sessions, events, reminders, weather), by day");
  EXPECT_TRUE(checked.at(1).with_previews);
}

TEST_F(ToolsTest, CheckFaceOverAFaceTheUserHasNotesTheReplace) {
  auto old_face = make_face(user(), "rain", minimal_manifest, {"main.html", "extra.html"});
  write_file(old_face / "assets" / "photo.jpg", "jpeg");
  auto text = text_of(call("check_face", {{"id", "rain"}, {"files", files()}, {"previews", json::array()}}));
  EXPECT_TRUE(
      text.ends_with("\nThe user already has a face \"rain\": saving this replaces it (replace: true), so "
                     "ask them first or pick "
                     "another id.\nKept from the face it replaces (they can't be sent as text): "
                     "assets/photo.jpg.\nNot in the new "
                     "version, so they go: extra.html."))
      << text;
  EXPECT_TRUE(fs::exists(old_face / "extra.html"));  // a check changes nothing
}

TEST_F(ToolsTest, CheckFaceWithoutFilesChecksTheSavedFaceInPlace) {
  make_face(user(), "rain");
  auto text = text_of(call("check_face", {{"id", "rain"}}));
  ASSERT_EQ(checked.size(), 1u);
  EXPECT_EQ(checked[0].user_dir, user().string());
  EXPECT_EQ(text.find("already has"), std::string::npos);
  auto missing = call("check_face", {{"id", "nope"}});
  EXPECT_EQ(missing["isError"], true);
  EXPECT_EQ(text_of(missing), "The user has no face \"nope\" (list_faces shows theirs).");
}

TEST_F(ToolsTest, CheckFaceStagesInTheSystemFolderWhenTheUserHasNone) {
  fs::remove_all(user());
  call("check_face", {{"id", "new_face"}, {"files", files()}, {"previews", json::array()}});
  ASSERT_EQ(checked.size(), 1u);
  auto staged = fs::path(checked[0].user_dir);
  EXPECT_TRUE(staged.filename().string().starts_with("lumetra-mcp-"));
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_FALSE(fs::exists(user()));
}

TEST_F(ToolsTest, SaveFaceOfANewIdMakesTheFolder) {
  fs::remove_all(user());
  report.findings = {warning("small-text", "text under 18 px"), warning("bright", "too bright")};
  auto result = call("save_face", {{"id", "clock"}, {"files", files()}});
  EXPECT_EQ(result["isError"], false);
  EXPECT_EQ(text_of(result),
            "Saved \"Clock\" (clock) to " + (user() / "clock").string() +
                ". Lumetra lists it with its own faces.\nWarnings left (2):\nwarning small-text: "
                "text under 18 px\nwarning bright: too bright");
  EXPECT_EQ(base::read_file(user() / "clock" / "main.html").value(), "<p>new</p>\n");
  EXPECT_EQ(staging_left(user()), std::vector<std::string>{});
  ASSERT_EQ(checked.size(), 1u);
  EXPECT_FALSE(checked[0].with_previews);  // saving shows no previews, so it encodes none
}

TEST_F(ToolsTest, SaveFaceNamesAFaceThatDoesntLoadByItsId) {
  auto text = text_of(call("save_face", {{"id", "odd"}, {"files", files("name = ")}}));
  EXPECT_TRUE(text.starts_with("Saved \"odd\" (odd) to ")) << text;
}

TEST_F(ToolsTest, SaveFaceRefusals) {
  auto old_face = make_face(user(), "rain");
  struct Case {
    json arguments;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{{"id", "rain"}}, "save_face needs the face's files"},
      {{{"id", "rain"}, {"files", files()}, {"replace", "yes"}}, "replace should be true or false"},
      {{{"id", "home"}, {"files", files()}},
       "the app has its own \"home\", so a face of yours can't be called that; rename its folder"},
      {{{"id", "fonts"}, {"files", files()}},
       "the app has its own \"fonts\", so a face of yours can't be called that; rename its folder"},
      {{{"id", "rain"}, {"files", files()}},
       "The user already has a face \"rain\" in " + user().string() +
           ". To replace it, ask them, then save with replace: true; or pick another id."},
      {{{"id", "rain"}, {"files", files()}, {"replace", nullptr}},
       "The user already has a face \"rain\" in " + user().string() +
           ". To replace it, ask them, then save with replace: true; or pick another id."},
  };
  for (const auto& c : cases) {
    auto result = call("save_face", c.arguments);
    EXPECT_EQ(result["isError"], true) << c.arguments.dump();
    EXPECT_EQ(text_of(result), c.text) << c.arguments.dump();
  }
  EXPECT_EQ(base::read_file(old_face / "main.html").value(), "");
  EXPECT_TRUE(checked.empty());
}

TEST_F(ToolsTest, SaveFaceWithErrorsLeavesTheOldFace) {
  auto old_face = make_face(user(), "rain");
  report.findings = {error("glyph", "no such glyph")};
  report.cases = {drawn("main", "full"), drawn("main", "busy")};
  auto result = call("save_face", {{"id", "rain"}, {"files", files()}, {"replace", true}});
  EXPECT_EQ(result["isError"], true);
  EXPECT_EQ(text_of(result),
            "Not saved: the check found errors.\n"
            "\"rain\": 1 error, 0 warnings, 2 frames drawn.\n"
            "error glyph: no such glyph [main.html]\n"
            "\nFix them, check_face again, then save.");
  EXPECT_EQ(base::read_file(old_face / "main.html").value(), "");
  EXPECT_EQ(staging_left(user()), std::vector<std::string>{});
}

class ReplaceTest : public ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    old_face = make_face(user(), "rain", minimal_manifest, {"main.html", "extra.html"});
    write_file(old_face / "assets" / "photo.jpg", "jpeg");
    write_file(old_face / "fonts" / "Mine.woff2", "font");
  }
  void expect_replaced(const json& result) {
    EXPECT_EQ(result["isError"], false) << result.dump();
    EXPECT_EQ(
        text_of(result),
        "Saved \"Clock\" (rain) to " + old_face.string() +
            ". Lumetra lists it with its own faces.\nKept from the face it replaces (they can't be sent as "
            "text): assets/photo.jpg, fonts/Mine.woff2.\nNot in the new version, so they go: extra.html.");
    EXPECT_EQ(base::read_file(old_face / "main.html").value(), "<p>new</p>\n");
    EXPECT_EQ(base::read_file(old_face / "assets" / "photo.jpg").value(), "jpeg");
    EXPECT_EQ(base::read_file(old_face / "fonts" / "Mine.woff2").value(), "font");
    EXPECT_FALSE(fs::exists(old_face / "extra.html"));
    EXPECT_EQ(staging_left(user()), std::vector<std::string>{});
  }
  fs::path old_face;
};

TEST_F(ReplaceTest, SwapsInTheNewVersionKeepingAssets) {
  expect_replaced(call("save_face", {{"id", "rain"}, {"files", files()}, {"replace", true}}));
}

TEST_F(ReplaceTest, SetsTheOldFaceAsideWhenTheSwapIsRefused) {
  refuse_swap = true;
  expect_replaced(call("save_face", {{"id", "rain"}, {"files", files()}, {"replace", true}}));
}

TEST_F(ReplaceTest, PutsTheOldFaceBackWhenTheNewOneCantMoveIn) {
  // The swap is refused and the staged face vanishes, so moving it in fails after the old is set aside.
  ServerSeams seams;
  seams.check = [](const faces::FaceFolders&, const std::string& id, bool) {
    return check::Report{.face_id = id, .findings = {}, .cases = {}};
  };
  seams.swap = [](const fs::path& staged, const fs::path&) -> base::Result<void> {
    fs::remove_all(staged);
    return base::fail("Invalid argument");
  };
  Server sabotaged(folders_, std::move(seams));
  auto answer = sabotaged.handle_text(
      json{{"id", 1},
           {"method", "tools/call"},
           {"params",
            {{"name", "save_face"}, {"arguments", {{"id", "rain"}, {"files", files()}, {"replace", true}}}}}}
          .dump());
  auto result = (*answer)["result"];
  EXPECT_EQ(result["isError"], true);
  EXPECT_EQ(text_of(result), "saving " + old_face.string() + ": No such file or directory");
  EXPECT_TRUE(fs::exists(old_face / "extra.html"));
  EXPECT_TRUE(fs::exists(old_face / "assets" / "photo.jpg"));
  EXPECT_EQ(staging_left(user()), std::vector<std::string>{});
}

TEST_F(ReplaceTest, AFaceItCantReadSafelyIsNotReplacedAndTheCheckSaysSo) {
  // Its photos would go with the swapped-out folder, and nothing of it could be kept.
  write_file(root_ / "outside.jpg", "x");
  fs::create_symlink(root_ / "outside.jpg", old_face / "assets" / "linked.jpg");
  const std::string why =
      "the user's face \"rain\" can't be read safely (assets/linked.jpg is a link; a face of yours holds "
      "plain "
      "files only (copy what it links to into the face's folder)), so replacing it would lose its images and "
      "fonts. Ask them to fix or move it, or pick another id.";

  auto checked_text =
      text_of(call("check_face", {{"id", "rain"}, {"files", files()}, {"previews", json::array()}}));
  EXPECT_EQ(checked_text,
            "\"rain\": 0 errors, 0 warnings, 0 frames drawn.\n"
            "\nNo errors or warnings. Look at the previews: when it's what was asked for, save it with "
            "save_face.\nSaving it will be refused: " +
                why);

  auto result = call("save_face", {{"id", "rain"}, {"files", files()}, {"replace", true}});
  EXPECT_EQ(result["isError"], true);
  EXPECT_EQ(text_of(result), "Not saved: " + why);
  EXPECT_TRUE(fs::exists(old_face / "extra.html"));
  EXPECT_EQ(staging_left(user()), std::vector<std::string>{});
}

TEST_F(ToolsTest, StartingTheServerRemovesStaleStagingFolders) {
  auto stale = user() / ".lumetra-saving-abcdef";
  auto fresh = user() / ".lumetra-checking-ghijkl";
  write_file(stale / "rain" / "face.toml");
  write_file(fresh / "rain" / "face.toml");
  auto day_and_more = fs::file_time_type::clock::now() - std::chrono::hours(25);
  fs::last_write_time(stale, day_and_more);
  ASSERT_TRUE(Server::open(app().string(), user().string()));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(fresh));
  auto refused = Server::open((root_ / "nowhere").string(), user().string());
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().to_string().find("isn't Lumetra's faces folder"), std::string::npos);
}

}  // namespace
}  // namespace kirova::mcp::testing
