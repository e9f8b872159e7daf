// The words of the agents and hosts settings: the session window's labels in two locales and its choices,
// the check sentences for every outcome, and the editor's button table for every step and outcome.
#include <gtest/gtest.h>

#include "app/hosts/step_buttons.h"
#include "app/hosts/wording.h"

namespace kirova::app::hosts {
namespace {

using Outcome = HostCheck::Outcome;
using Step = models::HostEditor::Step;
using Action = StepButton::Action;

// Runs each length through both locales. The words stay English in both, and just the decimal sign
// differs, so a row where the two columns match has no decimals to show.
TEST(SessionWindowText, EachKindOfLabel) {
  // Language and country are both given, so the expected texts don't depend on the settings of the
  // machine running the test.
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  const QLocale german(QLocale::German, QLocale::Germany);
  // The rows sit around the points where the wording changes. For instance, 100 minutes is 1.666
  // hours and reads 1.7, 2 hours loses its ".0" or ",0", and 744 is the top of the stored range.
  // The small fractions show that rounding to whole minutes comes before the choice of unit.
  const struct {
    double hours;
    const char* english;
    const char* german;
  } cases[] = {
      {2, "2 hours", "2 hours"},
      {1, "hour", "hour"},
      {1.0001, "hour", "hour"},  // 60 minutes once rounded
      {1.5, "1.5 hours", "1,5 hours"},
      {100.0 / 60, "1.7 hours", "1,7 hours"},
      {0.5, "30 minutes", "30 minutes"},
      {0.25, "15 minutes", "15 minutes"},
      {1.0 / 60, "minute", "minute"},
      {0, "0 minutes", "0 minutes"},
      {36, "36 hours", "36 hours"},
      {744, "744 hours", "744 hours"},
      {0.991, "59 minutes", "59 minutes"},  // 59.46 minutes
      {0.0083, "0 minutes", "0 minutes"},   // 0.498 minutes
      {0.0084, "minute", "minute"},         // 0.504 minutes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(session_window_text(c.hours, english), c.english) << c.hours;
    EXPECT_EQ(session_window_text(c.hours, german), c.german) << c.hours;
  }
}

// Calls the function without a locale, so its default argument is what is tested. The default is
// changed twice to show that it is looked up at each call and not kept from the first one.
TEST(SessionWindowText, FollowsTheDefaultLocaleWhenItChanges) {
  // A default-constructed QLocale is a copy of the current default. It is put back at the end
  // because the default belongs to the whole process and would otherwise leak into later tests.
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
  EXPECT_EQ(session_window_text(1.5), "1,5 hours");
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
  EXPECT_EQ(session_window_text(1.5), "1.5 hours");
  QLocale::setDefault(before);
}

// A current value that is already on offer, such as 2, isn't repeated. The others land in front
// of, behind and between the fixed choices, which shows that the list is sorted and not just
// extended.
TEST(SessionWindowChoices, TheFixedFiveAndTheCurrentValueInOrder) {
  EXPECT_EQ(session_window_choices(2), (std::vector<double>{1, 2, 4, 8, 24}));
  EXPECT_EQ(session_window_choices(0.5), (std::vector<double>{0.5, 1, 2, 4, 8, 24}));
  EXPECT_EQ(session_window_choices(168), (std::vector<double>{1, 2, 4, 8, 24, 168}));
  EXPECT_EQ(session_window_choices(5.5), (std::vector<double>{1, 2, 4, 5.5, 8, 24}));
  // Equal only when exactly equal: two choices then read "hour".
  EXPECT_EQ(session_window_choices(1.0001), (std::vector<double>{1, 1.0001, 2, 4, 8, 24}));
}

// Covers blanks on both sides, none at all, nothing but blanks, and a blank inside. The inner one
// has to stay, so that an address with a space in it can still be reported as a problem.
TEST(HostText, TrimsOnlySpacesAndTabs) {
  EXPECT_EQ(host_text("  box.local\t "), "box.local");
  EXPECT_EQ(host_text("me@box"), "me@box");
  EXPECT_EQ(host_text(" \t "), "");
  EXPECT_EQ(host_text("a b"), "a b");
}

// The connected sentence has the most variants: with and without a user, with one or two agents,
// and with none. The other outcomes have one sentence each, which doesn't use the user or the
// agents.
TEST(HostCheckText, EveryOutcome) {
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  // Fixes the host and the locale, so the calls below differ only in the outcome, the user and the
  // agents.
  const auto text = [&](Outcome outcome, std::optional<std::string> user, std::vector<std::string> agents) {
    return host_check_text(outcome, user, agents, "box.local", english);
  };
  EXPECT_EQ(text(Outcome::connected, "me", {"claude_code", "codex"}),
            "Connected as me. Found Claude Code and Codex sessions.");
  EXPECT_EQ(text(Outcome::connected, std::nullopt, {"codex"}), "Connected. Found Codex sessions.");
  // Names keep the order of the ids passed in, here Codex first, and an id that isn't a known
  // agent is left out of the sentence.
  EXPECT_EQ(text(Outcome::connected, "me", {"codex", "gemini", "claude_code"}),
            "Connected as me. Found Codex and Claude Code sessions.");
  // An empty list replaces the "Found" part altogether, and the host's name then appears in the
  // connected text too.
  EXPECT_EQ(text(Outcome::connected, std::nullopt, {}),
            "Connected, but there are no Claude Code or Codex sessions on box.local. If you expected some, "
            "check the user name.");
  EXPECT_EQ(text(Outcome::unreachable, std::nullopt, {}),
            "Couldn't reach box.local. Check the address, and that the computer is on and runs an SSH server "
            "such as OpenSSH.");
  // The app's name in this sentence comes from AppIdentity::name(), so changing it there means
  // changing this expectation.
  EXPECT_EQ(text(Outcome::needs_key, std::nullopt, {}),
            "box.local didn't accept this computer's SSH key. Enter your password for it once, and Lumetra "
            "will set up key login, so it's never needed again.");
  EXPECT_EQ(text(Outcome::host_key_changed, std::nullopt, {}),
            "box.local's identity has changed since this computer last connected. That's expected if it was "
            "reinstalled or replaced. If it wasn't, don't continue: someone could be intercepting the "
            "connection.");
  EXPECT_EQ(text(Outcome::wrong_password, std::nullopt, {}), "That password didn't work. Try again.");
  // Ends in a colon because the public key is shown after it.
  EXPECT_EQ(text(Outcome::passwords_off, std::nullopt, {}),
            "box.local doesn't accept passwords, so this computer's key needs adding another way. Add this "
            "line to ~/.ssh/authorized_keys on box.local:");
}

// Only the word that joins the names follows the locale, here "und". The rest of the sentence is
// fixed English.
TEST(HostCheckText, TheAgentsAreJoinedInTheLocalesListForm) {
  const QLocale german(QLocale::German, QLocale::Germany);
  EXPECT_EQ(host_check_text(Outcome::connected, "me", {"claude_code", "codex"}, "box", german),
            "Connected as me. Found Claude Code und Codex sessions.");
}

// Makes a check with nothing but its outcome set, so the buttons expected below can't depend on a
// user, a message or a list of agents.
HostCheck outcome(Outcome outcome) { return HostCheck{outcome, std::nullopt, std::nullopt, {}}; }

// Most rows differ between adding and editing just in the label of the save button. The follow-up
// button is the same in both.
TEST(StepButtons, TheTableForEveryStepAndOutcome) {
  // An empty second part of StepButtons means no follow-up button. While a check or set-up runs,
  // the save button keeps its label and action but is disabled. After a connected result it saves
  // directly, without a new check. The needs_key row has an empty password and the wrong_password
  // row a filled one, which covers "Set Up Login" both disabled and enabled.
  const struct {
    Step step;
    bool password_empty;
    StepButtons adding;
    StepButtons editing;
  } cases[] = {
      {Step::editing(), true, {{"Add Host", Action::submit, true}, {}}, {{"Save", Action::submit, true}, {}}},
      {Step::checking(),
       true,
       {{"Add Host", Action::submit, false}, {}},
       {{"Save", Action::submit, false}, {}}},
      {Step::setting_up(),
       true,
       {{"Add Host", Action::submit, false}, {}},
       {{"Save", Action::submit, false}, {}}},
      {Step::checked(outcome(Outcome::connected)),
       true,
       {{"Add Host", Action::save_anyway, true}, {}},
       {{"Save", Action::save_anyway, true}, {}}},
      {Step::checked(outcome(Outcome::needs_key)),
       true,
       {{"Add Anyway", Action::save_anyway, true},
        StepButton{"Set Up Login", Action::set_up_key_login, false}},
       {{"Save Anyway", Action::save_anyway, true},
        StepButton{"Set Up Login", Action::set_up_key_login, false}}},
      {Step::checked(outcome(Outcome::wrong_password)),
       false,
       {{"Add Anyway", Action::save_anyway, true},
        StepButton{"Set Up Login", Action::set_up_key_login, true}},
       {{"Save Anyway", Action::save_anyway, true},
        StepButton{"Set Up Login", Action::set_up_key_login, true}}},
  };
  // The second argument chooses the column: false for adding a host, true for editing one. The
  // step's kind is printed to help find the failing row. Rows for a checked step share one kind,
  // so the outcome has to be read from the buttons.
  for (const auto& c : cases) {
    EXPECT_EQ(step_buttons(c.step, false, c.password_empty), c.adding) << static_cast<int>(c.step.kind);
    EXPECT_EQ(step_buttons(c.step, true, c.password_empty), c.editing) << static_cast<int>(c.step.kind);
  }
  // These outcomes can't be settled with a password, so the follow-up runs the check again in
  // place of setting up a key. It is also the default button, which puts retrying ahead of saving
  // a host that failed its check.
  for (const Outcome retry : {Outcome::unreachable, Outcome::host_key_changed, Outcome::passwords_off}) {
    const auto buttons = step_buttons(Step::checked(outcome(retry)), true, true);
    EXPECT_EQ(buttons.save, (StepButton{"Save Anyway", Action::save_anyway, true}));
    EXPECT_EQ(buttons.follow_up, (StepButton{"Try Again", Action::submit, true}));
    EXPECT_TRUE(buttons.follow_up_is_default());
  }
  // A connected result has no follow-up button, so there is none to be the default.
  EXPECT_FALSE(step_buttons(Step::checked(outcome(Outcome::connected)), true, true).follow_up_is_default());
}

// Goes through the four states and five problems that the switches in wording.cpp handle. Whole
// texts are compared, including the single ellipsis character in "Connecting…", so three dots in
// its place would fail.
TEST(HostWords, StatesAndProblems) {
  EXPECT_EQ(state_text(HostStatus::State::connecting), "Connecting…");
  EXPECT_EQ(state_text(HostStatus::State::connected), "Connected");
  EXPECT_EQ(state_text(HostStatus::State::unreachable), "Unreachable");
  EXPECT_EQ(state_text(HostStatus::State::auth_failed), "Couldn't log in");
  EXPECT_EQ(problem_text(HostDraft::Problem::no_address), "Enter the computer's address.");
  EXPECT_EQ(problem_text(HostDraft::Problem::address), "Enter just the address, with no spaces.");
  EXPECT_EQ(problem_text(HostDraft::Problem::user), "Enter just the user name, with no spaces.");
  EXPECT_EQ(problem_text(HostDraft::Problem::port), "The port is a number from 1 to 65535.");
  EXPECT_EQ(problem_text(HostDraft::Problem::taken), "That host is already added.");
}

}  // namespace
}  // namespace kirova::app::hosts
