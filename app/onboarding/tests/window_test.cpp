// The window itself: one at a time, its size and buttons in the title bar, Return, the model's close
// action, and closing it by hand at the first step.
#include <QApplication>
#include <QTest>

#include "fixture.h"

namespace kirova::app::onboarding {
namespace {

using WindowTest = OnboardingWindowTest;

// Delivers the deletion a closed window asked for.
void deliver_deletions() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

TEST_F(WindowTest, ASecondShowBringsTheOpenWindowForwardAndMakesNoOther) {
  open();
  ASSERT_TRUE(window);
  EXPECT_EQ(onboarding_window(), window.data());
  const auto count = [] {
    int windows = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
      windows += widget->objectName() == "onboardingWindow";
    return windows;
  };
  EXPECT_EQ(count(), 1);
  window->hide();
  EXPECT_EQ(show_onboarding_window(*onboarding, *settings, *controller, MenuPlace::tray), window.data());
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(count(), 1);
}

TEST_F(WindowTest, TitledAndClosableOnlyAtAFixedContentSize) {
  open();
  EXPECT_EQ(window->windowTitle(), "Welcome to Lumetra");
  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowTitleHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(window->size(), QSize(500, 380));
  EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "not resizable";
  // The same size on every step.
  to_find_tv();
  found(std::vector<TV>{tv_a, tv_b, tv_c});
  EXPECT_EQ(window->size(), QSize(500, 380));
}

TEST_F(WindowTest, ReturnPressesTheStepsDefaultButtonWhenItIsEnabled) {
  open();
  QTest::keyClick(window.data(), Qt::Key_Return);
  settle();
  ASSERT_EQ(onboarding->step(), Step::find_tv);
  QTest::keyClick(window.data(), Qt::Key_Return);
  EXPECT_EQ(onboarding->step(), Step::find_tv) << "Continue is off without a television";
  found(std::vector<TV>{tv_b});
  // With the focus on a radio button, Return still goes to Continue.
  find_step().picker()->button(tv_b.id())->setFocus();
  QTest::keyClick(find_step().picker()->button(tv_b.id()), Qt::Key_Return);
  settle();
  ASSERT_EQ(onboarding->step(), Step::choose_face);
  EXPECT_EQ(onboarding->picked_tv(), tv_b);
}

TEST_F(WindowTest, TheModelsCloseActionClosesTheWindowAndLaterDoesNothing) {
  open();
  to_find_tv();
  part<QPushButton>(find_step(), "skipButton")->click();
  settle();
  QPointer<OnboardingWindow> first = window;
  models::spawn([this] { return onboarding->finish(); });
  settle();
  deliver_deletions();
  EXPECT_FALSE(first);
  EXPECT_EQ(onboarding_window(), nullptr);
  EXPECT_TRUE(onboarding->is_over());
}

TEST_F(WindowTest, ClosingOnTheWelcomeStepEndsOnboardingAndStartsTheSearch) {
  open();
  ASSERT_TRUE(engine->searches.empty());
  window->close();
  EXPECT_EQ(onboarding_window(), nullptr) << "closed at once";
  deliver_deletions();
  EXPECT_FALSE(window);
  EXPECT_TRUE(onboarding->is_over());
  EXPECT_TRUE(store->onboarded());
  settle();
  EXPECT_EQ(engine->searches.size(), 1u) << "the launch left the search to onboarding";
  EXPECT_FALSE(onboarding->should_show()) << "no window at the next launch";

  // Asked again, a new window is made (the launch never does, since onboarding is over).
  open();
  EXPECT_TRUE(window);
}

TEST_F(WindowTest, ClosingOnTheFindStepEndsTheFasterSearchAndCastsNothing) {
  open();
  to_find_tv();
  found(std::vector<TV>{tv_a});
  window->close();
  deliver_deletions();
  EXPECT_TRUE(store->onboarded());
  EXPECT_FALSE(controller->finding_tvs());
  settle();
  EXPECT_TRUE(engine->starts.empty());
}

}  // namespace
}  // namespace kirova::app::onboarding
