// The shared looks at a face: the id argument, safe paths, text files, the listing order and the
// report lines.
#include "mcp/face_files.h"

#include <gtest/gtest.h>

#include "faces/tests/face_files.h"

namespace kirova::mcp {
namespace {

namespace fs = std::filesystem;
using faces::testing::write_file;
using nlohmann::json;

TEST(FaceIdArg, TakesAValidStringId) {
  EXPECT_EQ(face_id_arg({{"id", "matrix_calendar"}}).value(), "matrix_calendar");
  const std::string required = "id is required: the face's id, e.g. \"matrix_calendar\"";
  for (const json& arguments : {json::object(), json{{"id", 5}}, json{{"id", nullptr}}, json{{"ids", "a"}}})
    EXPECT_EQ(face_id_arg(arguments).error().to_string(), required) << arguments.dump();
  EXPECT_EQ(face_id_arg({{"id", "Matrix"}}).error().to_string(),
            "face id \"Matrix\" must be lowercase letters, digits and _, starting with a letter");
}

TEST(SafePath, RefusesEveryWayOutOfTheFace) {
  for (std::string_view path : {"main.html", "assets/rain.svg", "a/b/c.html", "caf\u00e9.html", "a b.html"})
    EXPECT_TRUE(is_safe_path(path)) << path;
  for (std::string_view path : {"", "/main.html", "main.html/", "a//b.html", ".hidden", "assets/.x.svg", "..",
                                "../main.html", "a\\b.html", "a\tb.html", "a\x7f.html", "a\u0085.html"})
    EXPECT_FALSE(is_safe_path(path)) << path;
  EXPECT_FALSE(is_safe_path(std::string_view("a\0b", 3)));
}

class FaceFolderTest : public faces::testing::FaceFilesTest {};

TEST_F(FaceFolderTest, SendsOnlyTheThreeTextKindsAsText) {
  struct Case {
    std::string path;
    std::string bytes;
    bool text;
  };
  const std::vector<Case> cases = {
      {"face.toml", "name = \"x\"\n", true}, {"main.html", "<p>", true},
      {"sub/page.html", "", true},           {"assets/icons/rain.svg", "<svg/>", true},
      {"assets/photo.png", "png", false},    {"rain.svg", "<svg/>", false},
      {"notes.txt", "hello", false},         {"Face.toml", "x", false},
      {"sub/face.toml", "x", false},         {"page.htm", "x", false},
      {"bad.html", "\xff\xfe", false},       {".hidden.html", "x", false},
  };
  for (const auto& c : cases) {
    write_file(root_ / c.path, c.bytes);
    auto text = read_text_file(c.path, root_ / c.path);
    EXPECT_EQ(text.has_value(), c.text) << c.path;
    if (text) {
      EXPECT_EQ(*text, c.bytes);
    }
  }
}

TEST_F(FaceFolderTest, ReadsNoFileThroughALink) {
  auto outside = root_ / "outside";
  write_file(outside / "secret.html", "secret");
  auto face = root_ / "face";
  write_file(face / "main.html", "mine");
  fs::create_symlink(outside / "secret.html", face / "linked.html");
  fs::create_directory_symlink(outside, face / "sub");
  EXPECT_EQ(read_text_file("main.html", face / "main.html").value(), "mine");
  EXPECT_FALSE(read_text_file("linked.html", face / "linked.html"));
  EXPECT_FALSE(read_text_file("sub/secret.html", face / "sub" / "secret.html"));
}

TEST_F(FaceFolderTest, ListsTheManifestFirstThenByPath) {
  write_file(root_ / "assets" / "rain.svg", "<svg/>");
  write_file(root_ / "main.html", "\xff");  // not UTF-8: still listed
  write_file(root_ / "face.toml", "");
  write_file(root_ / "Zed.html", "");
  fs::create_symlink("main.html", root_ / "link.html");  // links are skipped
  std::vector<std::string> listed;
  auto entries = face_files(root_).value();
  for (const auto& entry : entries) {
    listed.push_back(entry.relative);
    EXPECT_EQ(entry.full, root_ / entry.relative);
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"face.toml", "Zed.html", "assets/rain.svg", "main.html"}));
  EXPECT_FALSE(face_files(root_ / "missing"));
}

check::Finding finding(check::Level level, std::string_view rule, std::string message, std::string at) {
  return {.rule = rule, .level = level, .message = std::move(message), .at = std::move(at)};
}

TEST(ReportText, CountsWithTheirPluralsAndListsEachFinding) {
  using check::Level;
  check::Report report{
      .face_id = "rain",
      .findings = {finding(Level::Error, "manifest", "face.toml has no name", "main.html"),
                   finding(Level::Warning, "small-text", "text under 18 px", ""),
                   finding(Level::Warning, "bright", "too bright at night", "main.html")},
      // A case drawn without a preview is a frame all the same.
      .cases = {{.style_id = "main", .option = {}, .jpeg = {}, .situation = "full", .ms = 10}},
  };
  EXPECT_EQ(report_text(report),
            "\"rain\": 1 error, 2 warnings, 1 frame drawn.\n"
            "error manifest: face.toml has no name [main.html]\n"
            "warning small-text: text under 18 px\n"
            "warning bright: too bright at night [main.html]\n");
  report.findings.clear();
  report.cases.resize(12);
  EXPECT_EQ(report_text(report), "\"rain\": 0 errors, 0 warnings, 12 frames drawn.\n");
}

TEST(FreeFaceId, NeedsTheIdRuleAndNoExclusion) {
  std::set<std::string, std::less<>> app = {"home", "agents"};
  EXPECT_TRUE(is_free_face_id(app, "fonts"));
  EXPECT_FALSE(is_free_face_id(app, "home"));
  EXPECT_FALSE(is_free_face_id(app, "Fonts"));
  EXPECT_FALSE(is_free_face_id(app, ".git"));
  EXPECT_FALSE(is_free_face_id(app, "1a"));
}

}  // namespace
}  // namespace kirova::mcp
