// Passes of the frame loop driven one at a time: what gets drawn and published, and the face error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "engine/frame_pipeline.h"
#include "engine/tests/engine_folder.h"
#include "engine/tests/quick_cast.h"

namespace kirova::engine {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class FrameLoopTest : public testing::EngineFolder {
 protected:
  void open(const std::string& face_id) {
    auto opened = open_face(folders(), config(face_id), settings());
    ASSERT_TRUE(opened) << opened.error().to_string();
    first_ = opened->frame;
    opened->scene.care = testing::quiet_care();
    opened->face.last_care = care::frame_care(testing::quiet_care(), {});
    opened->face.last_drawn_at = now_;
    face_ = std::make_unique<OpenFace>(std::move(opened->face));
    shared_ = FrameShared{std::make_shared<Scene>(std::move(opened->scene)), std::make_shared<Wake>(),
                          std::make_shared<StopFlag>(false), std::make_shared<LiveStatus>(CastStatus{}),
                          std::make_shared<FrameSlot>(first_)};
    timings_.now = [this] { return now_; };
    timings_.clock = [this] { return clock_; };
    // The first pass takes in the clock and the care that the test fixes.
    pass();
  }

  bool pass() { return frame_pass(*face_, shared_, timings_); }
  CastStatus status() const { return shared_.status->copy(); }
  std::shared_ptr<const video::Frame> shown() const { return shared_.slot->current(); }
  template <class Change>
  void change(Change change) {
    auto scene = shared_.scene->lock();
    change(*scene);
  }

  std::shared_ptr<const video::Frame> first_;
  std::unique_ptr<OpenFace> face_;
  FrameShared shared_;
  FrameTimings timings_;
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();
  clock::ClockStrings clock_{"9:41", "AM", "09:41", "Tuesday 15 December"};
};

render::CheckedImage image_of(std::uint8_t shade) {
  std::vector<std::uint8_t> svg_bytes;
  auto text =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"><rect width=\"4\" height=\"4\" "
      "fill=\"#" +
      std::string(6, static_cast<char>('0' + shade % 10)) + "\"/></svg>";
  svg_bytes.assign(text.begin(), text.end());
  auto checked = render::check_image(svg_bytes);
  EXPECT_TRUE(checked) << checked.error().to_string();
  return *checked;
}

TEST_F(FrameLoopTest, APassWithNothingChangedDrawsNothing) {
  make_face("plain", testing::TITLE_PAGE);
  open("plain");
  auto redraws = status().redraws;
  EXPECT_FALSE(pass());
  EXPECT_FALSE(pass());
  EXPECT_EQ(status().redraws, redraws);
  EXPECT_FALSE(status().face_error);
}

TEST_F(FrameLoopTest, DataThatShowsIsPublishedAndDataThatDoesNotIsNot) {
  make_face("plain", testing::TITLE_PAGE);
  open("plain");
  auto redraws = status().redraws;
  change([](SceneContents& scene) { scene.data["title"] = "Hello"; });
  EXPECT_TRUE(pass());
  EXPECT_EQ(status().redraws, redraws + 1);
  EXPECT_NE(shown(), first_);
  EXPECT_EQ(face_->last_view.data.at("title"), "Hello");

  auto published = shown();
  change([](SceneContents& scene) { scene.data["unused"] = 1; });
  EXPECT_FALSE(pass());  // the page text is the same
  EXPECT_EQ(shown(), published);
  EXPECT_EQ(status().redraws, redraws + 1);
  EXPECT_TRUE(face_->last_view.data.contains("unused"));
}

TEST_F(FrameLoopTest, NewImageBytesUnderTheSameKeyDrawFresh) {
  make_face("plain", testing::TITLE_PAGE);
  open("plain");
  change([](SceneContents& scene) { scene.images["logo"] = image_of(1); });
  EXPECT_TRUE(pass());
  change([](SceneContents& scene) { scene.images["logo"] = image_of(2); });
  EXPECT_TRUE(pass());  // the page is the same, but the pictures are not
  change([](SceneContents& scene) { scene.images["logo"] = image_of(2); });
  EXPECT_FALSE(pass());  // equal bytes in a new allocation
}

TEST_F(FrameLoopTest, ANewOptionValueKeepsTheCanvasAndDrawsFresh) {
  make_face("opts", testing::TITLE_PAGE,
            "[[options]]\nid = \"dark\"\nlabel = \"Dark\"\nkind = \"toggle\"\ndefault = true\n");
  open("opts");
  auto canvas = face_->canvas.shared;
  change([](SceneContents& scene) { scene.selection.options = faces::OptionValues{{"dark", "false"}}; });
  EXPECT_TRUE(pass());
  EXPECT_EQ(face_->canvas.shared, canvas);
  EXPECT_EQ(face_->applied.options, (faces::OptionValues{{"dark", "false"}}));
}

TEST_F(FrameLoopTest, AMissingFaceKeepsTheFrameAndIsRetriedUntilTheSelectionChanges) {
  make_face("plain", testing::TITLE_PAGE);
  open("plain");
  auto published = shown();
  auto before = face_->applied;
  change([](SceneContents& scene) { scene.selection.face_id = "gone"; });
  auto expected =
      faces::resolve(folders(), {.face_id = "gone", .style_id = std::nullopt, .options = std::nullopt});
  ASSERT_FALSE(expected);
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(pass());
    EXPECT_EQ(status().face_error, "face: " + expected.error().to_string());
    EXPECT_EQ(status().last_error, status().face_error);
    EXPECT_EQ(shown(), published);
    EXPECT_EQ(face_->applied, before);
  }
  make_face("gone", "<p>now here</p>");
  EXPECT_TRUE(pass());
  EXPECT_FALSE(status().face_error);
  EXPECT_EQ(face_->selected.face.info.id, "gone");
}

TEST_F(FrameLoopTest, AFailedDrawingStaysTheErrorAndCareAloneStartsNoNewAttempt) {
  make_face("plain",
            "{% if data.title == \"bad\" %}{% include \"missing.html\" %}{% endif %}<p>{{ data.title }}</p>");
  open("plain");
  change([](SceneContents& scene) { scene.data["title"] = "bad"; });
  EXPECT_FALSE(pass());
  ASSERT_TRUE(face_->last_draw_error);
  EXPECT_EQ(status().face_error, "face: " + *face_->last_draw_error);
  EXPECT_THAT(*face_->last_draw_error, HasSubstr("missing.html"));

  // Nothing new: the last drawing's error is still shown, and no drawing is attempted.
  auto attempted_at = face_->last_drawn_at;
  now_ += 10s;
  EXPECT_FALSE(pass());
  EXPECT_EQ(status().face_error, "face: " + *face_->last_draw_error);
  // A pixel-shift step alone doesn't retry a failed drawing.
  face_->last_care = care::CareFrame{1, -1, 100};
  EXPECT_FALSE(pass());
  EXPECT_EQ(face_->last_drawn_at, attempted_at);

  change([](SceneContents& scene) { scene.data["title"] = "mended"; });
  EXPECT_TRUE(pass());
  EXPECT_FALSE(status().face_error);
  EXPECT_FALSE(face_->last_draw_error);
}

TEST_F(FrameLoopTest, ADrawingPastTheLimitIsTheFaceError) {
  make_face("slow", testing::SLOW_TITLE_PAGE);
  open("slow");
  face_->gate.limit = 1ms;
  change([](SceneContents& scene) { scene.data["title"] = "late"; });
  EXPECT_FALSE(pass());
  EXPECT_EQ(status().face_error, "face: the frame took more than 0.001 s to draw");
  // Stays until the late drawing's place is given back; the folder must outlive it.
  EXPECT_TRUE(testing::eventually([&] { return face_->gate.overdue->load() == 0; }, 120s));
}

TEST_F(FrameLoopTest, ABrokenManifestIsReportedInThePassThatSawIt) {
  auto folder = make_face("plain", testing::TITLE_PAGE);
  open("plain");
  write(folder / "face.toml", "name = ");
  touch(folder / "face.toml");
  EXPECT_FALSE(pass());
  ASSERT_TRUE(status().face_error);
  EXPECT_THAT(*status().face_error, StartsWith("face: "));
  EXPECT_THAT(*status().face_error, HasSubstr("face.toml"));
  EXPECT_FALSE(pass());
  EXPECT_FALSE(status().face_error);
}

TEST_F(FrameLoopTest, AClockMinuteShowsOnlyOnAFaceThatShowsTheClock) {
  make_face("plain", testing::TITLE_PAGE);
  make_face("clock", "<p>{{ clock }}</p>");
  open("plain");
  clock_.clock = "9:42";
  EXPECT_FALSE(pass());
  EXPECT_EQ(face_->last_view.clock, "9:42");

  change([](SceneContents& scene) { scene.selection.face_id = "clock"; });
  EXPECT_TRUE(pass());
  clock_.clock = "9:43";
  EXPECT_TRUE(pass());
}

TEST_F(FrameLoopTest, ASessionOnlyChangeWaitsForTheSessionInterval) {
  make_face("agents", "<p>{{ working }}</p>");
  open("agents");
  write(home() / ".claude/projects/-home-u-web/b.jsonl",
        R"({"type":"user","cwd":"/home/u/web","message":{"content":"go"}})"
        "\n");
  EXPECT_FALSE(pass());  // the last drawing was just now
  now_ += 4s;
  EXPECT_FALSE(pass());
  now_ += 1s;
  EXPECT_TRUE(pass());
  EXPECT_EQ(face_->last_view.working, 1u);
}

TEST_F(FrameLoopTest, TheTelevisionsErrorStaysTheLastError) {
  make_face("plain", testing::TITLE_PAGE);
  open("plain");
  shared_.status->lock().set_tv_error("no answer");
  change([](SceneContents& scene) { scene.selection.face_id = "gone"; });
  pass();
  EXPECT_TRUE(status().face_error);
  EXPECT_EQ(status().last_error, "tv: no answer");
}

TEST_F(FrameLoopTest, TheLoopEndsWhenTheStopFlagIsSeen) {
  make_face("plain", testing::TITLE_PAGE);
  open("plain");
  auto stop = std::const_pointer_cast<StopFlag>(shared_.stop);
  stop->store(true);
  shared_.wake->notify();
  timings_.pass_wait = 10min;
  auto started = std::chrono::steady_clock::now();
  frame_loop(*face_, shared_, timings_);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5min);  // half the pass wait: only a hang
}

}  // namespace
}  // namespace kirova::engine
