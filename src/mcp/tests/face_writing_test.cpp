// The `files`, `previews` and `replace` arguments with their limits, writing a face, keeping a
// replaced face's other files, and the one-step swap.
#include "mcp/face_writing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "faces/tests/face_files.h"

namespace kirova::mcp {
namespace {

namespace fs = std::filesystem;
using faces::testing::write_file;
using nlohmann::json;

std::string error_of(const json& files) {
  auto checked = check_files(files);
  return checked ? "(accepted)" : checked.error().to_string();
}

TEST(CheckFiles, RefusesWhatAFaceCantBeSentAs) {
  const std::string not_object =
      "files should be an object of path \u2192 text, e.g. {\"face.toml\": \"\u2026\", \"main.html\": "
      "\"\u2026\"}";
  const std::string kinds =
      ": a face is sent as face.toml, templates (.html) and SVG images under assets/, all text; draw "
      "anything else "
      "with CSS or inline SVG";
  struct Case {
    json files;
    std::string error;
  };
  const std::vector<Case> cases = {
      {json::array(), not_object},
      {"face.toml", not_object},
      {json::object(), "files needs face.toml"},
      {{{"main.html", ""}}, "files needs face.toml"},
      {{{"face.toml", ""}, {"../x.html", ""}},
       "\"../x.html\" isn't a path inside the face's folder, like \"main.html\" or \"assets/rain.svg\""},
      {{{"face.toml", ""}, {"assets/photo.png", ""}}, "\"assets/photo.png\"" + kinds},
      {{{"face.toml", ""}, {"notes.txt", ""}}, "\"notes.txt\"" + kinds},
      {{{"face.toml", ""}, {"rain.svg", ""}}, "\"rain.svg\"" + kinds},
      {{{"face.toml", ""}, {"main.html", 5}}, "\"main.html\" should be the file's text"},
      {{{"face.toml", ""}, {"a/b/c/d/e/f/g/h/i.html", ""}}, "(accepted)"},
      {{{"face.toml", ""}, {"a/b/c/d/e/f/g/h/i/j.html", ""}},
       "\"a/b/c/d/e/f/g/h/i/j.html\" is more than 8 folders deep"},
      {{{"face.toml", ""}, {"sub/page.html", ""}, {"assets/icons/rain.svg", ""}}, "(accepted)"},
      // The first failing member in path order is the one reported.
      {{{"face.toml", ""}, {"b.txt", ""}, {"a.html", 1}}, "\"a.html\" should be the file's text"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.files), c.error) << c.files.dump();
}

TEST(CheckFiles, LimitsTheCountAndTheBytes) {
  json files = {{"face.toml", ""}};
  for (int i = 0; i < 255; ++i) files[fmt::format("p{}.html", i)] = "";
  EXPECT_EQ(check_files(files).value().size(), 256u);
  files["one_more.html"] = "";
  EXPECT_EQ(error_of(files), "a face holds at most 256 files");

  json big = {{"face.toml", std::string(1, 'x')}, {"main.html", std::string(max_files_bytes - 1, 'y')}};
  EXPECT_EQ(error_of(big), "(accepted)");
  big["face.toml"] = "xx";
  EXPECT_EQ(error_of(big), "a face's files are at most 32 MB together");
}

TEST(PreviewsArg, ReadsSituationNames) {
  using Names = std::vector<std::string_view>;
  const Names all = {"full", "twelve_hour", "busy", "empty", "not_set_up"};
  EXPECT_EQ(previews_arg(json::object()).value(), (Names{"full", "empty"}));
  EXPECT_EQ(previews_arg({{"previews", nullptr}}).value(), (Names{"full", "empty"}));
  EXPECT_EQ(previews_arg({{"previews", json::array()}}).value(), Names{});
  EXPECT_EQ(previews_arg({{"previews", {"busy", "busy"}}}).value(), (Names{"busy", "busy"}));
  EXPECT_EQ(previews_arg({{"previews", json::array({"all", 5})}}).value(), all);
  EXPECT_EQ(previews_arg({{"previews", "full"}}).error().to_string(),
            "previews should be a list of situations");
  EXPECT_EQ(previews_arg({{"previews", json::array({"full", 5})}}).error().to_string(),
            "previews should be a list of situations");
  EXPECT_EQ(previews_arg({{"previews", {"full", "night"}}}).error().to_string(),
            "no situation \"night\" (there are full, twelve_hour, busy, empty, not_set_up, or all)");
}

TEST(BoolArg, NullIsFalse) {
  EXPECT_FALSE(bool_arg(nullptr, "m").value());
  EXPECT_TRUE(bool_arg(true, "m").value());
  EXPECT_EQ(bool_arg("true", "replace should be true or false").error().to_string(),
            "replace should be true or false");
  EXPECT_FALSE(bool_arg(1, "m"));
}

class WritingTest : public faces::testing::FaceFilesTest {};

TEST_F(WritingTest, WritesEveryFileIntoANewFolder) {
  FaceFiles files = {{"face.toml", "name = \"x\"\n"}, {"assets/icons/rain.svg", "<svg/>"}, {"main.html", ""}};
  ASSERT_TRUE(write_files(root_ / "face", files));
  for (const auto& [path, text] : files) EXPECT_EQ(base::read_file(root_ / "face" / path).value(), text);
  auto again = write_files(root_ / "face", files);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().to_string(), (root_ / "face").string() + ": File exists");
  EXPECT_FALSE(write_files(root_ / "missing" / "face", files));
}

TEST_F(WritingTest, KeepsWhatCantTravelAsTextAndNamesTheTextThatGoes) {
  auto old_face = root_ / "old";
  write_file(old_face / "face.toml", "old");
  write_file(old_face / "main.html", "old");
  write_file(old_face / "extra.html", "old extra");
  write_file(old_face / "assets" / "photo.jpg", "jpeg bytes");
  write_file(old_face / "fonts" / "Display.woff2", "font bytes");
  write_file(old_face / "bad.html", "\xff");  // a template that isn't UTF-8 can't travel: kept
  FaceFiles files = {{"face.toml", "new"}, {"main.html", "new"}};
  auto new_face = root_ / "new";
  ASSERT_TRUE(write_files(new_face, files));
  auto report = keep_assets(old_face, new_face, files).value();
  EXPECT_EQ(report.kept, (std::vector<std::string>{"assets/photo.jpg", "bad.html", "fonts/Display.woff2"}));
  EXPECT_EQ(report.dropped, (std::vector<std::string>{"extra.html"}));
  EXPECT_FALSE(report.unreadable);
  EXPECT_EQ(base::read_file(new_face / "assets" / "photo.jpg").value(), "jpeg bytes");
  EXPECT_EQ(base::read_file(new_face / "fonts" / "Display.woff2").value(), "font bytes");
  EXPECT_EQ(base::read_file(new_face / "main.html").value(), "new");
  EXPECT_FALSE(fs::exists(new_face / "extra.html"));
  EXPECT_EQ(replaced_report(report),
            "\nKept from the face it replaces (they can't be sent as text): assets/photo.jpg, bad.html, "
            "fonts/Display.woff2."
            "\nNot in the new version, so they go: extra.html.");
}

TEST_F(WritingTest, KeepsNothingOfAFaceHoldingALink) {
  auto old_face = root_ / "old";
  write_file(old_face / "face.toml", "old");
  write_file(old_face / "assets" / "photo.jpg", "jpeg");
  write_file(root_ / "outside.jpg", "not the face's");
  fs::create_symlink(root_ / "outside.jpg", old_face / "assets" / "linked.jpg");
  auto new_face = root_ / "new";
  FaceFiles files = {{"face.toml", "new"}};
  ASSERT_TRUE(write_files(new_face, files));
  auto report = keep_assets(old_face, new_face, files).value();
  EXPECT_TRUE(report.kept.empty());
  ASSERT_TRUE(report.unreadable);
  EXPECT_NE(report.unreadable->find("is a link"), std::string::npos) << *report.unreadable;
  EXPECT_TRUE(replaced_report(report).starts_with(
      "\nNothing of the face it replaces is kept, as it can't be read safely: "));
  EXPECT_EQ(replaced_report(KeptFiles{}), "");
}

TEST_F(WritingTest, SwapsTwoFoldersInOneStep) {
  write_file(root_ / "a" / "one", "a");
  write_file(root_ / "b" / "two", "b");
  auto swapped = swap_folders(root_ / "a", root_ / "b");
  if (!swapped) GTEST_SKIP() << "this file system can't swap folders: " << swapped.error().to_string();
  EXPECT_TRUE(fs::exists(root_ / "a" / "two"));
  EXPECT_TRUE(fs::exists(root_ / "b" / "one"));
  EXPECT_FALSE(swap_folders(root_ / "a", root_ / "missing"));
  EXPECT_TRUE(fs::exists(root_ / "a" / "two"));
}

TEST_F(WritingTest, MakesTemporaryFoldersWithFreshNames) {
  auto a = make_temporary_folder(root_, checking_prefix).value();
  auto b = make_temporary_folder(root_, checking_prefix).value();
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.filename().string().starts_with(".lumetra-checking-"));
  EXPECT_EQ(a.filename().string().size(), checking_prefix.size() + 6);
  EXPECT_FALSE(make_temporary_folder(root_ / "missing", saving_prefix));
}

}  // namespace
}  // namespace kirova::mcp
