// The host editor sheet over the real host editor and agents model on the fake ssh calls: its title and
// focus, the fields and their problem line, the ssh aliases menu, the button table over every outcome with
// what each button runs, answers that come too late, the password's Return key, the key to copy, and the
// trust and removal questions.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "app/hosts/host_editor_sheet.h"
#include "app/ui/copy_button.h"
#include "fixture.h"

namespace kirova::app::hosts {
namespace {

using Outcome = HostCheck::Outcome;
using Step = models::HostEditor::Step;
using testing::check;
using testing::kBox;
using testing::kBuild;

// Works the sheet mainly as a user would, typing into fields and clicking buttons found by object
// name, then reads back the labels, the stored hosts and the calls the fake sources recorded.
// build() has to come before open(), because the sheet refers to the agents model made there. The
// fake holds each check, set-up and forget until the test answers it, so a test can look at the
// busy state or answer after the sheet has closed. The helpers that act end in settle(), so their
// effects are in place when they return.
class SheetTest : public testing::HostsTest {
 protected:
  // Points the helpers below at the new sheet, since they all look inside the latest one opened.
  HostEditorSheet* open(HostEditorSheet::Target target = HostEditorSheet::Target::add()) {
    sheet = keep(new HostEditorSheet(*agents, std::move(target), clock));
    sheet->show();
    models::settle();
    return sheet;
  }
  // Gives null when the sheet has no such child. shown() allows for that; text(), field() and
  // click() do not.
  template <class W = QWidget>
  W* find(const char* name) {
    return sheet->findChild<W*>(name);
  }
  // isVisibleTo() ignores whether the sheet itself is on screen, so this tells only if the widget
  // is hidden within it.
  bool shown(const char* name) {
    auto* widget = find(name);
    return widget != nullptr && widget->isVisibleTo(sheet);
  }
  QString text(const char* name) { return find<QLabel>(name)->text(); }
  QLineEdit* field(const char* name) { return find<QLineEdit>(name); }
  // Sends key presses, which add to what the field holds. A test that wants to replace the text
  // clears the field first.
  void type(const char* name, const QString& text) {
    QTest::keyClicks(field(name), text);
    models::settle();
  }
  // QPushButton::click() does nothing on a disabled button, so a missing effect can mean that the
  // button was still off.
  void click(const char* name) {
    find<QPushButton>(name)->click();
    models::settle();
  }
  void press_return(const char* in) {
    QTest::keyClick(field(in), Qt::Key_Return);
    models::settle();
  }
  // The step buttons as shown: the title of each visible one, "*" after the default, "-" after a disabled.
  QStringList buttons() {
    QStringList shown_buttons;
    for (const char* name : {"saveButton", "followUpButton"}) {
      auto* button = find<QPushButton>(name);
      if (!button->isVisibleTo(sheet)) continue;
      // Both marks can appear together: the follow-up without a password reads "Set Up Login*-".
      shown_buttons << button->text() + (button->isDefault() ? "*" : "") + (button->isEnabled() ? "" : "-");
    }
    return shown_buttons;
  }
  // Types the address, presses the step button and answers the check.
  void check_with(HostCheck result, const QString& address = "box") {
    // An address already in place is left alone, as when the sheet was opened on a stored host.
    if (field("addressField")->text() != address) {
      field("addressField")->clear();
      type("addressField", address);
    }
    click("saveButton");
    // An answered check leaves the list, so exactly one must be waiting now. A failed ASSERT
    // returns from this helper only; the test that called it goes on.
    ASSERT_EQ(sources->checks.size(), 1u);
    sources->answer_check(std::move(result));
    models::settle();
  }

  // A key set-up with a password that the host turns down because it takes none.
  void set_up_on_a_host_without_passwords() {
    check_with(check(Outcome::needs_key));
    // The follow-up button is disabled while the password is empty, so the typing has to come
    // before the click.
    type("passwordField", "pw");
    click("followUpButton");
    sources->answer_set_up(check(Outcome::passwords_off));
    models::settle();
  }

  // Not owned: keep() holds the sheet. After another build() this dangles until the next open().
  HostEditorSheet* sheet = nullptr;
};

TEST_F(SheetTest, TitleAndFocusWhenAddingAndEditing) {
  build({kBox, kBuild});
  open();
  EXPECT_EQ(text("heading"), "Add a Remote Host");
  EXPECT_EQ(sheet->focusWidget(), field("addressField"));
  EXPECT_EQ(sheet->width(), 480);
  EXPECT_FALSE(shown("removeButton"));
  EXPECT_EQ(buttons(), (QStringList{"Add Host*"}));
  EXPECT_FALSE(shown("resultSection"));
  EXPECT_EQ(field("addressField")->placeholderText(), "homeserver.local or 192.168.1.20");
  EXPECT_EQ(field("userField")->placeholderText(), "Optional");
  EXPECT_EQ(field("portField")->placeholderText(), "Optional");
  sheet->reject();

  open(HostEditorSheet::Target::edit(kBuild, false));
  EXPECT_EQ(text("heading"), "Edit Build server");
  // Unlike adding, editing does not start in the address field.
  EXPECT_NE(sheet->focusWidget(), field("addressField"));
  EXPECT_EQ(field("addressField")->text(), "build");
  EXPECT_EQ(field("userField")->text(), "me");
  EXPECT_EQ(field("portField")->text(), "2222");
  EXPECT_EQ(field("nameField")->text(), "Build server");
  EXPECT_TRUE(shown("removeButton"));
  EXPECT_EQ(buttons(), (QStringList{"Save*"}));
  sheet->reject();

  // kBox has no name of its own, so the heading falls back to its alias.
  open(HostEditorSheet::Target::edit(kBox, false));
  EXPECT_EQ(text("heading"), "Edit box");
}

TEST_F(SheetTest, ReturnWithNoAddressShowsTheProblemAndChecksNothing) {
  build({kBox});
  open();
  // Return runs the default button, "Add Host", and the empty address is turned down before any
  // check starts.
  press_return("addressField");
  EXPECT_TRUE(shown("problem"));
  EXPECT_EQ(text("problem"), "Enter the computer's address.");
  EXPECT_TRUE(sources->checks.empty());
  type("addressField", "b");
  EXPECT_FALSE(shown("problem")) << "typing removes the line";

  // Each draft the editor turns down shows its own line; typing in any field takes it away.
  const struct {
    const char* address;
    const char* user;
    const char* port;
    const char* line;
    // The field typed in afterwards. For the port "x" it is the name field, which shows that an
    // edit anywhere removes the line, not just one that mends the fault.
    const char* retype;
  } cases[] = {
      {"box", "", "", "That host is already added.", "nameField"},
      {"box", "a\tb", "", "Enter just the user name, with no spaces.", "userField"},
      {"box", "", "70000", "The port is a number from 1 to 65535.", "portField"},
      {"box", "", "x", "The port is a number from 1 to 65535.", "nameField"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The fields still hold the last round's text, its "z" included.
    for (const char* name : {"addressField", "userField", "portField", "nameField"}) field(name)->clear();
    // Goes straight to the editor, since a tab like the one in "a\tb" would move the focus if it
    // were typed.
    sheet->editor().set_draft({c.address, c.user, c.port, ""});
    click("saveButton");
    EXPECT_EQ(text("problem"), c.line);
    EXPECT_TRUE(sources->checks.empty());
    type(c.retype, "z");
    EXPECT_FALSE(shown("problem"));
  }
}

TEST_F(SheetTest, TheFieldsEditTheDraftAndTheNamePlaceholderFollowsTheAddress) {
  build();
  open();
  type("addressField", "  box");
  // Leading blanks stay in the draft and in the placeholder; nothing is trimmed while the user is
  // typing.
  EXPECT_EQ(sheet->editor().draft().address, "  box");
  EXPECT_EQ(field("nameField")->placeholderText(), "  box");
  type("userField", "me");
  type("portField", "22");
  type("nameField", "Box");
  // The draft holds the port as text, which is how it can also carry something like "x" until it
  // is submitted.
  EXPECT_EQ(sheet->editor().draft(), (models::HostDraft{"  box", "me", "22", "Box"}));

  // Leaving the address field spreads a pasted ssh command over the fields.
  field("addressField")->clear();
  type("addressField", "ssh -p 2200 you@studio.local");
  QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
  // Sent directly to the field, so the test does not depend on the window having the real input
  // focus.
  QApplication::sendEvent(field("addressField"), &leave);
  EXPECT_EQ(field("addressField")->text(), "studio.local");
  EXPECT_EQ(field("userField")->text(), "you");
  // The command's -p option replaces the "22" typed before, as the part ahead of the @ replaces
  // the user.
  EXPECT_EQ(field("portField")->text(), "2200");
  // An ssh command carries no display name, so the typed one is kept.
  EXPECT_EQ(field("nameField")->text(), "Box");
}

TEST_F(SheetTest, TheSshConfigMenuOffersUnusedAliasesAndReplacesOnlyTheAddress) {
  // "box" is both stored and listed as an alias, so it is the one the menu leaves out.
  build({kBox}, {"box", "studio", "nas"});
  open();
  auto* menu_button = find<QPushButton>("sshConfigButton");
  ASSERT_TRUE(shown("sshConfigButton"));
  EXPECT_EQ(menu_button->text(), "From SSH Config");
  QStringList aliases;
  for (QAction* action : menu_button->menu()->actions()) aliases << action->text();
  EXPECT_EQ(aliases, (QStringList{"studio", "nas"}));
  type("userField", "me");
  menu_button->menu()->findChild<QAction*>("suggestion:nas")->trigger();
  EXPECT_EQ(sheet->editor().draft(), (models::HostDraft{"nas", "me", "", ""}));
  EXPECT_EQ(field("addressField")->text(), "nas");
  sheet->reject();

  // build() reads the aliases through apply(), so a different list needs new models and a new
  // sheet.
  build({kBox}, {"box"});
  open();
  EXPECT_FALSE(shown("sshConfigButton")) << "every alias is used";
}

TEST_F(SheetTest, TheButtonsAndResultForEveryOutcome) {
  const struct {
    HostCheck result;
    QStringList adding;
    QStringList editing;
    QString sentence;
    // The controls that must show. The others among the five names checked below must be hidden.
    // No case lists the public key or its copy button, which have their own test.
    std::vector<const char*> shown_controls;
  } cases[] = {
      {check(Outcome::connected, {}, std::nullopt, "me"),
       {"Add Host*"},
       {"Save*"},
       "Connected as me, but there are no Claude Code or Codex sessions on box. If you expected some, check "
       "the user name.",
       {}},
      {check(Outcome::unreachable, {}, "ssh: connect to host box port 22: Connection refused"),
       {"Add Anyway", "Try Again*"},
       {"Save Anyway", "Try Again*"},
       "Couldn't reach box. Check the address, and that the computer is on and runs an SSH server such as "
       "OpenSSH.",
       {"resultMessage"}},
      {check(Outcome::needs_key),
       {"Add Anyway", "Set Up Login*-"},
       {"Save Anyway", "Set Up Login*-"},
       "box didn't accept this computer's SSH key. Enter your password for it once, and Lumetra will set up "
       "key login, so it's never needed again.",
       {"passwordRow"}},
      {check(Outcome::host_key_changed, {}, "REMOTE HOST IDENTIFICATION HAS CHANGED"),
       {"Add Anyway", "Try Again*"},
       {"Save Anyway", "Try Again*"},
       "box's identity has changed since this computer last connected. That's expected if it was "
       "reinstalled or replaced. If it wasn't, don't continue: someone could be intercepting the connection.",
       {"resultMessage", "trustButton"}},
      {check(Outcome::wrong_password),
       {"Add Anyway", "Set Up Login*-"},
       {"Save Anyway", "Set Up Login*-"},
       "That password didn't work. Try again.",
       {"passwordRow"}},
      {check(Outcome::passwords_off),
       {"Add Anyway", "Try Again*"},
       {"Save Anyway", "Try Again*"},
       "box doesn't accept passwords, so this computer's key needs adding another way. Add this line to "
       "~/.ssh/authorized_keys on box:",
       {}},
  };
  // Stored with a user, so "box" without one is a different host and adding it is not turned down
  // as a duplicate.
  const RemoteHost other{"box", true, "them", std::nullopt, std::nullopt};
  // Twelve runs: six outcomes, each for a new host and for an edited one.
  for (const bool editing : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(static_cast<int>(c.result.outcome));
      SCOPED_TRACE(editing);
      build({other});
      open(editing ? HostEditorSheet::Target::edit(other, false) : HostEditorSheet::Target::add());
      // The edited host loses its user, so the save button checks first.
      if (editing) sheet->editor().set_draft({"box", "", "", ""});
      check_with(c.result);
      EXPECT_EQ(buttons(), editing ? c.editing : c.adding);
      EXPECT_TRUE(shown("resultRow"));
      EXPECT_FALSE(shown("progressRow"));
      EXPECT_EQ(text("resultText"), c.sentence);
      for (const char* name : {"resultMessage", "trustButton", "passwordRow", "publicKey", "copyKeyButton"}) {
        // Compared as strings, because equal literals need not share an address and comparing the
        // pointers could miss a match.
        const bool expected =
            std::find_if(c.shown_controls.begin(), c.shown_controls.end(),
                         [&](const char* n) { return std::string(n) == name; }) != c.shown_controls.end();
        EXPECT_EQ(shown(name), expected) << name;
      }
      if (c.result.message) {
        EXPECT_EQ(text("resultMessage"), QString::fromStdString(*c.result.message));
      }
      // The fields are locked only while a call is under way, so they can be used again beside a
      // result.
      EXPECT_TRUE(find<QWidget>("fieldsSection")->findChild<QWidget*>("sectionBox")->isEnabled());
      sheet->reject();
      // Leaves nothing waiting, since check_with() in the next run expects to find exactly one
      // check.
      sources->answer_everything();
      models::settle();
    }
  }
}

TEST_F(SheetTest, WhileCheckingOnlyCancelIsLeftAndALateAnswerSavesNothing) {
  build({kBox});
  open(HostEditorSheet::Target::edit(kBox, false));
  field("userField")->clear();
  // The added user makes the draft differ from the stored host, so "Save" has something to check.
  type("userField", "me");
  click("saveButton");
  EXPECT_TRUE(shown("progressRow"));
  EXPECT_EQ(text("progressText"), "Connecting to box…");
  // As tall as the fields and the one progress line need, where a fixed height left a band empty.
  const int bottom_of_content =
      find<QWidget>("progressRow")->mapTo(sheet, QPoint(0, 0)).y() + find<QWidget>("progressRow")->height();
  // Bounded, not exact, because the font and style decide the pixels.
  EXPECT_LT(sheet->height() - bottom_of_content, 140) << "sheet " << sheet->height() << " px";
  EXPECT_EQ(buttons(), (QStringList{"Save*-"}));
  EXPECT_FALSE(find<QPushButton>("removeButton")->isEnabled());
  EXPECT_FALSE(find<QWidget>("fieldsSection")->findChild<QWidget*>("sectionBox")->isEnabled());
  auto* cancel = find<QPushButton>("cancelButton");
  EXPECT_TRUE(cancel->isEnabled());

  // Return while busy does nothing more.
  press_return("nameField");
  // Still the first check; a second entry would mean the key had started another.
  EXPECT_EQ(sources->checks.size(), 1u);

  cancel->click();
  EXPECT_FALSE(sheet->isVisible());
  // Connected with sessions found is the answer that saves and closes by itself, so only the
  // cancelled editor keeps "me" from being stored.
  sources->answer_check(check(Outcome::connected, {"claude_code"}, std::nullopt, "me"));
  models::settle();
  EXPECT_EQ(store->remote_hosts(), (RemoteHosts{kBox})) << "the answer came after the sheet closed";
}

TEST_F(SheetTest, TypingWhileAResultIsShownHidesItAtOnce) {
  build();
  open();
  check_with(check(Outcome::unreachable, {}, "ssh: no route"));
  EXPECT_TRUE(shown("resultSection"));
  type("portField", "2");
  EXPECT_FALSE(shown("resultSection"));
  // The edit puts the step back to editing, so "Try Again" goes along with the result it belonged
  // to.
  EXPECT_EQ(buttons(), (QStringList{"Add Host*"}));
}

TEST_F(SheetTest, APassingCheckSavesAndClosesAndEachButtonRunsItsAction) {
  build();
  open();
  // Sessions were found, so the sheet saves and closes without another click. With none found it
  // stays open, as the next part shows.
  check_with(check(Outcome::connected, {"claude_code", "codex"}));
  EXPECT_FALSE(sheet->isVisible());
  // Typing just "box" stores a host equal to kBox: enabled, with no user, port or name.
  EXPECT_EQ(store->remote_hosts(), (RemoteHosts{kBox}));

  // Connected without sessions: "Add Host" saves without another check.
  build();
  open();
  check_with(check(Outcome::connected));
  click("saveButton");
  // check_with() has used up its own check, so an entry here would be a second one.
  EXPECT_TRUE(sources->checks.empty());
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(store->remote_hosts(), (RemoteHosts{kBox}));

  // "Try Again" checks again; "Add Anyway" saves as typed.
  build();
  open();
  check_with(check(Outcome::unreachable));
  click("followUpButton");
  EXPECT_EQ(sources->checks.size(), 1u);
  EXPECT_TRUE(shown("progressRow"));
  sources->answer_check(check(Outcome::unreachable));
  models::settle();
  // Even the name, which plays no part in connecting, counts as a change of the draft and drops
  // the result.
  type("nameField", "Box");
  click("saveButton");
  EXPECT_EQ(sources->checks.size(), 1u) << "the draft changed, so the save button checks first";
  sources->answer_check(check(Outcome::unreachable));
  models::settle();
  // The result now belongs to the draft as it stands, so the button reads "Add Anyway" and saves
  // despite the failure.
  click("saveButton");
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(store->remote_hosts().at(0).name, "Box");
}

TEST_F(SheetTest, TheOneTimePasswordAndItsReturnKey) {
  build();
  open();
  check_with(check(Outcome::needs_key));
  EXPECT_EQ(text("passwordNote"), "Used once to add this computer's key, and not saved.");
  EXPECT_EQ(field("passwordField")->echoMode(), QLineEdit::Password);
  press_return("passwordField");
  EXPECT_TRUE(sources->set_ups.empty()) << "Return in the empty field does nothing";
  EXPECT_FALSE(shown("problem"));
  // The result is still up, so Return has not fallen through to a submit either.
  EXPECT_EQ(sheet->editor().step().kind, Step::Kind::checked);

  type("passwordField", "hunter2");
  EXPECT_EQ(buttons(), (QStringList{"Add Anyway", "Set Up Login*"}));
  press_return("passwordField");
  ASSERT_EQ(sources->set_ups.size(), 1u);
  EXPECT_EQ(sources->set_ups.front().password, "hunter2");
  // The field is emptied once the set-up has taken the password, so each retry has to type it
  // again.
  EXPECT_EQ(field("passwordField")->text(), "");
  EXPECT_TRUE(shown("progressRow"));
  EXPECT_EQ(text("progressText"), "Setting up key login…");
  EXPECT_EQ(buttons(), (QStringList{"Add Host*-"}));

  // A wrong password is a result, not an error: it replaces the sentence and leaves the failure
  // line out of it.
  sources->answer_set_up(check(Outcome::wrong_password));
  models::settle();
  EXPECT_EQ(text("resultText"), "That password didn't work. Try again.");
  type("passwordField", "again");
  click("followUpButton");
  // One call is waiting again; the first left the list when it was answered.
  ASSERT_EQ(sources->set_ups.size(), 1u);
  // A set-up that fails outright returns to the result shown before, with the failure line.
  sources->answer_set_up(std::unexpected(models::EngineError{"no key could be made"}));
  models::settle();
  EXPECT_EQ(text("resultText"), "That password didn't work. Try again.");
  EXPECT_TRUE(shown("failure"));
  EXPECT_EQ(text("failure"), "no key could be made");
  type("passwordField", "third");
  click("followUpButton");
  // A set-up that connects and finds sessions ends like a passing check: the host is stored and
  // the sheet closes.
  sources->answer_set_up(check(Outcome::connected, {"codex"}));
  models::settle();
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(store->remote_hosts(), (RemoteHosts{kBox}));
}

TEST_F(SheetTest, AHostThatRefusesPasswordsShowsTheKeyToCopy) {
  build();
  // Set before the sheet opens, so the key is in place when the sheet asks for it.
  sources->key = std::string("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGh0 me@here");
  open();
  set_up_on_a_host_without_passwords();
  ASSERT_TRUE(shown("publicKey"));
  EXPECT_EQ(find<QPlainTextEdit>("publicKey")->toPlainText(),
            "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGh0 me@here");
  EXPECT_EQ(buttons(), (QStringList{"Add Anyway", "Try Again*"}));
  // Puts other text on the clipboard first, so only the copy can make the next check pass.
  QApplication::clipboard()->setText("something else");
  click("copyKeyButton");
  EXPECT_EQ(QApplication::clipboard()->text(), "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGh0 me@here");
  EXPECT_EQ(find<QPushButton>("copyKeyButton")->text(), "Copied");
  // The button's label runs on the virtual clock, so it turns back after exactly copied_for
  // without any real waiting.
  clock->advance(ui::copied_for);
  EXPECT_EQ(find<QPushButton>("copyKeyButton")->text(), "Copy Key");
  sheet->reject();

  // Without a key to show, the failure line says why.
  build();
  sources->key = std::unexpected(models::EngineError{"ssh-keygen is missing"});
  open();
  set_up_on_a_host_without_passwords();
  // The copy button goes with the key: with no key to copy, both stay hidden.
  EXPECT_FALSE(shown("publicKey"));
  EXPECT_FALSE(shown("copyKeyButton"));
  EXPECT_EQ(text("failure"), "ssh-keygen is missing");
}

TEST_F(SheetTest, TrustingANewIdentityAsksFirst) {
  build();
  open();
  check_with(check(Outcome::host_key_changed));
  click("trustButton");
  ASSERT_TRUE(sheet->confirming_trust());
  // The box does not block the click that opened it, so the test can read it and press its
  // buttons.
  QMessageBox* question = sheet->confirmation();
  EXPECT_EQ(question->text(), "Trust box's new identity?");
  EXPECT_EQ(
      question->informativeText(),
      "Only if you know it was reinstalled or replaced. This computer forgets the old identity and saves "
      "the new one.");
  // The sheet has a "cancelButton" too, so this one is looked up among the question's own
  // children.
  question->findChild<QPushButton*>("cancelButton")->click();
  models::settle();
  EXPECT_FALSE(sheet->confirming_trust());
  // Nothing has been forgotten yet: the call is made only after the user confirms.
  EXPECT_TRUE(sources->forgets.empty());

  click("trustButton");
  sheet->confirmation()->findChild<QPushButton*>("confirmButton")->click();
  models::settle();
  ASSERT_EQ(sources->forgets.size(), 1u);
  EXPECT_TRUE(shown("progressRow"));
  // Forgetting fails: the changed identity again, with the error as its detail and the failure line.
  sources->answer_forget(std::unexpected(models::EngineError{"known_hosts is read-only"}));
  models::settle();
  EXPECT_TRUE(shown("trustButton"));
  EXPECT_EQ(text("resultMessage"), "known_hosts is read-only");
  EXPECT_EQ(text("failure"), "known_hosts is read-only");

  // The failed attempt left the same result up, so the whole question can be asked again.
  click("trustButton");
  sheet->confirmation()->findChild<QPushButton*>("confirmButton")->click();
  models::settle();
  sources->answer_forget({});
  models::settle();
  ASSERT_EQ(sources->checks.size(), 1u) << "the host is checked again";
}

TEST_F(SheetTest, RemovingAsksFirstAndNamesTheStoredHost) {
  build({kBuild, kBox});
  open(HostEditorSheet::Target::edit(kBuild, false));
  field("addressField")->clear();
  // Moves the draft away from the stored host. The question and the removal must both go by the
  // stored one, whatever the fields say.
  type("addressField", "elsewhere");
  click("removeButton");
  ASSERT_TRUE(sheet->confirming_removal());
  QMessageBox* question = sheet->confirmation();
  EXPECT_EQ(question->text(), "Remove Build server?");
  EXPECT_EQ(question->informativeText(),
            "Its sessions leave the TV. Nothing changes on the computer itself.");
  auto* remove = question->findChild<QPushButton*>("confirmButton");
  EXPECT_EQ(remove->text(), "Remove");
  EXPECT_EQ(question->buttonRole(remove), QMessageBox::DestructiveRole);
  remove->click();
  models::settle();
  // Only the stored host is gone, and the "elsewhere" in the draft was not saved in its place.
  EXPECT_EQ(store->remote_hosts(), (RemoteHosts{kBox}));
  EXPECT_FALSE(sheet->isVisible());
}

TEST_F(SheetTest, AFailingHostOpensOnAFreshCheckWhoseResultIsNeverSavedByItself) {
  build({kBox});
  // The true marks the host as failing, which starts the check without a click.
  open(HostEditorSheet::Target::edit(kBox, true));
  EXPECT_TRUE(shown("progressRow"));
  ASSERT_EQ(sources->checks.size(), 1u);
  sources->answer_check(check(Outcome::connected, {"claude_code"}, std::nullopt, "me"));
  models::settle();
  // After a submit this same answer would close the sheet. A check that the sheet began by itself
  // only reports, and saving is left to the button.
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(text("resultText"), "Connected as me. Found Claude Code sessions.");
  EXPECT_EQ(buttons(), (QStringList{"Save*"}));
}

TEST_F(SheetTest, EscapeClosesTheSheetAndCancelsTheEditor) {
  build();
  open();
  type("addressField", "box");
  click("saveButton");
  // The check is still waiting at this point, so Escape has to cancel the editor as well as hide
  // the sheet.
  QTest::keyClick(sheet, Qt::Key_Escape);
  models::settle();
  EXPECT_FALSE(sheet->isVisible());
  // Would store the host if the editor were still listening.
  sources->answer_check(check(Outcome::connected, {"codex"}));
  models::settle();
  EXPECT_TRUE(store->remote_hosts().empty());
}

}  // namespace
}  // namespace kirova::app::hosts
