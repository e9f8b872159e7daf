// The three steps as the user walks them: the search and its two waits on the virtual clock, the radio
// list kept by television, "Skip" and "Continue", and the last button's two endings.
#include <QMessageBox>
#include <QRadioButton>
#include <QScrollBar>

#include "app/menu/menu_content.h"

#include "fixture.h"

namespace kirova::app::onboarding {
namespace {

using namespace std::chrono_literals;

using StepsTest = OnboardingWindowTest;

// Drives the real onboarding window through its three steps and reads the result back from its
// widgets, which are found by object name. Each test opens the window, moves on by clicking
// buttons, answers the engine's waiting searches by hand and advances the clock where a wait
// matters. Queued work has to run before its effect can be seen, so settle() usually stands
// between an action and its checks. The last button is followed to its two results: a stored end
// of onboarding, and either no cast or one.
TEST_F(StepsTest, WelcomeThenContinueSearchesWithASpinnerAndNoTelevisionToContinueWith) {
  open();
  ASSERT_EQ(view().current_step(), &welcome());
  EXPECT_EQ(part<QLabel>(welcome(), "welcomeTitle")->text(), "Welcome to Lumetra");
  EXPECT_EQ(
      part<QLabel>(welcome(), "welcomeText")->text(),
      "A live dashboard on your TV: your coding agents, or your day at a glance. It lives in the system "
      "tray.");
  EXPECT_FALSE(controller->finding_tvs());
  EXPECT_TRUE(engine->searches.empty()) << "the welcome step leaves the search to the next step";

  to_find_tv();
  EXPECT_TRUE(controller->finding_tvs());
  EXPECT_EQ(part<QLabel>(find_step(), "stepTitle")->text(), "Find your TV");
  EXPECT_EQ(part<QLabel>(find_step(), "stepSubtitle")->text(), "Lumetra looks for TVs on your network.");
  EXPECT_TRUE(shown(find_step(), "lookingRow"));
  EXPECT_EQ(part<QLabel>(find_step(), "lookingText")->text(), "Looking for TVs…");
  EXPECT_TRUE(find_step().findChild<Spinner*>()->turning());
  EXPECT_FALSE(shown(find_step(), "tvPicker"));
  EXPECT_FALSE(shown(find_step(), "blockedSection"));
  EXPECT_FALSE(shown(find_step(), "nothingFoundText"));
  EXPECT_FALSE(continue_on(find_step())->isEnabled());
  // click() on a disabled button does nothing, so the step has to stay where it is. This checks
  // the behaviour behind the disabled look.
  continue_on(find_step())->click();
  EXPECT_EQ(onboarding->step(), Step::find_tv);
}

TEST_F(StepsTest, FoundTelevisionsListAboveTheSearchWithTheFirstSelectedAndKeepTheirButtons) {
  open();
  to_find_tv();
  found(std::vector<TV>{tv_a, tv_b});
  ASSERT_TRUE(shown(find_step(), "tvPicker"));
  TvPicker* picker = find_step().picker();
  // Taken by value, so these ids can still be used after the later search has changed the
  // controller's list. The checks follow the controller's order and not the order in which the
  // answer was given.
  const auto listed = controller->tvs();
  ASSERT_EQ(listed.size(), 2u);
  QRadioButton* first = picker->button(listed[0].id());
  QRadioButton* second = picker->button(listed[1].id());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->text(), QString::fromStdString(listed[0].name));
  EXPECT_TRUE(first->isChecked());
  EXPECT_FALSE(second->isChecked());
  EXPECT_TRUE(continue_on(find_step())->isEnabled());
  EXPECT_TRUE(shown(find_step(), "lookingRow")) << "the search line stays below the list";
  // y() counts from the parent widget, so this comparison means something only while the list and
  // the search line share a parent.
  EXPECT_LT(picker->y(), part(find_step(), "lookingRow")->y());

  // The user's click is the model's choice.
  second->click();
  EXPECT_EQ(onboarding->clicked_id(), listed[1].id());
  EXPECT_TRUE(second->isChecked());
  EXPECT_FALSE(first->isChecked());

  // A later search keeps each listed television's button and the choice.
  search_again(std::vector<TV>{tv_a, tv_b, tv_c});
  ASSERT_EQ(controller->tvs().size(), 3u);
  // Pointer equality, not equal text: a button made anew for the same television would look right
  // here but would have lost the keyboard focus.
  EXPECT_EQ(picker->button(listed[0].id()), first);
  EXPECT_EQ(picker->button(listed[1].id()), second);
  EXPECT_TRUE(second->isChecked());
  for (std::size_t index = 0; index < controller->tvs().size(); ++index) {
    const QRadioButton* button = picker->button(controller->tvs()[index].id());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->objectName().toStdString(), "tvRadio:" + controller->tvs()[index].id());
    // The first button has none above it, and index is unsigned, so index - 1 would wrap round at
    // 0.
    if (index > 0) {
      EXPECT_GT(button->y(), picker->button(controller->tvs()[index - 1].id())->y());
    }
  }
}

TEST_F(StepsTest, AListLongerThanTheSpaceStopsGrowingAtItsLimitAndScrolls) {
  open();
  to_find_tv();
  found(std::vector<TV>{tv_a});
  TvPicker* picker = find_step().picker();
  // One row has to fit below the limit, or the check after the second search would not show that
  // the list grew until it was stopped.
  const int one = picker->height();
  EXPECT_GT(one, 0);
  EXPECT_LT(one, TvPicker::max_height);

  std::vector<TV> many;
  // Twelve rows are sure to overflow: the 11 gaps of 6 px take 66 of the 130 px, which leaves
  // about 5 px for each button.
  for (int index = 0; index < 12; ++index) {
    const std::string host = "10.0.1." + std::to_string(index);
    many.push_back(TV{"TV " + std::to_string(index), host, "http://" + host + "/d.xml", ""});
  }
  search_again(many);
  EXPECT_EQ(picker->height(), TvPicker::max_height);
  // A scroll bar's maximum is above 0 only when the content is taller than the view, so the rows
  // beyond the limit can be reached and are not just cut off.
  EXPECT_GT(picker->verticalScrollBar()->maximum(), 0);
}

TEST_F(StepsTest, ARefusedNetworkShowsTheFirewallHelpAfterTenSecondsAboveNoOtherStatus) {
  open();
  to_find_tv();
  found(std::vector<TV>{tv_a});
  // The refusal comes after a successful search, so the help has to appear beside a list that
  // already has a television in it.
  search_again(std::unexpected(models::EngineError{"Network is unreachable (os error 101)"}));
  ASSERT_EQ(controller->network_access(), models::NetworkAccess::blocked);

  // 9900 ms is still inside the wait and the next 100 ms make it exactly 10000, so the two halves
  // pin the limit from both sides.
  clock->advance(9900ms);
  settle();
  EXPECT_FALSE(shown(find_step(), "blockedSection"));
  EXPECT_TRUE(shown(find_step(), "lookingRow"));
  clock->advance(100ms);
  settle();
  EXPECT_TRUE(shown(find_step(), "blockedSection"));
  EXPECT_FALSE(shown(find_step(), "lookingRow"));
  EXPECT_FALSE(shown(find_step(), "nothingFoundText"));
  EXPECT_TRUE(shown(find_step(), "tvPicker")) << "the television already listed stays";
  const QString text = part<QLabel>(find_step(), "blockedText")->text();
  // The count checks that the name was really put in at both places; the comparison below uses the
  // function that builds the label's text and could not tell.
  EXPECT_EQ(text.count("Lumetra"), 2);
  EXPECT_EQ(text, local_network_denied_text());
  EXPECT_FALSE(text.contains("Mac") || text.contains("System Settings"));
  EXPECT_EQ(part<IconView>(find_step(), "blockedIcon")->icon(), ui::Icon::warning);

  part<QPushButton>(find_step(), "firewallHelpButton")->click();
  // The box is looked up straight after the click, with no settle() between, so the click has to
  // open it without waiting. A box run with exec() would hold the test inside click().
  auto* help = window->findChild<QMessageBox*>("firewallHelp");
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->text(), menu::firewall_help_text());
  help->close();
  settle();
}

TEST_F(StepsTest, NoTelevisionAfterTwentySecondsSaysSoAndContinueStaysOff) {
  open();
  to_find_tv();
  // An empty list is a successful answer, unlike the std::unexpected of the test above, so this
  // wait ends in the nothing-found text.
  found(std::vector<TV>{});
  // 19900 ms and then 100 ms more reach exactly 20000, the moment the search line gives way to the
  // text.
  clock->advance(19900ms);
  settle();
  EXPECT_TRUE(shown(find_step(), "lookingRow"));
  EXPECT_FALSE(shown(find_step(), "nothingFoundText"));
  clock->advance(100ms);
  settle();
  EXPECT_TRUE(shown(find_step(), "nothingFoundText"));
  EXPECT_FALSE(shown(find_step(), "lookingRow"));
  EXPECT_EQ(part<QLabel>(find_step(), "nothingFoundText")->text(),
            "No TVs found yet. Check that the TV is on and on the same network as this computer.");
  EXPECT_FALSE(continue_on(find_step())->isEnabled());

  // A television turning up later is listed and can be chosen.
  while (!engine->searches.empty()) engine->answer_search(std::vector<TV>{});
  // The searches still waiting were answered with nothing first, so this television comes from a
  // fresh search and not from one left over.
  search_again(std::vector<TV>{tv_c});
  EXPECT_FALSE(shown(find_step(), "nothingFoundText"));
  EXPECT_TRUE(shown(find_step(), "lookingRow"));
  // Nobody clicked a radio button: the first television to be listed is selected by itself, and
  // that is enough to enable Continue.
  EXPECT_TRUE(continue_on(find_step())->isEnabled());
}

TEST_F(StepsTest, SkipLeadsToDoneWhichClosesTheWindowAndCastsNothing) {
  open();
  to_find_tv();
  found(std::vector<TV>{tv_a});
  part<QPushButton>(find_step(), "skipButton")->click();
  settle();
  ASSERT_EQ(view().current_step(), &choose_step());
  // The television was listed and selected when Skip was clicked, so Skip has to drop the
  // selection and not carry it to the last step.
  EXPECT_FALSE(onboarding->picked_tv());
  EXPECT_EQ(finish_button()->text(), "Done");
  EXPECT_FALSE(controller->finding_tvs());

  finish_button()->click();
  // The window pointer turns null when the window is deleted. It still holds here and is null
  // after settle(), so the button's own click handler never runs on a deleted window.
  EXPECT_TRUE(window) << "the click only starts the end";
  settle();
  EXPECT_FALSE(window);
  EXPECT_EQ(onboarding_window(), nullptr);
  EXPECT_TRUE(store->onboarded());
  EXPECT_TRUE(engine->starts.empty());
}

TEST_F(StepsTest, TheChosenTelevisionNamesTheLastButtonWhichClosesTheWindowAndCastsToIt) {
  open();
  to_find_tv();
  found(std::vector<TV>{tv_a, tv_b});
  // Chosen by id and not by position, so the test holds whichever of the two is listed first.
  find_step().picker()->button(tv_a.id())->click();
  continue_on(find_step())->click();
  settle();
  ASSERT_EQ(view().current_step(), &choose_step());
  EXPECT_EQ(finish_button()->text(), "Show on Living room");
  EXPECT_EQ(part<QLabel>(choose_step(), "menuPlaceText")->text(),
            "Lumetra is in the system tray. Click the TV icon there to stop or switch TVs.");

  finish_button()->click();
  settle();
  EXPECT_FALSE(window);
  EXPECT_TRUE(store->onboarded());
  // The window is already gone while the start is still unanswered, so closing does not wait for
  // the television. The answer below lets the pending cast finish before the test ends.
  ASSERT_EQ(engine->starts.size(), 1u);
  EXPECT_EQ(engine->starts.front().tv, tv_a);
  engine->answer_start();
  settle();
}

TEST_F(StepsTest, WithoutATrayTheTextsPointToTheProgramStartedAgain) {
  open(MenuPlace::window);
  EXPECT_FALSE(part<QLabel>(welcome(), "welcomeText")->text().contains("tray"));
  // The last step's text can be read while the welcome is showing, because the steps and their
  // texts exist as soon as the window is open.
  EXPECT_FALSE(part<QLabel>(choose_step(), "menuPlaceText")->text().contains("tray"));
  EXPECT_EQ(
      part<QLabel>(find_step(), "incomingText")->text(),
      "If a firewall is on, allow incoming connections to Lumetra: the TV fetches the picture from this "
      "computer.");
}

}  // namespace
}  // namespace kirova::app::onboarding
