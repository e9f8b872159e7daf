// Opening a face and its first frame, the Canvas a face gets, render jobs that skip an unchanged page, the
// template context and face switches.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <ctime>

#include "engine/frame_pipeline.h"
#include "engine/render_job.h"
#include "engine/tests/engine_folder.h"
#include "htmldraw/encode/png.h"

namespace kirova::engine {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::StartsWith;

class FramePipelineTest : public testing::EngineFolder {
 protected:
  // Two sessions in the scan's home: one that waits for its user, one that is working.
  void write_sessions() {
    auto now = fmt::gmtime(std::time(nullptr));
    write(
        home() / ".codex/sessions" / fmt::format("{:%Y/%m/%d}", now) / "rollout-1.jsonl",
        fmt::format(
            R"({{"timestamp":"{0:%Y-%m-%dT%H:%M:%SZ}","type":"session_meta","payload":{{"cwd":"/home/u/api"}}}})"
            "\n"
            R"({{"timestamp":"{0:%Y-%m-%dT%H:%M:%SZ}","type":"response_item","payload":{{"type":"function_call",)"
            R"("name":"request_user_input","arguments":"{{}}"}}}})"
            "\n",
            now));
    write(home() / ".claude/projects/-home-u-web/b.jsonl",
          R"({"type":"user","cwd":"/home/u/web","message":{"content":"go"}})"
          "\n");
  }
};

TEST_F(FramePipelineTest, MakeCanvasTakesTheSharedFontsAndKitAndLimitsUserFaces) {
  make_face("plain", "<p>hi</p>");
  make_face("mine", "<p>mine</p>", "", user());
  auto app_face = faces::LoadedFace::load(app() / "plain");
  auto user_face = faces::LoadedFace::load_user(user() / "mine");
  ASSERT_TRUE(app_face && user_face);

  auto canvas = make_canvas(app(), *app_face, 320, 180);
  ASSERT_TRUE(canvas) << canvas.error().to_string();
  EXPECT_EQ(canvas->folder, app() / "plain");
  EXPECT_EQ(canvas->fonts_dir, app() / "fonts");
  EXPECT_EQ(canvas->kit_dir, app() / "kit");
  EXPECT_EQ(canvas->width, 320u);
  EXPECT_FALSE(canvas->limits);
  auto limited = make_canvas(app(), *user_face, 320, 180);
  ASSERT_TRUE(limited) << limited.error().to_string();
  EXPECT_TRUE(limited->limits);
}

TEST_F(FramePipelineTest, OpenFaceDrawsTheFirstFrameAndFillsTheScene) {
  make_face("plain", testing::TITLE_PAGE);
  auto cfg = config("plain");
  cfg.session_hours = 3;
  auto opened = open_face(folders(), cfg, settings());
  ASSERT_TRUE(opened) << opened.error().to_string();
  ASSERT_TRUE(opened->frame);
  EXPECT_EQ(opened->frame->yuv->width, 320u);
  EXPECT_THAT(opened->frame->jpeg, ::testing::SizeIs(::testing::Gt(100u)));
  EXPECT_EQ(opened->face.applied, cfg.face);
  EXPECT_EQ(opened->face.last_view.face, "plain");
  EXPECT_EQ(opened->face.last_view.width, 320u);
  EXPECT_FALSE(opened->face.last_draw_error);
  ASSERT_TRUE(opened->face.last_page);
  EXPECT_THAT(*opened->face.last_page, HasSubstr("background:#123"));
  EXPECT_EQ(opened->face.gate.limit, settings().render_limit);
  EXPECT_EQ(opened->scene.selection, cfg.face);
  EXPECT_EQ(opened->scene.sessions, (sessions::SessionFilter{.hours = 3, .agents = std::nullopt}));
  EXPECT_FALSE(opened->scene.care.dim_at_night);
  EXPECT_TRUE(opened->scene.data.empty());
}

TEST_F(FramePipelineTest, OpenFaceErrorsCarryTheirContexts) {
  make_face("plain", "<p>hi</p>");
  make_face("broken", "{% include \"missing.html\" %}");

  auto missing = open_face(folders(), config("nothere"), settings());
  ASSERT_FALSE(missing);
  auto resolved = faces::resolve(folders(), config("nothere").face);
  ASSERT_FALSE(resolved);
  EXPECT_EQ(missing.error().to_string(), resolved.error().to_string());

  auto cfg = config("plain");
  cfg.care = {{"glow", "true"}};
  auto bad_care = open_face(folders(), cfg, settings());
  ASSERT_FALSE(bad_care);
  EXPECT_THAT(bad_care.error().to_string(), HasSubstr("TV care has no option \"glow\""));

  auto draw = open_face(folders(), config("broken"), settings());
  ASSERT_FALSE(draw);
  EXPECT_THAT(draw.error().to_string(), StartsWith("face \"broken\": "));

  make_face("slow", testing::SLOW_LOOP);
  auto slow_settings = settings();
  slow_settings.render_limit = std::chrono::milliseconds(1);
  auto late = open_face(folders(), config("slow"), slow_settings);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().to_string(), "face \"slow\": the frame took more than 0.001 s to draw");
}

TEST_F(FramePipelineTest, RenderJobSkipsTheDrawWhenThePageIsTheSame) {
  make_face("plain", "<p>{{ face }}</p>");
  auto face = faces::LoadedFace::load(app() / "plain");
  ASSERT_TRUE(face);
  auto canvas = make_canvas(app(), *face, 64, 36);
  ASSERT_TRUE(canvas) << canvas.error().to_string();
  View view;
  view.face = "plain";
  RenderJob job{*canvas, "main.html", view, nullptr, care::CareFrame{}, {}};

  auto fresh = render_job(job);
  ASSERT_TRUE(fresh) << fresh.error().to_string();
  ASSERT_TRUE(fresh->frame);
  EXPECT_EQ(*fresh->page, "<p>plain</p>");

  job.previous_page = std::make_shared<const std::string>("<p>plain</p>");
  auto same = render_job(job);
  ASSERT_TRUE(same);
  EXPECT_FALSE(same->frame);
  EXPECT_EQ(*same->page, "<p>plain</p>");

  job.previous_page = std::make_shared<const std::string>("<p>plain </p>");
  auto differs = render_job(job);
  ASSERT_TRUE(differs);
  EXPECT_TRUE(differs->frame);
}

TEST_F(FramePipelineTest, BuildViewFillsEveryField) {
  make_face("opts", "<p></p>",
            "[[options]]\nid = \"dark\"\nlabel = \"Dark\"\nkind = \"toggle\"\ndefault = true\n");
  write_sessions();
  auto selected =
      faces::resolve(folders(), {.face_id = "opts", .style_id = std::nullopt, .options = std::nullopt});
  ASSERT_TRUE(selected) << selected.error().to_string();
  auto sessions = sessions::Sessions::with_home(home(), nullptr, {.hours = 2, .agents = std::nullopt});
  ASSERT_TRUE(sessions);
  auto png = htmldraw::encode::encode_png(std::vector<std::uint8_t>(16, 0), 2, 2);
  auto checked = render::check_image(*png);
  ASSERT_TRUE(checked);
  render::HandedImages images{{"zebra", *checked}, {"apple", *checked}};
  DataMap data{{"weather", {{"temp", 3}}}};
  clock::ClockStrings strings{"9:41", "AM", "09:41", "Tuesday 15 December"};

  auto view = build_view(*sessions, *selected, data, images, 320, 180, strings);
  EXPECT_EQ(view.face, "opts");
  EXPECT_EQ(view.style, "main");
  EXPECT_EQ(view.options, (std::map<std::string, nlohmann::json>{{"dark", true}}));
  EXPECT_EQ(view.data, data);
  EXPECT_THAT(view.images, ElementsAre(Pair("apple", "images/apple"), Pair("zebra", "images/zebra")));
  EXPECT_EQ(view.clock, "9:41");
  EXPECT_EQ(view.clock_period, "AM");
  EXPECT_EQ(view.time, "09:41");
  EXPECT_EQ(view.date, "Tuesday 15 December");
  EXPECT_EQ(view.width, 320u);
  EXPECT_EQ(view.height, 180u);
  ASSERT_EQ(view.sessions.size(), 2u);
  EXPECT_EQ(view.needs_you, 1u);
  EXPECT_EQ(view.working, 1u);
}

TEST_F(FramePipelineTest, SwitchFaceKeepsTheCanvasForTheSameFaceAndTheStateOnError) {
  make_face("opts", "<p>{{ options.dark }}</p>",
            "[[options]]\nid = \"dark\"\nlabel = \"Dark\"\nkind = \"toggle\"\ndefault = true\n");
  make_face("other", "<p>other</p>");
  auto opened = open_face(folders(), config("opts"), settings());
  ASSERT_TRUE(opened) << opened.error().to_string();
  auto& face = opened->face;
  auto shared = face.canvas.shared;

  ASSERT_TRUE(
      switch_face(face, {.face_id = "opts", .style_id = std::nullopt, .options = {{{"dark", "false"}}}}));
  EXPECT_EQ(face.canvas.shared, shared);
  EXPECT_EQ(face.selected.options.at("dark"), false);

  auto before = face.selected;
  auto missing = switch_face(face, {.face_id = "gone", .style_id = std::nullopt, .options = std::nullopt});
  EXPECT_FALSE(missing);
  auto bad_option =
      switch_face(face, {.face_id = "opts", .style_id = std::nullopt, .options = {{{"dark", "maybe"}}}});
  EXPECT_FALSE(bad_option);
  EXPECT_EQ(face.selected, before);
  EXPECT_EQ(face.canvas.shared, shared);

  ASSERT_TRUE(switch_face(face, {.face_id = "other", .style_id = std::nullopt, .options = std::nullopt}));
  EXPECT_NE(face.canvas.shared, shared);
  EXPECT_EQ(face.canvas.folder, app() / "other");
  EXPECT_EQ(face.canvas.width, 320u);
  EXPECT_EQ(face.selected.face.info.id, "other");
}

}  // namespace
}  // namespace kirova::engine
