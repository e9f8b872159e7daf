// Previews through their cache: reuse of the Canvas and the last JPEG, reloads, the image and data
// entries, the preview gate and the bound on cached faces.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

#include "engine/previews.h"
#include "engine/tests/engine_folder.h"
#include "engine/tests/quick_cast.h"
#include "htmldraw/encode/png.h"

namespace kirova::engine {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using Images = std::map<std::string, std::vector<std::uint8_t>>;
using Data = std::map<std::string, std::string>;

class PreviewsTest : public testing::EngineFolder {
 protected:
  base::Result<std::vector<std::uint8_t>> preview(PreviewCache& cache, const std::string& face_id,
                                                  const Data& data = {}, const Images& images = {}) {
    return cache.render(app().string(), user().string(),
                        {.face_id = face_id, .style_id = std::nullopt, .options = std::nullopt}, data, 2.0,
                        images, std::nullopt);
  }

  static std::vector<std::uint8_t> png() {
    auto bytes = htmldraw::encode::encode_png(std::vector<std::uint8_t>(4 * 4 * 4, 0x40), 4, 4);
    EXPECT_TRUE(bytes);
    return *bytes;
  }

  PreviewCache cache_;
};

TEST_F(PreviewsTest, ASecondPreviewOfTheSamePageReturnsTheFirstJpegWithoutDrawing) {
  make_face("plain", testing::TITLE_PAGE);
  auto first = preview(cache_, "plain", {{"title", "\"Hi\""}});
  ASSERT_TRUE(first) << first.error().to_string();
  ASSERT_GT(first->size(), 2u);
  EXPECT_EQ((*first)[0], 0xff);
  EXPECT_EQ((*first)[1], 0xd8);
  auto second = preview(cache_, "plain", {{"title", "\"Hi\""}});
  ASSERT_TRUE(second) << second.error().to_string();
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(cache_.drawings(), 1u);

  // New data that shows: drawn again.
  auto third = preview(cache_, "plain", {{"title", "\"Bye\""}});
  ASSERT_TRUE(third);
  EXPECT_EQ(cache_.drawings(), 2u);
  EXPECT_NE(*third, *first);
}

TEST_F(PreviewsTest, AChangedTemplateReloadsTheCanvasAndDrawsFresh) {
  auto folder = make_face("plain", "<p style=\"color:#000\">one</p>");
  auto first = preview(cache_, "plain");
  ASSERT_TRUE(first) << first.error().to_string();
  write(folder / "main.html", "<body style=\"background:#fff\"><p>two</p></body>");
  touch(folder / "main.html");
  auto second = preview(cache_, "plain");
  ASSERT_TRUE(second) << second.error().to_string();
  EXPECT_EQ(cache_.drawings(), 2u);
  EXPECT_NE(*second, *first);
}

TEST_F(PreviewsTest, ImagesAreCountedKeyCheckedAndBadOnesLeftOut) {
  make_face("plain", testing::TITLE_PAGE);
  Images sixteen;
  for (int i = 0; i < 16; ++i) sixteen[fmt::format("img{}", i)] = png();
  auto accepted = preview(cache_, "plain", {}, sixteen);
  EXPECT_TRUE(accepted) << accepted.error().to_string();

  auto seventeen = sixteen;
  seventeen["img16"] = png();
  auto refused = preview(cache_, "plain", {}, seventeen);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "17 images; at most 16 can be shown");

  auto bad_key = preview(cache_, "plain", {}, {{"Logo", png()}});
  ASSERT_FALSE(bad_key);
  EXPECT_EQ(bad_key.error().to_string(), faces::check_id("image", "Logo").error().to_string());

  ::testing::internal::CaptureStderr();
  auto big = preview(cache_, "plain", {},
                     {{"huge", std::vector<std::uint8_t>(5 * 1024 * 1024, 0x89)}, {"empty", {}}});
  auto log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(big) << big.error().to_string();
  EXPECT_THAT(log, HasSubstr("[render] image \"huge\": "));
  EXPECT_THAT(log, HasSubstr("; left out\n"));
  EXPECT_THAT(log, Not(HasSubstr("\"empty\"")));
}

TEST_F(PreviewsTest, DataEntriesArePassedNullsLeftOutAndBadJsonEndsThePreview) {
  make_face("plain", testing::TITLE_PAGE);
  auto without = preview(cache_, "plain");
  ASSERT_TRUE(without);
  auto with_null = preview(cache_, "plain", {{"title", "null"}});
  ASSERT_TRUE(with_null);
  EXPECT_EQ(*with_null, *without);
  EXPECT_EQ(cache_.drawings(), 1u);

  auto broken = preview(cache_, "plain", {{"title", "{"}});
  ASSERT_FALSE(broken);
  EXPECT_THAT(broken.error().to_string(), StartsWith("data \"title\": "));
  auto deep = preview(cache_, "plain", {{"title", std::string(100000, '[')}});
  ASSERT_FALSE(deep);
  EXPECT_THAT(deep.error().to_string(), StartsWith("data \"title\": nested more than 128"));
}

TEST_F(PreviewsTest, FaceAndFilterErrorsEndThePreview) {
  make_face("plain", testing::TITLE_PAGE);
  auto missing = preview(cache_, "gone");
  ASSERT_FALSE(missing);
  auto resolved =
      faces::resolve(folders(), {.face_id = "gone", .style_id = std::nullopt, .options = std::nullopt});
  EXPECT_EQ(missing.error().to_string(), resolved.error().to_string());

  auto filter = cache_.render(app().string(), user().string(),
                              {.face_id = "plain", .style_id = std::nullopt, .options = std::nullopt}, {},
                              2.0, {}, sessions::SessionFilter{.hours = 2, .agents = {{"nobody"}}});
  ASSERT_FALSE(filter);
  EXPECT_THAT(filter.error().to_string(), HasSubstr("no agent \"nobody\""));
  EXPECT_EQ(cache_.drawings(), 0u);
}

TEST_F(PreviewsTest, SlowPreviewsCountAgainstThePreviewGate) {
  make_face("plain", std::string(testing::TITLE_PAGE) + std::string(testing::SLOW_LOOP));
  PreviewCache hurried(1ms);
  for (int i = 0; i < 2; ++i) {
    auto late = preview(hurried, "plain");
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().to_string(), "the frame took more than 0.001 s to draw");
  }
  auto refused = preview(hurried, "plain");
  // Either both late drawings are still running, or one has finished and this one is late too.
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().to_string(),
              ::testing::AnyOf(StartsWith("2 frames that took more than 0.001 s"),
                               StartsWith("the frame took more than 0.001 s")));
  // The late drawings finish and give their places back before the folder goes.
  EXPECT_TRUE(testing::eventually([&] { return hurried.overdue() == 0; }, 120s));
}

TEST_F(PreviewsTest, ASeventeenthFaceEmptiesTheCaches) {
  for (int i = 0; i < 17; ++i) make_face(fmt::format("face{}", i), "<p></p>");
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(preview(cache_, fmt::format("face{}", i)));
  EXPECT_EQ(cache_.cached_folders().size(), 16u);
  ASSERT_TRUE(preview(cache_, "face3"));  // already cached: nothing is emptied
  EXPECT_EQ(cache_.cached_folders().size(), 16u);
  ASSERT_TRUE(preview(cache_, "face16"));
  EXPECT_EQ(cache_.cached_folders(), std::vector<std::filesystem::path>{app() / "face16"});
}

}  // namespace
}  // namespace kirova::engine
