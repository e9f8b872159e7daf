// Screenshots of the agents and hosts sections and of the host editor in each step, dark and light, for a
// person to look at; the probes check the status dots' colours, which carry the hosts' states.
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/hosts/agents_section.h"
#include "app/hosts/host_editor_sheet.h"
#include "app/hosts/host_row.h"
#include "app/hosts/remote_hosts_section.h"
#include "app/hosts/status_dot.h"
#include "app/ui/theme.h"
#include "fixture.h"
#include "shots.h"

namespace kirova::app::hosts {
namespace {

using Outcome = HostCheck::Outcome;
using State = HostStatus::State;
using testing::check;
using testing::kBox;
using testing::kBuild;
using testing::status;
using ui::testing::grab;
using ui::testing::near;
using ui::testing::palette_for;
using ui::testing::save_shot;

// Adds one helper to the shared hosts fixture. The two tests below split the work: Sections probes
// pixels as well as saving pictures, and EditorSteps walks sheets through their steps.
class ShotsTest : public testing::HostsTest {
 protected:
  // QWidget::grab renders the sheet with its children into a pixmap. The pixmap is turned into a
  // QImage because images can be compared by content, which the step-by-step comparison in
  // EditorSteps relies on.
  QImage sheet_shot(HostEditorSheet* sheet) {
    models::settle();
    return sheet->grab().toImage();
  }
};

// The two hosts cover both ways to title a row: this one has a name, while kOld has none, so
// display_name falls back to its alias, "old-laptop".
const RemoteHost kStudio{"studio.local", true, std::nullopt, std::nullopt, "Studio"};
const RemoteHost kOld{"old-laptop", false, std::nullopt, std::nullopt, std::nullopt};

// Each pass builds a filled window and then an empty one in the same look. The pixel probes run on
// the filled one, before the fixture is built again without hosts.
TEST_F(ShotsTest, Sections) {
  for (const bool dark : {true, false}) {
    const QString look = dark ? "dark" : "light";
    build({kBox, kBuild, kStudio, kOld});
    auto* window = keep(new QWidget);
    window->setPalette(palette_for(dark));
    // The width is pinned, so the pictures of both looks share it and only the height is left to
    // the layout.
    window->setFixedWidth(560);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(20);
    auto sections = agents_settings(*settings, clock, window);
    for (auto* section : sections) layout->addWidget(section);
    // The cast has no run-time check, so it relies on agents_settings returning the remote hosts
    // section second. Changing the order of the sections means changing this index.
    auto* hosts = static_cast<RemoteHostsSection*>(sections[1]);
    window->show();
    // The switched-off host is reported as connected on purpose. Its dot can then be grey only
    // because the host is off, not because a good status is lacking.
    sources->statuses = {
        status("box", State::connected),
        status("me@build", State::unreachable, "ssh: connect to host build port 2222: No route"),
        status("studio.local", State::connecting), status("old-laptop", State::connected)};
    run(agents->refresh_status());
    // Makes the next hand-over fail, so that the picture includes the sections after a refused
    // change. The host passed to set_enabled is already off, so the request matches the state it
    // had from the start.
    sources->refuse_push = "the hosts could not be handed over";
    run(agents->set_enabled(false, kOld));
    // One image serves both the saved file and the probes, so the colours checked are those a
    // person sees in the picture.
    const QImage shot = grab(window);
    save_shot(shot, "hosts-sections-" + look);

    // The expected colours are derived from the same palette the window was given, so the checks
    // hold in both looks without fixed colour values.
    const ui::Colours colours = ui::colours(palette_for(dark));
    // Reads the pixel at the middle of a host's dot. The centre is mapped from the dot's own
    // coordinates to the window's, then scaled, because the image is in device pixels: at a ratio
    // of 2, point (30, 50) is pixel (60, 100). The row and its dot must exist, since both pointers
    // are used directly.
    const auto dot = [&](const std::string& id) {
      const auto* row = hosts->row(id);
      const auto* dot = row->findChild<StatusDot*>("statusDot");
      const QPoint centre = dot->mapTo(window, dot->rect().center());
      return shot.pixelColor(centre * shot.devicePixelRatio());
    };
    EXPECT_TRUE(near(dot("box"), colours.green)) << dot("box").name().toStdString();
    EXPECT_TRUE(near(dot("me@build"), colours.red)) << dot("me@build").name().toStdString();
    EXPECT_TRUE(near(dot("studio.local"), colours.yellow)) << dot("studio.local").name().toStdString();
    // The wider tolerance makes this negative check stricter: the colour has to be well away from
    // green, not just slightly off it.
    EXPECT_FALSE(near(dot("old-laptop"), colours.green, 60)) << "a switched-off host is grey";

    // Builds the fixture again with no hosts, for the picture of the section when its list is
    // empty.
    build();
    auto* empty = keep(new QWidget);
    empty->setPalette(palette_for(dark));
    empty->setFixedWidth(560);
    auto* empty_layout = new QVBoxLayout(empty);
    empty_layout->setContentsMargins(20, 20, 20, 20);
    empty_layout->addWidget(new RemoteHostsSection(*agents, clock, empty));
    empty->show();
    save_shot(grab(empty), "hosts-empty-" + look);
    // Clears the refusal, so the second look doesn't begin with the failure set up for the first.
    sources->refuse_push.reset();
  }
}

// Each shot is taken once the sheet shows its step: the line or row that step is about is on screen, and the
// picture differs from the step before it.
TEST_F(ShotsTest, EditorSteps) {
  // Starts as a null image, so the first shot differs from it. It is declared outside the loop, so
  // the first light picture is compared with the last dark one.
  QImage previous;
  // Finds the widget by its object name, checks it, then compares and saves the picture. The
  // checks are EXPECTs, so a failing step still leaves its picture to look at, and the steps after
  // it still run.
  const auto shows = [this, &previous](HostEditorSheet* sheet, const char* name, const QString& look,
                                       const QString& step) {
    auto* widget = sheet->findChild<QWidget*>(name);
    EXPECT_TRUE(widget && widget->isVisibleTo(sheet)) << step.toStdString() << ": " << name << " isn't shown";
    // The cast gives null for a missing widget and for one that isn't a label, such as the
    // progress row, so the text check applies to labels alone.
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      EXPECT_FALSE(label->text().isEmpty()) << step.toStdString() << ": " << name << " is empty";
    }
    QImage shot = sheet_shot(sheet);
    EXPECT_NE(shot, previous) << step.toStdString() << " looks like the step before it";
    previous = shot;
    save_shot(shot, "hosts-editor-" + step + "-" + look);
  };
  for (const bool dark : {true, false}) {
    const QString look = dark ? "dark" : "light";
    // Opens a fresh sheet on the current agents, so a group of steps can begin without the draft
    // or result of an earlier sheet.
    const auto open = [&](HostEditorSheet::Target target) {
      auto* sheet = keep(new HostEditorSheet(*agents, std::move(target), clock));
      sheet->setPalette(palette_for(dark));
      sheet->show();
      models::settle();
      return sheet;
    };
    // Leaves the check unanswered. The sheet stays in its checking step until the test calls
    // answer_check, which is what lets that step be pictured.
    const auto submit = [&](HostEditorSheet* sheet, const std::string& address) {
      sheet->editor().set_draft({address, "", "", ""});
      call(sheet->editor().submit());
      models::settle();
    };

    build({kBuild}, {"studio", "nas"});
    HostEditorSheet* sheet = open(HostEditorSheet::Target::add());
    // Submitted with nothing entered, so the sheet shows its problem line, and no check has to be
    // answered first.
    call(sheet->editor().submit());
    models::settle();
    shows(sheet, "problem", look, "problem");
    submit(sheet, "box.local");
    shows(sheet, "progressRow", look, "checking");
    sources->answer_check(check(Outcome::connected, {}, std::nullopt, "me"));
    models::settle();
    shows(sheet, "resultText", look, "connected");

    // The name goes into the picture's file name. These results are shown on sheets that edit an
    // existing host, while the connected one above is shown on a sheet that adds one.
    const struct {
      const char* name;
      HostCheck result;
    } outcomes[] = {
        {"unreachable",
         check(Outcome::unreachable, {}, "ssh: connect to host box.local port 22: Connection refused")},
        {"needs-key", check(Outcome::needs_key, {}, "Permission denied (publickey,password).")},
        {"host-key-changed", check(Outcome::host_key_changed, {}, "REMOTE HOST IDENTIFICATION HAS CHANGED!")},
    };
    for (const auto& o : outcomes) {
      sheet = open(HostEditorSheet::Target::edit(kBuild, false));
      submit(sheet, "build.local");
      sources->answer_check(o.result);
      models::settle();
      // The field and the editor's password are set separately, so the picture has a filled field
      // and the editor has a password. In the button table, an empty password would leave "Set Up
      // Login" disabled.
      if (o.result.outcome == Outcome::needs_key) {
        sheet->findChild<QLineEdit*>("passwordField")->setText("secret");
        sheet->editor().set_password("secret");
      }
      shows(sheet, "resultText", look, o.name);
    }

    // Key set-up: the progress line, then a host that takes no passwords, with the key to copy.
    sheet = open(HostEditorSheet::Target::add());
    submit(sheet, "nas");
    // The set-up is reached through a refused key and a password, in that order. It then stays
    // unanswered until the progress row has been pictured.
    sources->answer_check(check(Outcome::needs_key));
    models::settle();
    sheet->editor().set_password("secret");
    call(sheet->editor().set_up_key_login());
    models::settle();
    shows(sheet, "progressRow", look, "setting-up");
    // Set before the set-up is answered, because the passwords_off step shows this line for the
    // user to copy.
    sources->key = std::string(
        "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIK3ttQ5VfQqGzBvXgW0cz4Ynq5a1sC0yX9xRmJkz7PqL "
        "lumetra@workstation");
    sources->answer_set_up(check(Outcome::passwords_off));
    models::settle();
    shows(sheet, "publicKey", look, "passwords-off");

    // A failed set-up: the result shown before, with the failure line.
    sheet->editor().set_draft({"nas2", "", "", ""});
    submit(sheet, "nas2");
    sources->answer_check(check(Outcome::wrong_password));
    models::settle();
    sheet->editor().set_password("secret");
    call(sheet->editor().set_up_key_login());
    // An unexpected value stands for a set-up that couldn't be carried out. One that ran and was
    // turned down arrives as an ordinary HostCheck, like passwords_off above.
    sources->answer_set_up(
        std::unexpected(models::EngineError{"couldn't make a key: ssh-keygen is missing"}));
    models::settle();
    shows(sheet, "failure", look, "failure");
    // Leaves no request waiting when the next look builds the fixture again.
    sources->answer_everything();
    models::settle();
  }
}

}  // namespace
}  // namespace kirova::app::hosts
