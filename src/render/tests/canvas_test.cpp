// The canvas's file snapshot and rebuild: change detection, naming of templates and pictures, failed
// rebuilds that keep the old state, fonts reused from the canvas and from the process-wide cache.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "htmldraw/encode/png.h"
#include "render/canvas.h"
#include "render/tests/face_folder.h"

namespace kirova::render {
namespace {

namespace fs = std::filesystem;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// The tests build face folders on disk, make 64 × 36 canvases from them and look at what creation,
// a reload or a change of fuel leaves behind. Whether state was kept or rebuilt is read from the
// identity of canvas->shared: the same pointer means nothing was replaced. The log is often the
// only sign that fonts were loaded or a file was skipped, so stderr is captured around the calls
// that may write it. The fixture's helpers turn a canvas's pages and assets into plain strings to
// compare.
class CanvasTest : public testing::FacesFolder {
 protected:
  // With `limits` the face is treated as a user's, without it as the app's. Canvases of one test
  // get the same font folder and kit, which lets them share a font collection.
  base::Result<Canvas> canvas_of(const fs::path& face, bool limits = false) {
    return Canvas::create(face, fonts(), kit(), 64, 36, limits);
  }

  // A failure comes back as text starting with "error: ", so a comparison with the expected page
  // fails and shows the reason.
  static std::string page_of(const Canvas& canvas, std::string_view name = "main.html") {
    auto page = canvas.render_page(name, jinja::Value::map({}));
    return page ? *page : "error: " + page.error().to_string();
  }

  // The names keep the container's own order, and the ElementsAre checks below depend on it.
  static std::vector<std::string> asset_names(const Canvas& canvas) {
    std::vector<std::string> names;
    for (const auto& [name, image] : canvas.shared->assets) names.push_back(name);
    return names;
  }
};

// A 4 × 4 picture of 4 bytes a pixel, 64 bytes of 0x90. If encoding fails the string is empty, and
// the tests then miss the asset they expect.
std::string png_bytes() {
  auto png = htmldraw::encode::encode_png(std::vector<std::uint8_t>(4 * 4 * 4, 0x90), 4, 4);
  return png ? std::string(png->begin(), png->end()) : std::string();
}

TEST_F(CanvasTest, ReloadIsFalseWhileNothingChangedAndSeesAnEdit) {
  const fs::path face = make_face("clock", "one");
  auto canvas = canvas_of(face);
  ASSERT_TRUE(canvas) << canvas.error().to_string();
  // Holding the old state keeps its address from being used again, so comparing pointers later is
  // reliable.
  const auto first = canvas->shared;

  // The result has two layers: a failure has no value, while a value of false means that the check
  // worked and found nothing new.
  auto same = canvas->reload_if_changed();
  ASSERT_TRUE(same) << same.error().to_string();
  EXPECT_FALSE(*same);
  EXPECT_EQ(canvas->shared, first);

  // The text changes in length too, so the test doesn't rest on the file's time alone.
  write(face / "main.html", "two, longer");
  auto edited = canvas->reload_if_changed();
  ASSERT_TRUE(edited) << edited.error().to_string();
  EXPECT_TRUE(*edited);
  EXPECT_EQ(page_of(*canvas), "two, longer");
}

TEST_F(CanvasTest, TouchingTheManifestRebuildsEverythingButTheFonts) {
  const fs::path face = make_face("clock", "one");
  auto canvas = canvas_of(face);
  ASSERT_TRUE(canvas) << canvas.error().to_string();
  const auto before = canvas->shared;

  // The contents stay as they were: a new file time is enough to count as a change.
  touch(face / "face.toml");
  ::testing::internal::CaptureStderr();
  auto reloaded = canvas->reload_if_changed();
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(reloaded) << reloaded.error().to_string();
  EXPECT_TRUE(*reloaded);
  EXPECT_NE(canvas->shared, before);
  // The new state holds the very same collection, and the log, free of font lines, shows that the
  // files weren't loaded again.
  EXPECT_EQ(canvas->shared->fonts, before->fonts);
  EXPECT_THAT(log, Not(HasSubstr("[render] font")));
}

TEST_F(CanvasTest, ASyntaxErrorKeepsTheLastGoodStateUntilMended) {
  const fs::path face = make_face("clock", "good");
  auto canvas = canvas_of(face);
  ASSERT_TRUE(canvas) << canvas.error().to_string();
  const auto good = canvas->shared;
  // The snapshot must survive a failed rebuild as well: it describes the good files, so the broken
  // one still differs from it at the next check.
  const auto good_snapshot = canvas->snapshot;

  write(face / "main.html", "{% if %}");
  // The second round finds the file unchanged since the first and must fail again; answering false
  // would hide an error that is still there.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto broken = canvas->reload_if_changed();
    ASSERT_FALSE(broken);
    EXPECT_THAT(broken.error().to_string(), HasSubstr("main.html"));
    EXPECT_EQ(canvas->shared, good);
    EXPECT_EQ(canvas->snapshot, good_snapshot);
    EXPECT_EQ(page_of(*canvas), "good");
  }

  write(face / "main.html", "mended");
  auto mended = canvas->reload_if_changed();
  ASSERT_TRUE(mended) << mended.error().to_string();
  EXPECT_TRUE(*mended);
  EXPECT_EQ(page_of(*canvas), "mended");
}

TEST_F(CanvasTest, ATemplateThatIsNotUtf8FailsTheRebuild) {
  const fs::path face = make_face("bytes", "fine");
  // Byte 0xE9 opens a three-byte sequence in UTF-8, and here the file ends right after it.
  // main.html is fine, so one bad template is enough to fail the whole canvas, where a bad picture
  // is only skipped.
  write(face / "other.html", "caf\xe9");
  auto canvas = canvas_of(face);
  ASSERT_FALSE(canvas);
  EXPECT_THAT(canvas.error().to_string(), HasSubstr("other.html"));
}

TEST_F(CanvasTest, NamesTemplatesAndPicturesByTheirPlaceAndExtension) {
  const fs::path face = make_face("names", "main");
  const std::string png = png_bytes();
  // The extension counts in either case, and the asset keeps the file's own spelling,
  // "assets/logo.PNG".
  write(face / "assets" / "logo.PNG", png);
  write(face / "assets" / "photo.jpeg", std::string());  // empty: skipped, logged
  // The folder's name is matched exactly, so a picture below "Assets" isn't an asset.
  write(face / "Assets" / "logo.png", png);
  write(face / "assets" / "logo.webp", "not looked at");
  write(face / "logo.png", png);
  write(face / "assets" / "icons" / "rain.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
  write(face / "assets" / "page.html", "asset page");
  // The test needs a file system that tells upper from lower case; elsewhere this would overwrite
  // main.html.
  write(face / "main.HTML", "capital");
  write(face / "old.htm", "not a template");
  write(face / "kit" / "v1.html", "the face's own kit");

  ::testing::internal::CaptureStderr();
  auto canvas = canvas_of(face);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(canvas) << canvas.error().to_string();

  // The picture beside main.html is left out too: only those below assets/ count, at whatever
  // depth.
  EXPECT_THAT(asset_names(*canvas), ElementsAre("assets/icons/rain.svg", "assets/logo.PNG"));
  EXPECT_THAT(log, HasSubstr("[render] assets/photo.jpeg skipped: doesn't decode: "));
  // Templates are found in any folder of the face, assets/ included, by an html extension in
  // either case; .htm isn't one. kit/v1.html is listed once, though both the face and the kit have
  // it.
  EXPECT_THAT(canvas->shared->env.template_names(),
              ElementsAre("assets/page.html", "kit/v1.html", "main.HTML", "main.html"));
  EXPECT_EQ(page_of(*canvas, "main.HTML"), "capital");
  EXPECT_EQ(page_of(*canvas, "assets/page.html"), "asset page");
  // The kit comes second: its template hides the face's file of the same name.
  EXPECT_THAT(page_of(*canvas, "kit/v1.html"), Not(HasSubstr("the face's own kit")));
}

TEST_F(CanvasTest, APictureOverTheSizeLimitIsSkippedAndTheFaceStillDraws) {
  const fs::path face = make_face("big", "<p>still here</p>");
  std::string at_limit = png_bytes();
  // The decoder passes over bytes after the end of the PNG, so zeros can fill the file to exactly
  // 4 * 1024 * 1024 bytes, the largest size still taken.
  at_limit.resize(4'194'304, '\0');
  write(face / "assets" / "fits.png", at_limit);
  // One byte more, 4,194,305. Adding the character '\0' does lengthen a std::string, where adding
  // an empty C string wouldn't.
  write(face / "assets" / "big.png", at_limit + '\0');

  ::testing::internal::CaptureStderr();
  auto canvas = canvas_of(face);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(canvas) << canvas.error().to_string();
  EXPECT_THAT(log, HasSubstr("[render] assets/big.png skipped: 4194305 bytes is more than the 4 MB an image "
                             "may be\n"));
  EXPECT_THAT(asset_names(*canvas), ElementsAre("assets/fits.png"));
  // Skipping the picture costs the face neither its canvas nor its drawing.
  EXPECT_TRUE(canvas->draw("<p>still here</p>", {}, {}));
}

TEST_F(CanvasTest, ASecondCanvasTakesTheFontsFromTheCacheWhileTheFirstHoldsThem) {
  ::testing::internal::CaptureStderr();
  auto first = canvas_of(make_face("first", "a"));
  const std::string first_log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(first) << first.error().to_string();
  // This line is written when fonts are loaded, so its absence from the second log means that they
  // came from the cache.
  EXPECT_THAT(first_log, HasSubstr("[render] 1 font files, families Inter\n"));
  EXPECT_THAT(first->shared->families, ElementsAre("Inter"));
  EXPECT_THAT(first->shared->font_files, ElementsAre(fonts() / "Inter-Regular.otf"));

  ::testing::internal::CaptureStderr();
  auto second = canvas_of(make_face("second", "b"));
  const std::string second_log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(second) << second.error().to_string();
  EXPECT_THAT(second_log, Not(HasSubstr("[render] font")));
  EXPECT_EQ(second->shared->fonts, first->shared->fonts);
  EXPECT_EQ(second->shared->families, first->shared->families);

  // A new font in the shared folder: each canvas rebuilds, the first to get there loads, the other
  // takes the new collection from the cache, and the old one goes with its last holder.
  std::weak_ptr<const htmldraw::text::FontCollection> old_fonts = first->shared->fonts;
  // The same font under another name: the file count goes to 2 while the families stay at Inter
  // alone.
  fs::copy_file(testing::INTER_REGULAR, fonts() / "Inter-Copy.otf");
  ::testing::internal::CaptureStderr();
  // value_or(false) makes a failed reload and one that saw no change both fail the test.
  ASSERT_TRUE(first->reload_if_changed().value_or(false));
  ASSERT_TRUE(second->reload_if_changed().value_or(false));
  const std::string reload_log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(reload_log, "[render] 2 font files, families Inter\n") << "loaded once, for both canvases";
  EXPECT_EQ(second->shared->fonts, first->shared->fonts);
  EXPECT_EQ(first->shared->font_files.size(), 2u);
  // A weak pointer watches the collection without holding it. It expires once both canvases have
  // moved on, so the cache can't be a holder itself.
  EXPECT_TRUE(old_fonts.expired());

  std::weak_ptr<const htmldraw::text::FontCollection> fonts_now = first->shared->fonts;
  // Emptying the first canvas leaves the collection to the second; emptying that one too must free
  // it.
  first.value() = Canvas{};
  EXPECT_FALSE(fonts_now.expired());
  second.value() = Canvas{};
  EXPECT_TRUE(fonts_now.expired());
}

TEST_F(CanvasTest, AFontTheCollectionRefusesIsLoggedAndPassedOver) {
  // The extension makes this file a candidate and its contents get it refused, so it is named in
  // the log. notes.txt is passed over by its extension, without a word.
  write(fonts() / "broken.ttf", "this is no font");
  write(fonts() / "notes.txt", "not a font file, never read");
  ::testing::internal::CaptureStderr();
  auto canvas = canvas_of(make_face("fonts", "x"));
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(canvas) << canvas.error().to_string();
  EXPECT_THAT(log, HasSubstr("[render] font " + (fonts() / "broken.ttf").string() + " skipped: "));
  EXPECT_THAT(log, Not(HasSubstr("notes.txt")));
  EXPECT_THAT(canvas->shared->families, ElementsAre("Inter"));
  // The refused file is missing from the list of font files too, not only from the families.
  EXPECT_THAT(canvas->shared->font_files, ElementsAre(fonts() / "Inter-Regular.otf"));
}

TEST_F(CanvasTest, AFacesOwnFontsComeAfterTheSharedOnes) {
  const fs::path face = make_face("own", "x");
  fs::create_directories(face / "fonts");
  fs::copy_file(testing::INTER_REGULAR, face / "fonts" / "Mine.otf");
  fs::copy_file(testing::INTER_REGULAR, face / "Loose.otf");  // not below fonts/: not loaded
  auto canvas = canvas_of(face);
  ASSERT_TRUE(canvas) << canvas.error().to_string();
  // Both files are the same font, so the order can be told only from the paths.
  EXPECT_THAT(canvas->shared->font_files,
              ElementsAre(fonts() / "Inter-Regular.otf", face / "fonts" / "Mine.otf"));
  // The stamps watched for changes cover the face's own fonts as well, in the same order, and
  // leave out Loose.otf. If there are no stamps, the empty list fails the match.
  EXPECT_THAT(canvas->font_stamps.value_or(std::vector<FileStamp>{}),
              ElementsAre(::testing::Field(&FileStamp::path, fonts() / "Inter-Regular.otf"),
                          ::testing::Field(&FileStamp::path, face / "fonts" / "Mine.otf")));
}

TEST_F(CanvasTest, LinksAreRefusedInAUserFaceAndFollowedInAnAppFace) {
  const fs::path pictures = face_dir("pictures");
  write(pictures / "logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");

  const fs::path app = make_face("app", "x");
  // The link leads out of the face's folder. The picture is named by its place under the link, not
  // by where it really lies.
  fs::create_directory_symlink(pictures, app / "assets");
  auto app_canvas = canvas_of(app);
  ASSERT_TRUE(app_canvas) << app_canvas.error().to_string();
  EXPECT_THAT(asset_names(*app_canvas), ElementsAre("assets/logo.svg"));

  const fs::path user = make_face("mine", "x");
  fs::create_directory_symlink(pictures, user / "assets");
  auto user_canvas = canvas_of(user, true);
  // The link fails the whole canvas; it isn't skipped with a log line as a bad picture is.
  ASSERT_FALSE(user_canvas);
  EXPECT_THAT(user_canvas.error().to_string(), StartsWith("face \"mine\": "));
}

TEST_F(CanvasTest, AVanishedFolderLeavesAnAppFaceTheKitOnly) {
  const fs::path face = make_face("gone", "x");
  auto canvas = canvas_of(face);
  ASSERT_TRUE(canvas) << canvas.error().to_string();
  // For an app face the loss is a change like any other: the reload succeeds with the kit's
  // template alone, and the missing page shows only when it is rendered.
  fs::remove_all(face);
  auto reloaded = canvas->reload_if_changed();
  ASSERT_TRUE(reloaded) << reloaded.error().to_string();
  EXPECT_TRUE(*reloaded);
  EXPECT_THAT(canvas->shared->env.template_names(), ElementsAre("kit/v1.html"));
  auto page = canvas->render_page("main.html", jinja::Value::map({}));
  ASSERT_FALSE(page);
  // render_page puts the folder and the template's name before the engine's own message.
  EXPECT_THAT(page.error().to_string(), StartsWith(face.string() + " has no main.html: "));

  const fs::path user = make_face("user-gone", "x");
  auto user_canvas = canvas_of(user, true);
  ASSERT_TRUE(user_canvas) << user_canvas.error().to_string();
  fs::remove_all(user);
  // With limits the same loss fails the reload itself, and the error names the face.
  auto failed = user_canvas->reload_if_changed();
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().to_string(), StartsWith("face \"user-gone\": "));
}

TEST_F(CanvasTest, FuelChangesInPlaceWhenUnsharedAndRebuildsWhenShared) {
  auto canvas = canvas_of(make_face("fuel", "x"), true);
  ASSERT_TRUE(canvas) << canvas.error().to_string();
  EXPECT_EQ(canvas->fuel, USER_FUEL);
  EXPECT_EQ(canvas->shared->env.fuel(), USER_FUEL);

  // A raw pointer on purpose: a second shared_ptr would make the state shared, and set_fuel would
  // rebuild instead of changing it in place.
  const CanvasShared* alone = canvas->shared.get();
  canvas->set_fuel(10);
  EXPECT_EQ(canvas->shared.get(), alone);
  EXPECT_EQ(canvas->shared->env.fuel(), 10u);
  EXPECT_TRUE(canvas->snapshot.has_value());

  const Canvas render_copy = *canvas;  // a render thread still draws with the old state
  canvas->set_fuel(20);
  // The copy still holds the old state, so the canvas gets a new one with fuel 20 while the copy
  // goes on with 10.
  EXPECT_NE(canvas->shared, render_copy.shared);
  EXPECT_EQ(canvas->shared->env.fuel(), 20u);
  EXPECT_EQ(render_copy.shared->env.fuel(), 10u);
  EXPECT_TRUE(canvas->snapshot.has_value());
}

TEST_F(CanvasTest, AFailedRebuildForTheNewFuelIsLoggedAndRetried) {
  const fs::path face = make_face("fuel", "x");
  auto canvas = canvas_of(face);
  ASSERT_TRUE(canvas) << canvas.error().to_string();
  // This second holder is what makes set_fuel rebuild, and so read the template broken on the next
  // line.
  const Canvas render_copy = *canvas;
  write(face / "main.html", "{% for %}");

  ::testing::internal::CaptureStderr();
  canvas->set_fuel(5);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, StartsWith("[render] reload for the new fuel: "));
  // The canvas keeps the new number although its state is still the old one, so a later rebuild
  // can apply it.
  EXPECT_EQ(canvas->fuel, 5u);
  EXPECT_EQ(canvas->shared, render_copy.shared);
  // Without a snapshot to compare with, the next reload has to rebuild.
  EXPECT_FALSE(canvas->snapshot.has_value());

  write(face / "main.html", "mended");
  auto mended = canvas->reload_if_changed();
  ASSERT_TRUE(mended) << mended.error().to_string();
  EXPECT_TRUE(*mended);
  // The reload alone brought the new fuel into the environment; set_fuel wasn't called again.
  EXPECT_EQ(canvas->shared->env.fuel(), 5u);
}

}  // namespace
}  // namespace kirova::render
