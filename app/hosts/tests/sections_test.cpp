// The agents and hosts sections over the real agents and settings models on the fake ssh calls: the
// session window picker's choices and labels, the agent toggles, the hosts' rows with their dots, states
// and tooltips kept by identity, "Edit…" and "Add Host…", the error line, and polling only while visible.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "app/hosts/agents_section.h"
#include "app/hosts/host_row.h"
#include "app/hosts/remote_hosts_section.h"
#include "app/hosts/status_dot.h"
#include "app/ui/theme.h"
#include "fixture.h"

namespace kirova::app::hosts {
namespace {

using std::chrono_literals::operator""ms;
using std::chrono_literals::operator""s;
using State = HostStatus::State;
using testing::check;
using testing::kBox;
using testing::status;

// Drives the two settings sections over real models and checks what a user would see, finding the
// child widgets by object name. Each test calls build() before it makes a section, since build()
// creates the models the sections refer to, and hands the section to keep(), which owns it until
// the next build() or teardown. Statuses reach the rows through the fake sources and a refresh of
// the agents model. The polling tests advance the fixture's virtual clock by hand and count the
// reads the fake has seen.
class SectionsTest : public testing::HostsTest {
 protected:
  QStringList picker_texts(QComboBox* picker) {
    QStringList texts;
    for (int i = 0; i < picker->count(); ++i) texts << picker->itemText(i);
    return texts;
  }
  // Shown, but with polling left off, as it is from the start, so the section begins no status
  // reads of its own behind a test's back.
  RemoteHostsSection* hosts_section() {
    auto* section = keep(new RemoteHostsSection(*agents, clock));
    section->show();
    models::settle();
    return section;
  }
  // Searches inside one row, because the rows' parts share their object names and a search from
  // the section could return another host's.
  template <class W>
  W* in(HostRow* row, const char* name) {
    return row->findChild<W*>(name);
  }
  // Replaces the whole fake list, so a host left out has no status afterwards. run() waits for the
  // refresh to return, so the rows can be checked on the next line.
  void statuses(std::vector<HostStatus> listed) {
    sources->statuses = std::move(listed);
    run(agents->refresh_status());
  }
};

// The fixture's kBuild without its port. Its identity is then the user and the alias, "me@build",
// which the row lookups and statuses below use.
const RemoteHost kBuildOnDefaultPort{"build", true, "me", std::nullopt, "Build server"};

TEST_F(SectionsTest, ThePickerListsTheFixedWindowsWithTheCurrentOneSelected) {
  build();
  auto* section = keep(new AgentsSection(*settings));
  QComboBox* picker = section->picker();
  EXPECT_EQ(picker_texts(picker), (QStringList{"hour", "2 hours", "4 hours", "8 hours", "24 hours"}));
  EXPECT_EQ(picker->currentText(), "2 hours");

  // Half an hour is not one of the five fixed windows, so the picker gains a sixth entry for it,
  // first because it is the smallest.
  settings->set_session_hours(0.5);
  EXPECT_EQ(picker_texts(picker),
            (QStringList{"30 minutes", "hour", "2 hours", "4 hours", "8 hours", "24 hours"}));
  EXPECT_EQ(picker->currentIndex(), 0);

  // A value set elsewhere takes its place in the order and reads as its own label.
  const struct {
    double hours;
    const char* label;
    // The place in the sorted list of six: values below an hour come first at 0, 36 and 744 come
    // after 24 hours at 5, and 1.0001 follows the fixed 1 at index 1.
    int index;
  } cases[] = {{0.25, "15 minutes", 0}, {1.0 / 60, "minute", 0}, {0, "0 minutes", 0},
               {36, "36 hours", 5},     {744, "744 hours", 5},   {1.0001, "hour", 1}};
  for (const auto& c : cases) {
    // The extra entry exists only for the current value. Each new one replaces the last, so the
    // count stays at five fixed windows plus one.
    settings->set_session_hours(c.hours);
    EXPECT_EQ(picker->count(), 6) << c.hours;
    EXPECT_EQ(picker->currentIndex(), c.index) << c.hours;
    EXPECT_EQ(picker->currentText(), c.label) << c.hours;
  }
  EXPECT_EQ(picker->itemText(0), "hour") << "1 and 1.0001 are two choices that both read hour";

  // Choosing a window sets it in the settings model, which saves it; the picker follows.
  emit picker->activated(4);
  // The 1.0001 entry is still listed here, so the indices run hour, hour, 2, 4, 8, 24 and index 4
  // is 8 hours.
  EXPECT_EQ(settings->session_hours(), 8);
  EXPECT_EQ(store->session_hours(), 8);
  // 8 is a fixed window, so the extra entry is gone and five are left.
  EXPECT_EQ(picker->count(), 5);
  EXPECT_EQ(picker->currentText(), "8 hours");
}

TEST_F(SectionsTest, ThePickerWritesHoursInTheLocalesDecimals) {
  // The settings model that build() makes starts from the stored hours, so this has to come first.
  store->set_session_hours(1.5);
  build();
  // The default locale belongs to the whole process. The one in force is kept here and put back at
  // the end, so later tests don't inherit German or US formatting.
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  auto* section = keep(new AgentsSection(*settings));
  EXPECT_EQ(section->picker()->currentText(), "1,5 hours");
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QEvent changed(QEvent::LocaleChange);
  // sendEvent() delivers the event before it returns, so the new label can be checked right after.
  QApplication::sendEvent(section, &changed);
  EXPECT_EQ(section->picker()->currentText(), "1.5 hours");
  QLocale::setDefault(before);
}

TEST_F(SectionsTest, TheAgentTogglesFollowAndSetTheHiddenAgents) {
  build();
  auto* section = keep(new AgentsSection(*settings));
  auto* claude = section->findChild<QCheckBox*>("agentToggle:claude_code");
  auto* codex = section->findChild<QCheckBox*>("agentToggle:codex");
  ASSERT_NE(claude, nullptr);
  ASSERT_NE(codex, nullptr);
  EXPECT_EQ(claude->text(), "Claude Code");
  EXPECT_EQ(codex->text(), "Codex");
  EXPECT_TRUE(claude->isChecked());
  EXPECT_TRUE(codex->isChecked());

  codex->click();
  EXPECT_FALSE(agents->is_shown(models::Agent::codex));
  // The store keeps the agents that are switched off, so unticking Codex adds it to the set.
  EXPECT_EQ(store->hidden_agents(), (models::TextSet{"codex"}));
  // The other direction: a change made in the model moves the tick without a click.
  agents->set_shown(true, models::Agent::codex);
  EXPECT_TRUE(codex->isChecked());
  agents->set_shown(false, models::Agent::claude_code);
  EXPECT_FALSE(claude->isChecked());
}

TEST_F(SectionsTest, WithoutAnAgentsModelOnlyThePickerIsShown) {
  // With false no agents model is made, and the settings model is given a null pointer in its
  // place.
  build({}, {}, false);
  auto sections = agents_settings(*settings, clock);
  ASSERT_EQ(sections.size(), 1u);
  // agents_settings() returns plain pointers. keep() takes ownership, so the section goes before
  // the models it refers to.
  keep(sections[0]);
  EXPECT_EQ(sections[0]->findChildren<QCheckBox*>().size(), 0);
  EXPECT_NE(sections[0]->findChild<QComboBox*>("sessionWindowPicker"), nullptr);

  // This destroys the kept section, so sections[0] must not be used until the list is assigned
  // anew on the next line.
  build();
  sections = agents_settings(*settings, clock);
  ASSERT_EQ(sections.size(), 2u);
  for (auto* widget : sections) keep(widget);
  EXPECT_EQ(sections[0]->findChildren<QCheckBox*>().size(), 2);
  // The order matters as well: the test of the window's visibility takes sections[1] for the hosts
  // section.
  EXPECT_NE(dynamic_cast<RemoteHostsSection*>(sections[1]), nullptr);
}

TEST_F(SectionsTest, AnEmptyListExplainsAndTheFirstHostReplacesTheText) {
  build();
  auto* section = hosts_section();
  auto* empty = section->findChild<QLabel*>("emptyText");
  // isVisibleTo() tells whether the label would be seen if the section were, so the answer does
  // not depend on a real window.
  EXPECT_TRUE(empty->isVisibleTo(section));
  EXPECT_EQ(empty->text(),
            "Add a computer you reach over SSH to show its Claude Code and Codex sessions too.");
  EXPECT_NE(section->findChild<QPushButton*>("addHostButton"), nullptr);
  EXPECT_EQ(section->findChild<QLabel*>("sectionHeader")->text(), "Remote hosts");
  EXPECT_EQ(section->findChild<QLabel*>("sectionFooter")->text(),
            "Sessions are read over SSH. Nothing is installed on the other computers.");

  // No stored host is given as the one to replace, so this save adds a host.
  run(agents->save(kBox, std::nullopt));
  EXPECT_FALSE(empty->isVisibleTo(section));
  ASSERT_NE(section->row("box"), nullptr);
}

TEST_F(SectionsTest, EachRowShowsItsHostsStatusUnderItsIdentity) {
  // Shares its alias with kBuildOnDefaultPort and differs only in having no user, so the two must
  // get separate rows, "build" and "me@build".
  const RemoteHost plain_build{"build", true, std::nullopt, std::nullopt, std::nullopt};
  const RemoteHost off{"old", false, std::nullopt, std::nullopt, std::nullopt};
  build({kBox, kBuildOnDefaultPort, plain_build, off});
  auto* section = hosts_section();
  statuses({status("box", State::connected), status("me@build", State::unreachable, "ssh: no route to host"),
            status("build", State::connecting), status("old", State::auth_failed, "denied")});
  const ui::Colours colours = ui::colours(section->palette());

  const struct {
    std::string id;
    const char* name;
    // Empty where it would only repeat the name, as for "box".
    std::optional<const char*> identity;  // shown under the name
    std::optional<const char*> state;
    QString tooltip;
    std::optional<State> dot;
    QColor colour;
    bool failing;
  } rows[] = {
      {"box", "box", {}, "Connected", "", State::connected, colours.green, false},
      {"me@build", "Build server", "me@build", "Unreachable", "ssh: no route to host", State::unreachable,
       colours.red, true},
      {"build", "build", {}, "Connecting…", "", State::connecting, colours.yellow, false},
      // Switched off: no status, even though the core still lists one.
      {"old", "old", {}, {}, "", std::nullopt, dot_colour(std::nullopt, section->palette()), false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    HostRow* row = section->row(r.id);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(in<QLabel>(row, "hostName")->text(), r.name);
    EXPECT_EQ(in<QLabel>(row, "hostId")->isVisibleTo(row), r.identity.has_value());
    if (r.identity) {
      EXPECT_EQ(in<QLabel>(row, "hostId")->text(), *r.identity);
    }
    EXPECT_EQ(in<QLabel>(row, "hostState")->isVisibleTo(row), r.state.has_value());
    if (r.state) {
      EXPECT_EQ(in<QLabel>(row, "hostState")->text(), *r.state);
    }
    EXPECT_EQ(row->toolTip(), r.tooltip);
    EXPECT_EQ(in<StatusDot>(row, "statusDot")->state(), r.dot);
    EXPECT_EQ(dot_colour(r.dot, row->palette()), r.colour);
    EXPECT_EQ(row->failing(), r.failing);
    EXPECT_EQ(in<QCheckBox>(row, "enabledSwitch")->isChecked(), r.id != "old");
  }
  // Works the grey out again from the palette, since the table compares dot_colour() with itself
  // for the switched-off host.
  QColor grey = colours.secondary;
  grey.setAlphaF(grey.alphaF() * 0.4);
  EXPECT_EQ(dot_colour(std::nullopt, section->palette()), grey);
  // The only host listed with auth_failed is switched off, so no row shows this red and it is
  // checked directly.
  EXPECT_EQ(dot_colour(State::auth_failed, section->palette()), colours.red);

  // A host with no status yet has a grey dot and no state.
  statuses({});
  EXPECT_EQ(in<StatusDot>(section->row("box"), "statusDot")->state(), std::nullopt);
  EXPECT_FALSE(in<QLabel>(section->row("box"), "hostState")->isVisibleTo(section));
}

TEST_F(SectionsTest, RowsAreKeptByIdentitySoFocusSurvivesChanges) {
  build({kBox, kBuildOnDefaultPort});
  auto* section = hosts_section();
  HostRow* box = section->row("box");
  QPushButton* edit = in<QPushButton>(box, "editButton");
  edit->setFocus();
  statuses({status("box", State::connected)});
  RemoteHost renamed = kBox;
  // The name is not part of the identity, which stays "box", so the same row has to be updated in
  // place.
  renamed.name = "Box";
  run(agents->save(renamed, kBox));
  EXPECT_EQ(section->row("box"), box);
  // A rebuilt row would have taken the button, and the focus on it, away.
  EXPECT_EQ(section->focusWidget(), edit);
  EXPECT_EQ(in<QLabel>(box, "hostName")->text(), "Box");

  // Removing the first host leaves the other's row where it was made.
  HostRow* other = section->row("me@build");
  run(agents->remove(renamed));
  models::settle();
  EXPECT_EQ(section->row("box"), nullptr);
  EXPECT_EQ(section->row("me@build"), other);
}

TEST_F(SectionsTest, TheSwitchSetsTheHostsEnabledFlag) {
  build({kBox});
  auto* section = hosts_section();
  statuses({status("box", State::connected)});
  // Counted before the click, so that pushes made while setting up don't enter the comparison.
  const auto pushes = sources->pushes.size();
  in<QCheckBox>(section->row("box"), "enabledSwitch")->click();
  models::settle();
  EXPECT_FALSE(store->remote_hosts().at(0).enabled);
  EXPECT_EQ(sources->pushes.size(), pushes + 1);
  EXPECT_FALSE(in<QCheckBox>(section->row("box"), "enabledSwitch")->isChecked());
  // The fake still lists the host as connected; being switched off is enough to clear the dot.
  EXPECT_EQ(in<StatusDot>(section->row("box"), "statusDot")->state(), std::nullopt);
}

TEST_F(SectionsTest, EditOpensTheSheetMarkedFailingOnlyAfterAFailure) {
  const RemoteHost off{"old", false, std::nullopt, std::nullopt, std::nullopt};
  const RemoteHost locked{"locked", true, std::nullopt, std::nullopt, std::nullopt};
  const RemoteHost fresh{"fresh", true, std::nullopt, std::nullopt, std::nullopt};
  build({kBox, kBuildOnDefaultPort, off, locked, fresh});
  auto* section = hosts_section();
  // "old" has a failure listed but is switched off, and "fresh" is still connecting, so neither
  // counts as failing.
  statuses({status("box", State::connected), status("me@build", State::unreachable),
            status("old", State::unreachable), status("locked", State::auth_failed),
            status("fresh", State::connecting)});
  const struct {
    std::string id;
    bool failing;
  } cases[] = {{"box", false}, {"me@build", true}, {"old", false}, {"locked", true}, {"fresh", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    in<QPushButton>(section->row(c.id), "editButton")->click();
    ASSERT_TRUE(section->editing());
    EXPECT_EQ(section->editing()->identity(), c.id);
    EXPECT_EQ(section->editing()->failing, c.failing);
    ASSERT_NE(section->sheet(), nullptr);
    // The sheet's check starts in a task, so it is counted only after the pending work has run.
    models::settle();
    // A failing host's sheet opens on a fresh check.
    EXPECT_EQ(sources->checks.size(), c.failing ? 1u : 0u);
    section->sheet()->reject();
    EXPECT_FALSE(section->editing());
    // A rejected sheet leaves its check waiting in the fake. Answering it empties the list, so the
    // next case counts from zero.
    sources->answer_everything();
    models::settle();
  }

  section->findChild<QPushButton*>("addHostButton")->click();
  ASSERT_TRUE(section->editing());
  // A new host has no stored one behind it, hence the empty identity.
  EXPECT_EQ(section->editing()->identity(), "");
  EXPECT_EQ(section->sheet()->findChild<QLabel*>("heading")->text(), "Add a Remote Host");
  section->sheet()->reject();
}

TEST_F(SectionsTest, TheLastFailedPushShowsInRedUnderAddHost) {
  build({kBox});
  auto* section = hosts_section();
  auto* error = section->findChild<QLabel*>("error");
  EXPECT_FALSE(error->isVisibleTo(section));
  sources->refuse_push = "the host list was refused";
  // run() still expects the call to return: a refused push ends up as the model's last error, not
  // as a task that never finishes.
  run(agents->set_enabled(false, kBox));
  EXPECT_TRUE(error->isVisibleTo(section));
  EXPECT_EQ(error->text(), "the host list was refused");
  EXPECT_EQ(error->palette().color(QPalette::WindowText), ui::colours(section->palette()).red);
  sources->refuse_push.reset();
  // The next push that goes through clears the error.
  run(agents->set_enabled(true, kBox));
  EXPECT_FALSE(error->isVisibleTo(section));
}

TEST_F(SectionsTest, StatusesArePolledEveryTwoSecondsOnlyWhileShownAndPolling) {
  build({kBox});
  // Not made through hosts_section(), which would show it: the first check is that
  // set_polling(true) alone reads nothing.
  auto* section = keep(new RemoteHostsSection(*agents, clock));
  section->set_polling(true);
  models::settle();
  EXPECT_EQ(sources->status_reads, 0) << "not on screen";

  section->show();
  models::settle();
  EXPECT_EQ(sources->status_reads, 1) << "at once";
  // Set after the first read, so the row can turn to "Connected" only through the second one.
  sources->statuses = {status("box", State::connected)};
  clock->advance(1900ms);
  EXPECT_EQ(sources->status_reads, 1);
  // 1900 ms and 100 ms add up to the 2 second interval, so the read is due exactly now.
  clock->advance(100ms);
  EXPECT_EQ(sources->status_reads, 2);
  EXPECT_EQ(section->row("box")->findChild<QLabel*>("hostState")->text(), "Connected");
  clock->advance(2s);
  EXPECT_EQ(sources->status_reads, 3);

  section->set_polling(false);
  models::settle();
  // Five intervals long, so a loop that had survived would show in the count.
  clock->advance(10s);
  EXPECT_EQ(sources->status_reads, 3);
  EXPECT_FALSE(section->is_polling());

  section->set_polling(true);
  models::settle();
  EXPECT_EQ(sources->status_reads, 4);
  // Hiding stops the loop but leaves the polling setting on, which is why show() alone starts it
  // again below.
  section->hide();
  clock->advance(10s);
  EXPECT_EQ(sources->status_reads, 4) << "off screen";
  section->show();
  models::settle();
  EXPECT_EQ(sources->status_reads, 5) << "back on screen: at once";
  clock->advance(2s);
  EXPECT_EQ(sources->status_reads, 6);
}

TEST_F(SectionsTest, PollingFollowsTheSettingsWindowsVisibility) {
  build({kBox});
  auto sections = agents_settings(*settings, clock);
  for (auto* widget : sections) keep(widget);
  // Shows the section by itself; for the settings window only the model's flag counts here.
  sections[1]->show();
  models::settle();
  EXPECT_EQ(sources->status_reads, 0) << "the settings window is hidden";

  settings->set_is_visible(true);
  models::settle();
  EXPECT_EQ(sources->status_reads, 1);
  clock->advance(2s);
  EXPECT_EQ(sources->status_reads, 2);
  settings->set_is_visible(false);
  models::settle();
  clock->advance(10s);
  EXPECT_EQ(sources->status_reads, 2);
  settings->set_is_visible(true);
  models::settle();
  EXPECT_EQ(sources->status_reads, 3) << "reopening refreshes at once";
  // Ends the polling before teardown begins.
  settings->set_is_visible(false);
  models::settle();
}

}  // namespace
}  // namespace kirova::app::hosts
