// The settings window's models over the models' fakes: the fake engine with faces of every kind, a memory
// store, the virtual clock, the calendar feed on a fake event store, the weather feed on a fake service,
// an update host without an updater, and connections whose face tools server did not start.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>

#include "app/settings/settings_window.h"
#include "models/homedata/testing/fake_event_store.h"
#include "models/testing/fakes.h"
#include "models/weather/testing/fake_weather_service.h"

namespace kirova::app::settings::testing {

using Kind = models::FaceOption::Kind;
using models::Face;
using models::FaceOption;

// A small JPEG of one colour, with the face's name written on it, as a face's picture.
inline std::string picture(const QColor& colour, const QString& words = {}) {
  // 16:9 like the preview, and without alpha, which JPEG cannot store.
  QImage image(320, 180, QImage::Format_RGB32);
  image.fill(colour);
  if (!words.isEmpty()) {
    // The painter lives in this block so that it has finished with the image before the image is
    // saved.
    QPainter painter(&image);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    // Given in pixels, so the words take the same size whatever the screen's resolution.
    font.setPixelSize(28);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, words);
  }
  // The buffer writes into `bytes` without owning it, so `bytes` is declared first and outlives
  // it.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 90);
  // Copies by length, so zero bytes within the JPEG do not cut it short.
  return bytes.toStdString();
}

// A face that needs no calendar, reminders or weather, with two layouts to choose from.
inline Face agents_face() {
  return Face{"agents",
              "Agents",
              "The time and your coding agents.",
              {{"main", "List"}, {"grid", "Grid"}},
              {{"show_usage", "Show tokens and cost", Kind::toggle, {}, "false"}},
              {},
              false};
}

// Calendar, reminders and weather, each with its show toggle, and an appearance that can follow the sun
// (not the shipped "home", whose style rules the faces model knows).
inline Face home_face() {
  // The id is "day" although the name shown is "Home", so tests look it up as "day".
  return Face{"day",
              "Home",
              "The time, your calendar and reminders, and the weather.",
              {{"main", "Main"}},
              {{"appearance",
                "Appearance",
                Kind::choice,
                {{"auto", "Auto"}, {"dark", "Dark"}, {"light", "Light"}},
                "auto"},
               {"accent", "Accent", Kind::colour, {}, "#0a84ff"},
               {"show_calendar", "Show calendar", Kind::toggle, {}, "true"},
               {"show_reminders", "Show reminders", Kind::toggle, {}, "true"},
               {"show_weather", "Show weather", Kind::toggle, {}, "true"}},
              {"weather", "calendar", "reminders"},
              false};
}

// Whether `widget` is on screen once `top` is.
inline bool shown(QWidget* widget, QWidget* top) { return widget && widget->isVisibleTo(top); }

// The one face here whose last field is true, which marks it as the user's own and lets it be
// deleted. Its single option is a text.
inline Face own_face() {
  return Face{
      "mine", "Matrix", "Green rain.", {{"main", "Main"}}, {{"title", "Title", Kind::text, {}, "Hello"}},
      {},     true};
}

// Finds no tool on the computer, so the connections have nothing to run; run() gives a default
// result without starting a process.
struct NoTools final : models::connections::AgentTools {
  QCoro::Task<std::optional<std::filesystem::path>> locate(std::string) override { co_return std::nullopt; }
  QCoro::Task<models::connections::ToolRun> run(std::filesystem::path, std::vector<std::string>) override {
    co_return models::connections::ToolRun{};
  }
};

// Reports the app as not installed and gives no launch date; restart() finishes at once without
// doing anything.
struct NoClaude final : models::connections::ClaudeApp {
  bool is_installed() const override { return false; }
  std::optional<models::connections::WallTime> launch_date() const override { return std::nullopt; }
  QCoro::Task<> restart() override { co_return; }
};

struct TestLoginItem final : models::LoginItem {
  models::LoginItemStatus current = models::LoginItemStatus::disabled;
  std::optional<std::string> refusal;
  models::LoginItemStatus status() const override { return current; }
  base::Result<void> set(bool on) override {
    // Checked before anything changes, so a refused switch returns the text as an error and leaves
    // `current` as it was.
    if (refusal) return base::fail(*refusal);
    current = on ? models::LoginItemStatus::enabled : models::LoginItemStatus::disabled;
    return {};
  }
};

// The fakes exist from the start, the feeds and the settings model after build(), and the window
// after open(). A test can therefore prepare the store or the engine first and have the models
// start from that.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine->faces = {agents_face(), home_face(), own_face()};
    // The id is written on the picture and "day" gets a colour of its own, so faces can be told
    // apart by their pictures.
    engine->draw = [](const models::Showing& showing) -> models::EngineResult<std::string> {
      return picture(showing.face_id == "day" ? QColor(0x1c, 0x3d, 0x5a) : QColor(0x2d, 0x2d, 0x30),
                     QString::fromStdString(showing.face_id));
    };
  }
  // Goes from the users to what they use: the window refers to the settings model, which holds
  // plain pointers to both feeds and refers to the controller. Another order would leave one of
  // them pointing at a destroyed object.
  void TearDown() override {
    window.reset();
    settings.reset();
    weather.reset();
    calendar.reset();
    models::settle();
    // Lookups a test left unanswered are ended here, after the feed that asked for them has gone.
    service->end_outstanding();
    controller.reset();
    models::settle();
    // The engine's held calls are answered last, and the settle() after it lets whatever waited on
    // them finish.
    engine->answer_outstanding();
    models::settle();
  }

  void build() {
    // The time is fixed at a default DateTime and the calendar at one zone and locale, so results
    // do not depend on the day or the machine.
    calendar = std::make_unique<models::CalendarFeed>(
        events, store, models::DayWords{}, models::FeedTiming{}, [] { return models::DateTime{}; },
        [] {
          return models::Calendar{"Europe/London", "en_GB", "gregorian"};
        },
        clock, [](std::string, std::optional<std::string>) -> QCoro::Task<> { co_return; });
    weather = std::make_unique<models::WeatherFeed>(
        service, store, models::DayWords{}, [] { return models::TemperatureScale::celsius; },
        models::WeatherTiming{}, [] { return models::DateTime{}; },
        [] {
          return models::Calendar{"Europe/London", "en_GB", "gregorian"};
        },
        clock, [](std::string, std::optional<std::string>) -> QCoro::Task<> { co_return; });
    // Takes plain pointers to the feeds, so both must already exist here and must outlive it.
    settings = std::make_unique<models::SettingsModel>(engine, store, *controller, nullptr, calendar.get(),
                                                       weather.get(), nullptr, nullptr, login,
                                                       models::PreviewTiming{}, clock);
  }
  void open() {
    // open() builds the models itself, so a test calls either build() or open(), not both.
    build();
    window = std::make_unique<SettingsWindow>(SettingsWindowParts{
        *settings, *controller, updates, connections, [this](QWidget*, std::function<void()> chosen) {
          // Counted before the check, so a dismissed dialog counts as asked too.
          ++folders_asked;
          if (folder_chosen) chosen();
        }});
  }
  // Lists the faces and selects one.
  void select(const std::string& id) {
    // Loads just when the list is empty, so selecting a second face does not read the faces again.
    if (settings->faces().faces().empty()) {
      models::spawn([this] { return settings->faces().load(); });
      models::settle();
    }
    // The face is captured by copy, so the call does not hang on the list entry. An id that is not
    // listed selects nothing and raises no error.
    for (const auto& face : settings->faces().faces())
      if (face.id == id) models::spawn([this, face] { return settings->faces().select(face); });
    models::settle();
  }
  // Gives a reference into the model's own list, so it should not be kept across a reload. An
  // unknown id throws, which fails the test at once.
  const Face& listed(const std::string& id) {
    for (const auto& face : settings->faces().faces())
      if (face.id == id) return face;
    throw std::runtime_error("not listed: " + id);
  }
  // The keys of the window's data sections in the order they are iterated. It needs open() first,
  // as `window` is null until then.
  std::vector<unsigned> data_kinds() {
    std::vector<unsigned> kinds;
    for (const auto& [raw, section] : window->data_sections()) kinds.push_back(raw);
    return kinds;
  }

  // The engine, store and clock come before the controller because members are initialised in this
  // order and its initialiser uses all three.
  std::shared_ptr<models::testing::FakeEngine> engine = std::make_shared<models::testing::FakeEngine>();
  std::shared_ptr<models::MemoryStore> store = std::make_shared<models::MemoryStore>();
  std::shared_ptr<models::VirtualClock> clock = std::make_shared<models::VirtualClock>();
  std::unique_ptr<models::CastController> controller =
      std::make_unique<models::CastController>(engine, store, models::Timing{}, clock);
  std::shared_ptr<models::testing::FakeEventStore> events =
      std::make_shared<models::testing::FakeEventStore>();
  std::shared_ptr<models::testing::FakeWeatherService> service =
      std::make_shared<models::testing::FakeWeatherService>();
  std::shared_ptr<TestLoginItem> login = std::make_shared<TestLoginItem>();
  Updates updates{BuildInfo{"Lumetra", "app.lumetra", "1.0", "", ""}, nullptr, clock};
  models::connections::AgentConnections connections{
      models::connections::FaceServerStatus::failed("the socket is in use"),
      "lumetra",
      models::connections::AgentPaths::for_home("/nonexistent", {}),
      std::make_shared<NoTools>(),
      std::make_shared<NoClaude>(),
      std::make_shared<models::BlockingPool>(1)};
  // Null until build() runs. They are declared in the order they depend on each other, so even
  // plain destruction takes the window first and the feeds last.
  std::unique_ptr<models::CalendarFeed> calendar;
  std::unique_ptr<models::WeatherFeed> weather;
  std::unique_ptr<models::SettingsModel> settings;
  std::unique_ptr<SettingsWindow> window;
  int folders_asked = 0;
  // Set to false to act out a dialog closed without a choice.
  bool folder_chosen = true;
};

}  // namespace kirova::app::settings::testing
