// The shipped faces (every style) and the kit's example face in every sample situation: each draws a
// frame, shows what the situation calls for, and keeps every text at 18 px or more inside the safe area.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "check/situations.h"
#include "face_pages.h"
#include "faces/loaded_face.h"
#include "jinja/json.h"

namespace kirova::faces_test {
namespace {

constexpr float SAFE_X = 64, SAFE_Y = 48, WIDTH = 1280, HEIGHT = 720;

// Text runs report their content area, not their font size: the height of an 18 px run in each family
// the faces use is the smallest allowed.
float smallest_run_height(const render::Canvas& canvas) {
  auto measured = canvas.measure(
      "<div style=\"font: 18px Inter\">Ag</div><div style=\"font: 18px 'Inter Display'\">Ag</div>", {});
  EXPECT_TRUE(measured) << measured.error().to_string();
  float smallest = 1e9f;
  for (const auto& box : measured ? measured->boxes : std::vector<htmldraw::ElementBox>{}) {
    for (const auto& run : box.text_runs) smallest = std::min(smallest, run.height);
  }
  EXPECT_LT(smallest, 40.0f);
  return smallest - 0.05f;
}

std::vector<htmldraw::TextRun> text_runs(const htmldraw::Measurement& measured) {
  std::vector<htmldraw::TextRun> runs;
  for (const auto& box : measured.boxes) {
    for (const auto& run : box.text_runs) {
      if (run.text.find_first_not_of(" \n\t") != std::string::npos) runs.push_back(run);
    }
  }
  return runs;
}

// Runs split where lines and inline boxes do, so texts are compared with their white space left out.
std::string without_spaces(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\n' && c != '\t') out += c;
  }
  return out;
}

bool shows(const std::vector<htmldraw::TextRun>& runs, std::string_view text) {
  std::string all;
  for (const auto& run : runs) all += without_spaces(run.text);
  return all.find(without_spaces(text)) != std::string::npos;
}

// Every run at least 18 px and inside the safe area.
void expect_readable(const std::vector<htmldraw::TextRun>& runs, float smallest_height) {
  for (const auto& run : runs) {
    EXPECT_GE(run.height, smallest_height) << '"' << run.text << "\" is under 18 px";
    EXPECT_GE(run.x, SAFE_X - 0.5f) << '"' << run.text << "\" left of the safe area";
    EXPECT_GE(run.y, SAFE_Y - 0.5f) << '"' << run.text << "\" above the safe area";
    EXPECT_LE(run.x + run.width, WIDTH - SAFE_X + 0.5f) << '"' << run.text << "\" right of the safe area";
    EXPECT_LE(run.y + run.height, HEIGHT - SAFE_Y + 0.5f) << '"' << run.text << "\" below the safe area";
  }
}

struct Expectation {
  const char* face;
  const char* situation;
  std::vector<std::string> shown;
  std::vector<std::string> not_shown;
  const char* style = "main";
};

void PrintTo(const Expectation& c, std::ostream* out) {
  *out << c.face << " (" << c.style << ") in " << c.situation;
}

// Every style of every face the table covers.
const std::vector<std::pair<const char*, const char*>> face_styles = {
    {"agents", "main"}, {"agents", "grid"},  {"agents", "focus"},
    {"home", "main"},   {"home", "morning"}, {"example", "main"},
};

const std::vector<Expectation>& expectations() {
  static const std::vector<Expectation> table = {
      {"agents",
       "full",
       {"09:41", "Wednesday 14 October", "homelab", "Needs you", "1 needs you", "+1 more"},
       {"AM", "No agents running"}},
      {"agents", "twelve_hour", {"9:41", "AM", "homelab"}, {"09:41"}},
      {"agents", "busy", {"4 need you", "8 working", "+16 more"}, {"No agents running"}},
      {"agents", "empty", {"09:41", "No agents running"}, {"homelab", "more"}},
      {"agents", "not_set_up", {"09:41", "No agents running"}, {"homelab"}},
      {"example",
       "full",
       {"09:41", "14°", "Open-Meteo.com", "Design review: Home face", "NEXT", "homelab"},
       {"No agents running", "Calendar not set up"}},
      {"example", "twelve_hour", {"9:41", "AM", "Open-Meteo.com"}, {}},
      {"example", "busy", {"Open-Meteo.com", "Design review: Home face", "homelab"}, {"No agents running"}},
      {"example", "empty", {"09:41", "Nothing else today", "No agents running"}, {"Open-Meteo.com", "14°"}},
      {"example", "not_set_up", {"09:41", "Calendar not set up", "No agents running"}, {"Open-Meteo.com"}},
      // The grid and focus styles show activity by default, and usage only when asked.
      {"agents",
       "full",
       {"09:41", "1 needs you", "homelab", "Needs you", "Asked:", "office-mac", "photos-backup"},
       {"more", "tokens", "No agents running"},
       "grid"},
      {"agents", "twelve_hour", {"9:41", "AM", "homelab"}, {"09:41"}, "grid"},
      {"agents",
       "busy",
       {"4 need you", "8 working", "+14 more", "a-project-name"},
       {"No agents running"},
       "grid"},
      {"agents", "empty", {"09:41", "No agents running"}, {"homelab", "more"}, "grid"},
      {"agents", "not_set_up", {"09:41", "No agents running"}, {"homelab"}, "grid"},
      {"agents",
       "full",
       {"09:41", "needs your answer", "homelab", "Add a Grafana dashboard for the NAS disks", "RECENT",
        "Asked: alert at 80 % full or 90 %?", "ALSO", "k3s-cluster", "photos-backup"},
       {"TOKENS", "more", "No agents running"},
       "focus"},
      {"agents", "twelve_hour", {"9:41", "AM", "homelab"}, {"09:41"}, "focus"},
      {"agents", "busy", {"homelab", "ALSO", "+15 more"}, {"No agents running"}, "focus"},
      {"agents", "empty", {"09:41", "No agents running"}, {"ALSO", "RECENT"}, "focus"},
      {"agents", "not_set_up", {"09:41", "No agents running"}, {"ALSO", "RECENT"}, "focus"},
      {"home",
       "full",
       {"09:41", "Wednesday 14 October", "14°", "Partly Cloudy", "Weather data by Open-Meteo.com · London",
        "TODAY", "Bins out", "Design review: Home face", "Dentist", "COMING UP", "1:1 with Tobias"},
       {"not set up", "No weather yet", "REMINDERS", "more today"}},
      {"home", "twelve_hour", {"9:41", "AM", "Bins out"}, {"09:41"}},
      {"home", "busy", {"+8 more today", "Weather data by Open-Meteo.com"}, {"not set up"}},
      {"home",
       "empty",
       {"09:41", "Nothing else today", "No weather yet"},
       {"Open-Meteo.com", "14°", "COMING UP"}},
      {"home", "not_set_up", {"09:41", "Calendar not set up", "No weather yet"}, {"TODAY", "Open-Meteo.com"}},
      {"home",
       "full",
       {"09:41", "14°", "Weather data by Open-Meteo.com", "TODAY", "Bins out", "REMINDERS",
        "Sign the school trip form", "Yesterday · Family", "Today · 18:00 · Home", "Order more coffee beans"},
       {"not set up", "COMING UP", "more today"},
       "morning"},
      {"home", "twelve_hour", {"9:41", "AM", "Pay the window cleaner"}, {"09:41"}, "morning"},
      {"home", "busy", {"+8 more today", "+14 more", "Open-Meteo.com"}, {"not set up"}, "morning"},
      {"home",
       "empty",
       {"09:41", "Nothing on today", "No reminders", "No weather yet"},
       {"Open-Meteo.com"},
       "morning"},
      {"home",
       "not_set_up",
       {"09:41", "Calendar not set up", "Reminders not set up", "No weather yet"},
       {"TODAY", "REMINDERS"},
       "morning"},
  };
  return table;
}

class ShippedFaces : public testing::TestWithParam<Expectation> {};

TEST_P(ShippedFaces, DrawsAFrameWithReadableTextInsideTheSafeArea) {
  const Expectation& expected = GetParam();
  const TestFace face = shipped_face(expected.face);
  auto canvas = make_canvas(face);
  ASSERT_TRUE(canvas) << canvas.error().to_string();

  auto page = situation_page(*canvas, face, expected.situation, expected.style);
  ASSERT_TRUE(page) << page.error().to_string();
  auto frame = canvas->draw_frame(*page, {}, {});
  ASSERT_TRUE(frame) << frame.error().to_string();
  ASSERT_GT(frame->jpeg.size(), 2u);
  EXPECT_EQ(frame->jpeg[0], 0xff);
  EXPECT_EQ(frame->jpeg[1], 0xd8);
  EXPECT_EQ(frame->yuv->width, 1280u);
  EXPECT_EQ(frame->yuv->height, 720u);
  // Kept for a look: build/.../faces/tests/frames/<face>-<situation>.jpg
  const auto frames = std::filesystem::path(KIROVA_BINARY_DIR) / "faces" / "tests" / "frames";
  std::filesystem::create_directories(frames);
  std::ofstream(frames / (face.id + "-" + expected.style + "-" + expected.situation + ".jpg"),
                std::ios::binary)
      .write(reinterpret_cast<const char*>(frame->jpeg.data()),
             static_cast<std::streamsize>(frame->jpeg.size()));

  auto measured = canvas->measure(*page, {});
  ASSERT_TRUE(measured) << measured.error().to_string();
  const auto runs = text_runs(*measured);
  for (const auto& text : expected.shown) EXPECT_TRUE(shows(runs, text)) << "missing \"" << text << '"';
  for (const auto& text : expected.not_shown) EXPECT_FALSE(shows(runs, text)) << "shows \"" << text << '"';
  expect_readable(runs, smallest_run_height(*canvas));
}

INSTANTIATE_TEST_SUITE_P(EverySituation, ShippedFaces, testing::ValuesIn(expectations()),
                         [](const auto& info) {
                           const std::string style = info.param.style;
                           return std::string(info.param.face) + (style == "main" ? "" : "_" + style) + "_" +
                                  info.param.situation;
                         });

TEST(ShippedFacesCover, EverySituationOfEveryStyle) {
  for (const auto& [face, style] : face_styles) {
    for (auto situation : check::SITUATIONS) {
      EXPECT_TRUE(std::any_of(expectations().begin(), expectations().end(),
                              [&](const Expectation& e) {
                                return e.situation == situation && std::string(e.face) == face &&
                                       std::string(e.style) == style;
                              }))
          << face << " (" << style << ") in " << situation;
    }
  }
}

// The default face with the busy day's long texts moved to the top of the list.
class LongTexts : public testing::Test {
 protected:
  void SetUp() override {
    auto made = make_canvas(face_);
    ASSERT_TRUE(made) << made.error().to_string();
    canvas_.emplace(std::move(*made));
    nlohmann::json context = check::situation_context("busy");
    context["face"] = face_.id;
    context["style"] = "main";
    context["options"] = nlohmann::json::object();
    auto& sessions = context["sessions"];
    sessions.erase(sessions.begin(), sessions.begin() + 5);
    auto page = canvas_->render_page("main.html", jinja::from_json(context));
    ASSERT_TRUE(page) << page.error().to_string();
    auto measured = canvas_->measure(*page, {});
    ASSERT_TRUE(measured) << measured.error().to_string();
    measured_ = std::move(*measured);
  }

  // The one-line texts of each session card ("session-2-title" inside "session-2").
  template <typename Check>
  void for_each_card_text(Check check) const {
    for (const auto& card : measured_.boxes) {
      if (!card.id.starts_with("session-") || card.id.find('-', 8) != std::string::npos) continue;
      for (const auto& inner : measured_.boxes) {
        if (inner.id.starts_with(card.id + "-")) check(card, inner);
      }
    }
  }

  TestFace face_ = default_face();
  std::optional<render::Canvas> canvas_;
  htmldraw::Measurement measured_;
};

TEST_F(LongTexts, StayInsideTheirCardsAndTheSafeArea) {
  int texts = 0;
  for_each_card_text([&](const htmldraw::ElementBox& card, const htmldraw::ElementBox& inner) {
    ++texts;
    EXPECT_LE(inner.transform.e + inner.width, card.transform.e + card.width + 0.5f) << inner.id;
  });
  EXPECT_EQ(texts, 12);  // project, title and status of four cards
  expect_readable(text_runs(measured_), smallest_run_height(*canvas_));
}

TEST_F(LongTexts, EndInAnEllipsis) {
  for_each_card_text([&](const htmldraw::ElementBox&, const htmldraw::ElementBox& inner) {
    for (const auto& run : inner.text_runs) {
      EXPECT_LE(run.x + run.width, inner.transform.e + inner.width + 0.5f) << inner.id << ": " << run.text;
    }
  });
  // The long titles never fit beside the status; a long project name fits only beside a short status.
  const auto runs = text_runs(measured_);
  EXPECT_TRUE(shows(runs, "…"));
  EXPECT_FALSE(shows(runs, "fit on one line of any card"));
}

}  // namespace
}  // namespace kirova::faces_test

namespace kirova::faces_test {
namespace {

// A session without a title shows its branch in the title's place, once: the line under it doesn't
// repeat it.
TEST(AgentsFocus, AnUntitledSessionShowsItsBranchOnce) {
  const TestFace face = shipped_face("agents");
  auto canvas = make_canvas(face);
  ASSERT_TRUE(canvas) << canvas.error().to_string();
  auto loaded = faces::LoadedFace::load(face.folder);
  ASSERT_TRUE(loaded) << loaded.error().to_string();
  auto context = situation_json(face, "full", "focus");
  ASSERT_TRUE(context) << context.error().to_string();
  auto& first = (*context)["sessions"][0];
  first["title"] = "";
  first["branch"] = "fix-login-branch";
  auto page = canvas->render_page(loaded->templates.at("focus"), jinja::from_json(*context));
  ASSERT_TRUE(page) << page.error().to_string();
  std::size_t count = 0;
  for (auto at = page->find("fix-login-branch"); at != std::string::npos;
       at = page->find("fix-login-branch", at + 1))
    ++count;
  EXPECT_EQ(count, 1u);
}

// With no sessions, each style says why when the user switched an agent off.
TEST(AgentsFace, NoSessionsNamesTheAgentsSwitchedOff) {
  const TestFace face = shipped_face("agents");
  auto canvas = make_canvas(face);
  ASSERT_TRUE(canvas) << canvas.error().to_string();
  auto loaded = faces::LoadedFace::load(face.folder);
  ASSERT_TRUE(loaded) << loaded.error().to_string();
  const std::pair<nlohmann::json, std::string> cases[] = {
      {nlohmann::json::array(), "Claude Code and Codex sessions show up here as they start."},
      {{"Claude Code"}, "Claude Code is switched off in Settings."},
      {{"Claude Code", "Codex"}, "Claude Code and Codex are switched off in Settings."},
  };
  for (const char* style : {"main", "grid", "focus"}) {
    for (const auto& [off, hint] : cases) {
      auto context = situation_json(face, "empty", style);
      ASSERT_TRUE(context) << context.error().to_string();
      (*context)["agents_off"] = off;
      auto page = canvas->render_page(loaded->templates.at(style), jinja::from_json(*context));
      ASSERT_TRUE(page) << page.error().to_string();
      EXPECT_NE(page->find(hint), std::string::npos) << style << ": " << hint;
    }
  }
}

}  // namespace
}  // namespace kirova::faces_test
