// The first-run window over real models (cast controller, settings and onboarding) on the fake engine, a
// memory store and the virtual clock, with the steps a user takes.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <memory>
#include <string>
#include <vector>

#include "app/onboarding/choose_face_step.h"
#include "app/onboarding/find_tv_step.h"
#include "app/onboarding/onboarding_window.h"
#include "app/onboarding/welcome_step.h"
#include "models/testing/fakes.h"

namespace kirova::app::onboarding {

using models::settle;
using models::TV;
using Step = models::OnboardingModel::Step;

// Lets tests walk the first-run window as a user would, over real models whose engine, store and
// clock are fakes. SetUp gives the engine two faces and builds the models; a test then calls open
// and moves on with to_find_tv, found or to_choose_face, which click the real buttons and settle
// after each action. The engine, store and clock outlive the models, so a test can call
// drop_models, swap the store and call make_models again.
struct OffLoginItem final : models::LoginItem {
  models::LoginItemStatus status() const override { return models::LoginItemStatus::disabled; }
  // Reports success but changes nothing, so the status stays disabled even after being switched
  // on.
  base::Result<void> set(bool) override { return {}; }
};

// A JPEG of one colour, as a thumbnail would be.
inline std::string jpeg_of(QColor colour) {
  QImage image(320, 180, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // JPEG is lossy, so even at quality 95 a pixel read back may differ a little from the colour
  // given; compare with a tolerance.
  image.save(&buffer, "JPG", 95);
  return bytes.toStdString();
}

class OnboardingWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine->faces = {models::Face{"agents", "Agents", "Sessions of coding agents", {}, {}, {}, false},
                     models::Face{"home", "Home", "The day at a glance", {}, {}, {}, false}};
    make_models();
  }

  void TearDown() override { drop_models(); }

  // The order matters: settings refers to the controller, and onboarding to both.
  void make_models() {
    controller = std::make_unique<models::CastController>(engine, store, models::Timing{}, clock);
    settings = std::make_unique<models::SettingsModel>(engine, store, *controller, nullptr, nullptr, nullptr,
                                                       nullptr, nullptr, std::make_shared<OffLoginItem>(),
                                                       models::PreviewTiming{}, clock);
    onboarding = std::make_unique<models::OnboardingModel>(*controller, *settings, store,
                                                           models::OnboardingTiming{}, clock);
  }

  void drop_models() {
    // The window goes first because its widgets refer to the models. A plain delete skips its
    // closeEvent, so this does not end onboarding, and it clears the process-wide pointer, so the
    // next open makes a new window.
    delete window.data();
    onboarding.reset();
    settings.reset();
    controller.reset();
    settle();
    // Requests still waiting are answered with the models already gone, and starts are refused
    // until none is left. The loop relies on each refusal taking its entry out of the list.
    engine->answer_outstanding();
    while (!engine->starts.empty()) engine->refuse_start("gone");
    settle();
  }

  void open(MenuPlace place = MenuPlace::tray) {
    // While a window is open this returns that same one and ignores the place given.
    window = show_onboarding_window(*onboarding, *settings, *controller, place);
    settle();
  }

  OnboardingView& view() { return *window->view(); }
  WelcomeStep& welcome() { return *view().welcome(); }
  FindTvStep& find_step() { return *view().find_tv(); }
  ChooseFaceStep& choose_step() { return *view().choose_face(); }
  template <class T = QWidget>
  T* part(QWidget& step, const char* name) {
    // Searches nested children too. A missing one fails the test but still returns null, so a
    // caller that dereferences the result at once would crash.
    auto* found = step.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  // Asks whether the part would show if its step did, which also works for a step that is not in
  // front; isVisible would be false there.
  bool shown(QWidget& step, const char* name) { return part(step, name)->isVisibleTo(&step); }
  QPushButton* continue_on(QWidget& step) { return part<QPushButton>(step, "continueButton"); }
  QPushButton* finish_button() { return part<QPushButton>(choose_step(), "finishButton"); }

  // Welcome, then "Continue": the search starts.
  void to_find_tv() {
    continue_on(welcome())->click();
    settle();
    // A failed ASSERT leaves only this helper, and the calling test carries on.
    ASSERT_EQ(onboarding->step(), Step::find_tv);
    ASSERT_EQ(view().current_step(), &find_step());
  }
  // Answers the search that runs.
  void found(models::EngineResult<std::vector<TV>> tvs) {
    // Lets a search that was just started reach the engine, so there is one to answer.
    settle();
    ASSERT_FALSE(engine->searches.empty());
    engine->answer_search(std::move(tvs));
    settle();
  }
  // Starts another search and answers it.
  void search_again(models::EngineResult<std::vector<TV>> tvs) {
    controller->restart_discovery();
    found(std::move(tvs));
  }
  // Begins with the welcome step's button, so it expects a newly opened window.
  void to_choose_face(std::vector<TV> tvs) {
    to_find_tv();
    found(std::move(tvs));
    continue_on(find_step())->click();
    settle();
    ASSERT_EQ(view().current_step(), &choose_step());
  }

  std::shared_ptr<models::testing::FakeEngine> engine = std::make_shared<models::testing::FakeEngine>();
  std::shared_ptr<models::MemoryStore> store = std::make_shared<models::MemoryStore>();
  std::shared_ptr<models::VirtualClock> clock = std::make_shared<models::VirtualClock>();
  std::unique_ptr<models::CastController> controller;
  std::unique_ptr<models::SettingsModel> settings;
  std::unique_ptr<models::OnboardingModel> onboarding;
  // Turns null when the window deletes itself after closing; view and the step helpers need it
  // open.
  QPointer<OnboardingWindow> window;

  const TV tv_a{"Living room", "10.0.0.2", "http://10.0.0.2/a.xml", ""};
  const TV tv_b{"Bedroom", "10.0.0.3", "http://10.0.0.3/b.xml", ""};
  const TV tv_c{"Kitchen", "10.0.0.4", "http://10.0.0.4/c.xml", ""};
};

}  // namespace kirova::app::onboarding
