// The settings window over the real models and the real core, without a television: opened as the
// menu's "Settings…" opens it, the "home" face selected from its thumbnail shows its calendars,
// reminders and weather sections, a changed option redraws the preview with it, and screenshots of the
// whole window for the agents and home faces in both looks; a face saved while it is open shows up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPushButton>
#include <QScrollArea>
#include <cstdlib>
#include <filesystem>

#include "app/settings/face_options.h"
#include "app/settings/face_picker.h"
#include "app/settings/option_control.h"
#include "app/settings/preview.h"
#include "shell/app_model.h"
#include "shell/settings_opener.h"
#include "shots.h"

namespace kirova::app::shell {
namespace {

namespace fs = std::filesystem;

bool spin_until(const std::function<bool()>& done, int limit_ms = 120'000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < limit_ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// The mean lightness of a JPEG preview, 0 to 1.
double lightness(const std::string& jpeg) {
  const QImage image = QImage::fromData(QByteArray::fromStdString(jpeg)).scaled(64, 36);
  double sum = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) sum += image.pixelColor(x, y).lightnessF();
  return sum / (image.width() * image.height());
}

class SettingsWindowOverTheCore : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("kirova-settings-e2e-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "home");
    // Nothing of the person running the tests is read: no calendars, no ssh configuration, no keyring.
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    ShellPlaces places;
    places.faces_dir = std::string(KIROVA_SOURCE_DIR) + "/faces";
    places.data_dir = (root / "data" / "lumetra").string();
    places.user_faces_dir = places.data_dir + "/Faces";
    places.socket_path = places.data_dir + "/mcp.sock";
    places.settings_file = root / "config" / "settings.json";
    places.token_file = fs::path(places.data_dir) / "mcp-token";
    model = std::make_unique<AppModel>(places);
    opener = std::make_unique<SettingsOpener>(*model);
  }
  void TearDown() override {
    opener.reset();
    spin_until([] { return false; }, 200);
    if (model->face_server()) model->face_server()->stop();
    model.reset();
    fs::remove_all(root);
  }
  settings::SettingsWindow& window() { return *opener->window(); }
  void choose(const std::string& face) {
    auto* thumb = window().picker()->thumbnail(face);
    ASSERT_NE(thumb, nullptr) << face;
    thumb->click();
    ASSERT_TRUE(spin_until([&] { return model->faces().selected_id() == face; }));
  }

  fs::path root;
  std::unique_ptr<AppModel> model;
  std::unique_ptr<SettingsOpener> opener;
};

TEST_F(SettingsWindowOverTheCore, TheHomeFaceShowsItsSectionsAndAnOptionRedrawsThePreview) {
  opener->open();
  ASSERT_NE(opener->window(), nullptr);
  ASSERT_TRUE(spin_until([&] { return model->settings().is_visible(); })) << "the observer reports it shown";
  EXPECT_EQ(settings_window(), opener->window());
  ASSERT_TRUE(spin_until([&] { return window().picker()->thumbnail("home") != nullptr; }))
      << model->faces().load_error().value_or("no error");
  ASSERT_TRUE(spin_until([&] { return model->settings().preview().has_value(); }))
      << model->settings().preview_error().value_or("no error");

  choose("home");
  const auto kinds = [&] {
    std::vector<unsigned> shown;
    for (const auto& [raw, section] : window().data_sections()) shown.push_back(raw);
    return shown;
  };
  // The main style draws no reminders; the morning style does.
  EXPECT_EQ(kinds(), (std::vector<unsigned>{1, 4})) << "calendar and weather, the manifest's order";
  auto* style = window().face_options()->style_picker();
  const int morning = style->findData("morning");
  ASSERT_GE(morning, 0);
  style->setCurrentIndex(morning);
  emit style->activated(morning);
  ASSERT_TRUE(spin_until([&] { return kinds().size() == 3; }));
  EXPECT_EQ(kinds(), (std::vector<unsigned>{1, 2, 4})) << "calendar, reminders and weather";
  EXPECT_EQ(window().data_sections()[1].second->objectName(), "remindersSection");
  EXPECT_FALSE(window().agents_place()->isVisibleTo(&window()));

  // Dark, then light: the preview is drawn again with the option each time.
  auto* appearance = window().face_options()->control("appearance");
  ASSERT_NE(appearance, nullptr);
  const auto preview_lightness = [&] {
    const auto& preview = model->settings().preview();
    return preview ? lightness(*preview) : -1.0;
  };
  appearance->findChild<QPushButton*>("segment:dark")->click();
  ASSERT_TRUE(spin_until([&] {
    const double shown = preview_lightness();
    return shown >= 0 && shown < 0.3;
  })) << preview_lightness();
  const double dark = preview_lightness();
  appearance->findChild<QPushButton*>("segment:light")->click();
  ASSERT_TRUE(spin_until([&] { return preview_lightness() > dark + 0.3; })) << preview_lightness();
  EXPECT_EQ(model->cast().showing().options.at("appearance"), "light");
  EXPECT_EQ(window().preview()->shows(), settings::SettingsPreview::Shows::image);

  // The whole window, for a person to look at.
  for (const char* face : {"agents", "home"}) {
    choose(face);
    // The preview has been drawn again for the face: agents is dark, home was left light.
    const bool agents = std::string(face) == "agents";
    ASSERT_TRUE(spin_until([&] { return agents ? preview_lightness() < 0.3 : preview_lightness() > 0.5; }))
        << face << " " << preview_lightness();
    for (const bool dark_look : {true, false}) {
      window().setPalette(ui::testing::palette_for(dark_look));
      QWidget* form = window().findChild<QScrollArea*>("form")->widget();
      const QImage shot = ui::testing::grab(form);
      ui::testing::save_shot(shot, QString("settings-window-%1-%2").arg(face, dark_look ? "dark" : "light"));
      // The selected thumbnail's border in the accent colour.
      auto* thumb = window().picker()->thumbnail(face);
      const QPoint border = thumb->mapTo(form, QPoint(72, 1));
      EXPECT_TRUE(
          ui::testing::near(shot.pixelColor(border * shot.devicePixelRatio()), QColor(0x0a, 0x84, 0xff)))
          << face;
    }
  }
  window().close();
  EXPECT_TRUE(spin_until([&] { return !model->settings().is_visible(); }));
}

// An AI app saves a face while the window stays open: it shows up with its thumbnail, no reopening.
TEST_F(SettingsWindowOverTheCore, AFaceSavedWhileTheWindowIsOpenAppearsWithItsThumbnail) {
  opener->open();
  ASSERT_NE(opener->window(), nullptr);
  ASSERT_TRUE(spin_until([&] { return window().picker()->thumbnail("agents") != nullptr; }))
      << model->faces().load_error().value_or("no error");
  ASSERT_TRUE(spin_until([&] { return model->settings().thumbnails().contains("agents"); }));
  EXPECT_EQ(window().picker()->thumbnail("made"), nullptr);

  const fs::path saved = root / "data" / "lumetra" / "Faces" / "made";
  fs::create_directories(saved.parent_path());
  fs::copy(fs::path(KIROVA_SOURCE_DIR) / "faces" / "agents", saved, fs::copy_options::recursive);
  ASSERT_TRUE(spin_until([&] {
    return window().picker()->thumbnail("made") != nullptr && model->settings().thumbnails().contains("made");
  })) << model->faces().load_error().value_or("no error");
  EXPECT_TRUE(model->settings().is_visible()) << "the window was never closed";
  window().close();
  EXPECT_TRUE(spin_until([&] { return !model->settings().is_visible(); }));
}

}  // namespace
}  // namespace kirova::app::shell
