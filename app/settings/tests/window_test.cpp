// The whole settings window over the models' fakes: which sections show for each selected face and its
// toggles, the delete confirmation's texts and outcomes, the style picker, the options' writes, the
// visibility and key rules, the general rows, and screenshots of both faces in both looks.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "app/settings/care_settings.h"
#include "app/settings/face_options.h"
#include "app/settings/face_picker.h"
#include "app/settings/general_section.h"
#include "app/settings/preview.h"
#include "app/ui/theme.h"
#include "shots.h"
#include "window_fixture.h"

namespace kirova::app::settings::testing {
namespace {

using models::FaceData;
using models::settle;
using models::spawn;
using Strings = std::vector<std::string>;

// Drives the settings window through its own widgets and through the models behind it, then checks
// both sides: what is on show, and what the models or their fakes recorded. Model calls are
// started with spawn, and settle runs between an action and the checks that depend on its
// asynchronous results. State carries on within a test, so a later block relies on the face
// selected and the options written before it. Widgets are looked up by object name, so renaming
// one in the window breaks the lookups here.
TEST_F(WindowTest, WithoutASelectedFaceOnlyThePreviewFacesCareAndGeneralShow) {
  open();
  EXPECT_FALSE(shown(window->face_options(), window.get()));
  EXPECT_FALSE(shown(window->agents_place(), window.get()));
  EXPECT_TRUE(window->data_sections().empty());
  EXPECT_TRUE(shown(window->preview(), window.get()));
  EXPECT_TRUE(shown(window->picker(), window.get()));
  EXPECT_TRUE(shown(window->findChild<QWidget*>("makeFacesRow"), window.get()));
  EXPECT_TRUE(shown(window->findChild<QWidget*>("generalSection"), window.get()));
  EXPECT_FALSE(shown(window->care(), window.get())) << "TV care waits for its options";
  EXPECT_EQ(window->width(), 560);
  EXPECT_EQ(window->minimumHeight(), 480);
  EXPECT_EQ(window->maximumHeight(), 820);
}

TEST_F(WindowTest, SectionsFollowTheSelectedFaceAndItsShowToggles) {
  open();
  select("agents");
  EXPECT_TRUE(shown(window->face_options(), window.get()));
  EXPECT_EQ(window->face_options()->face_id(), "agents");
  EXPECT_TRUE(shown(window->agents_place(), window.get()));
  EXPECT_TRUE(window->data_sections().empty());

  select("day");
  EXPECT_FALSE(shown(window->agents_place(), window.get()));
  // The manifest's order: weather, calendar, reminders.
  EXPECT_EQ(data_kinds(), (std::vector<unsigned>{4, 1, 2}));
  // The pairs come in the order data_kinds reported, which ties each number to a widget: 4 is the
  // weather section, 1 the calendars and 2 the reminders. Sorted by number they would read 1, 2,
  // 4, so the check can tell the manifest's order from a numeric one.
  const auto sections = window->data_sections();
  EXPECT_EQ(sections[0].second->objectName(), "weatherSettings");
  EXPECT_EQ(sections[1].second->objectName(), "calendarsSection");
  EXPECT_EQ(sections[2].second->objectName(), "remindersSection");
  // Kept so the last check can compare addresses: the calendars section must be the same widget
  // after the toggle, not a new one built in its place.
  QWidget* calendars = sections[1].second;

  // Reminders switched off: its section goes, the others stay as they were.
  window->face_options()->control("show_reminders")->findChild<QCheckBox*>("toggle")->click();
  settle();
  // Options are saved as text, so a switched-off toggle reads back as the string "false", not as a
  // bool.
  EXPECT_EQ(settings->faces().settings(listed("day")).options.at("show_reminders"), "false");
  EXPECT_EQ(data_kinds(), (std::vector<unsigned>{4, 1}));
  EXPECT_EQ(window->data_sections()[1].second, calendars);
}

// Uses a second settings model on the fixture's engine, store and controller, with null pointers
// in place of the feeds, and a window of its own on top. The day face would otherwise bring three
// data sections, so an empty list shows that a section needs its feed as well as its toggle.
TEST_F(WindowTest, AFeedThatIsMissingLeavesItsSectionsOut) {
  build();
  auto without =
      std::make_unique<models::SettingsModel>(engine, store, *controller, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, login, models::PreviewTiming{}, clock);
  SettingsWindow bare({*without, *controller, updates, connections, nullptr});
  spawn([&] { return without->faces().load(); });
  settle();
  // The face is selected on the second model directly, because that is the model this window
  // follows. The closure copies the face, since the loop variable is gone by the time settle runs.
  for (const auto& face : without->faces().faces())
    if (face.id == "day") spawn([&, face] { return without->faces().select(face); });
  settle();
  EXPECT_TRUE(bare.data_sections().empty());
  EXPECT_TRUE(shown(bare.face_options(), &bare));
  // No weather section shows here either, yet no place row takes over: SunCity edits a feed that
  // it holds by reference, so without a feed there is nothing to build it on.
  EXPECT_EQ(bare.face_options()->sun_city("appearance"), nullptr);
}

// The place row depends on two conditions, and each is broken in turn. With the weather section
// showing there is no row; with show_weather off the row appears; with the appearance then set to
// dark it goes again.
TEST_F(WindowTest, TheAutoAppearanceGetsAPlaceRowOnlyWhileTheFaceShowsNoWeather) {
  open();
  select("day");
  FaceOptions* options = window->face_options();
  EXPECT_EQ(options->sun_city("appearance"), nullptr) << "the weather section shows instead";
  options->control("show_weather")->findChild<QCheckBox*>("toggle")->click();
  settle();
  EXPECT_EQ(data_kinds(), (std::vector<unsigned>{1, 2}));
  ASSERT_NE(options->sun_city("appearance"), nullptr);
  const auto order = options->shown_options();
  EXPECT_EQ(order.front(), "appearance");
  // show_weather stays off here, so only the move away from the auto appearance can account for
  // the row going.
  options->control("appearance")->findChild<QPushButton*>("segment:dark")->click();
  settle();
  EXPECT_EQ(options->sun_city("appearance"), nullptr);
}

// Covers the three cases behind the message: the face is selected and another can take over, the
// face isn't selected, and the face is selected but is the only one. Only the first names a
// replacement. Each confirmation is cancelled before the next request is made.
TEST_F(WindowTest, DeleteMessagesNameTheReplacementOnlyForTheSelectedFace) {
  open();
  select("mine");
  // The confirmation is read with no settle in between, so request_delete has to create it before
  // returning and must not block until the user answers.
  window->request_delete(listed("mine"));
  ASSERT_NE(window->delete_confirmation(), nullptr);
  EXPECT_EQ(window->delete_confirmation()->text(), "Delete “Matrix”?");
  EXPECT_EQ(window->delete_confirmation()->informativeText(),
            "It's deleted from this computer. You can't undo this. Agents is shown instead.");
  // Cancelling deletes nothing and forgets the request.
  window->delete_confirmation()->findChild<QPushButton*>("cancelButton")->click();
  settle();
  EXPECT_FALSE(window->deleting().has_value());
  EXPECT_TRUE(engine->deleted.empty());

  select("day");
  window->request_delete(listed("mine"));
  EXPECT_EQ(window->delete_confirmation()->informativeText(),
            "It's deleted from this computer. You can't undo this.");
  window->delete_confirmation()->findChild<QPushButton*>("cancelButton")->click();
  settle();

  // The only face listed: no replacement.
  engine->faces = {own_face()};
  // Changing the engine's faces does nothing to the model's list until it is loaded again, so the
  // reload must come before the selection and the request.
  spawn([this] { return settings->faces().load(); });
  settle();
  select("mine");
  window->request_delete(listed("mine"));
  EXPECT_EQ(window->delete_confirmation()->informativeText(),
            "It's deleted from this computer. You can't undo this.");
  window->delete_confirmation()->findChild<QPushButton*>("cancelButton")->click();
  settle();
}

TEST_F(WindowTest, DeletingFromTheOptionsRunsTheDeleteAndAFailureShowsItsLine) {
  open();
  select("mine");
  FaceOptions* options = window->face_options();
  auto* button = options->findChild<QPushButton*>("deleteFaceButton");
  EXPECT_TRUE(shown(options->findChild<QWidget*>("ownFaceRow"), window.get()));
  EXPECT_EQ(options->findChild<QWidget*>("ownFaceRow")->findChild<QLabel*>("description")->text(),
            "Made with your AI app, and kept on this computer.");

  // Refusals are keyed by face id. The engine still records a delete it refuses, so finding "mine"
  // in its list below proves the request got that far, and the failure line proves how it ended.
  engine->refuse_delete["mine"] = "Permission denied (os error 13)";
  button->click();
  // deleting() holds the face while the confirmation is open and is empty again once the delete
  // has ended, even when it failed.
  ASSERT_EQ(window->deleting()->id, "mine");
  window->delete_confirmation()->findChild<QPushButton*>("deleteButton")->click();
  settle();
  EXPECT_FALSE(window->deleting().has_value());
  EXPECT_EQ(engine->deleted, Strings{"mine"});
  auto* failure = window->findChild<QLabel*>("deleteFailure");
  EXPECT_TRUE(shown(failure, window.get()));
  // The visible line names the face in plain words; the engine's own reason goes into the tooltip
  // only.
  EXPECT_EQ(failure->text(), "Couldn't delete “Matrix”.");
  EXPECT_EQ(failure->toolTip(), "Permission denied (os error 13)");

  // Selecting a face clears the failure; a delete that works drops the face and its options.
  select("day");
  EXPECT_FALSE(shown(failure, window.get()));
  engine->refuse_delete.clear();
  // Holding the delete keeps it unfinished after settle, which is the only way to see the button
  // in its disabled state. Completing it with true then lets the removal go through.
  engine->hold_deletes = true;
  select("mine");
  // This pointer was found before the switch to day and back, so the test relies on the options
  // widget keeping its delete button across selections instead of building a new one.
  button->click();
  window->delete_confirmation()->findChild<QPushButton*>("deleteButton")->click();
  settle();
  EXPECT_FALSE(button->isEnabled()) << "disabled while a delete runs";
  engine->held_deletes.front().complete(true);
  settle();
  // With the selected face gone, the selection moves to agents, the same replacement that the
  // confirmation names for this face.
  EXPECT_EQ(settings->faces().selected_id(), "agents");
  EXPECT_EQ(window->picker()->thumbnail("mine"), nullptr);
}

TEST_F(WindowTest, TheStylePickerShowsTheSavedStyleAndWritesAChoice) {
  open();
  select("day");
  EXPECT_FALSE(shown(window->findChild<QWidget*>("styleRow"), window.get())) << "one style: no picker";
  select("agents");
  auto* picker = window->face_options()->style_picker();
  EXPECT_TRUE(shown(window->findChild<QWidget*>("styleRow"), window.get()));
  EXPECT_EQ(picker->currentText(), "List") << "nothing saved: the first style";
  // The grid style shows its options; the first style hides them.
  EXPECT_TRUE(window->face_options()->shown_options().empty() ||
              window->face_options()->shown_options() == Strings{"show_usage"});
  // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex. The
  // test therefore moves the index and then emits the signal itself, standing in for a click on
  // the second entry.
  picker->setCurrentIndex(1);
  emit picker->activated(1);
  settle();
  EXPECT_EQ(settings->faces().settings(listed("agents")).style_id, "grid");
  EXPECT_EQ(picker->currentText(), "Grid");
  // The choice has to arrive in three places: the saved settings, the picker's text and what the
  // controller is showing.
  EXPECT_EQ(controller->showing().style_id, "grid");
}

TEST_F(WindowTest, OptionChangesGoToTheFacesModelAndARefusalShowsItsLine) {
  open();
  select("day");
  auto* row = window->face_options()->control("accent")->findChild<SwatchRow*>();
  ASSERT_NE(row, nullptr);
  row->swatch("#30d158")->click();
  settle();
  EXPECT_EQ(settings->faces().settings(listed("day")).options.at("accent"), "#30d158");
  EXPECT_TRUE(row->swatch("#30d158")->selected());
  EXPECT_EQ(controller->showing().options.at("accent"), "#30d158");

  // The television refused the last change.
  auto* refused = window->findChild<QLabel*>("refusedLine");
  EXPECT_FALSE(shown(refused, window.get()));
  // A refusal needs a running cast. The cast is started, answer_start supplies the session, and
  // only then can that session be told to refuse the "face" change.
  spawn([this] { return controller->cast_to({"Living room", "10.0.0.2", "http://10.0.0.2/a.xml", ""}); });
  settle();
  auto session = engine->answer_start();
  settle();
  session->refuse["face"] = "the template failed: no such filter";
  // A different colour from the one saved above, so that there is a new change to send and for the
  // session to refuse.
  row->swatch("#ff375f")->click();
  settle();
  // An ASSERT, because the error is dereferenced for the tooltip check below and an empty optional
  // must not be.
  ASSERT_TRUE(controller->show_error().has_value());
  EXPECT_TRUE(shown(refused, window.get()));
  EXPECT_EQ(refused->text(), "The TV couldn't show this. It's still showing the last change it took.");
  EXPECT_EQ(refused->toolTip(), QString::fromStdString(*controller->show_error()));
  spawn([this] { return controller->stop(); });
  settle();
}

TEST_F(WindowTest, BecomingVisibleStartsTheWorkAndRefreshesCalendarsOnce) {
  events->all_lists[models::EventKind::events] = {{"work", "Work", "#ff9500", ""}};
  open();
  // The faces folder never changes here.
  settings->set_user_faces_stamp([] { return models::FolderStamp{}; });
  // Counted after open, so the comparison below measures only the queries caused by becoming
  // visible: a count of 3 here would have to be 4 there.
  const auto queries = events->event_queries.size();
  // Changed in the fake without telling the model, so the new status can reach the window only if
  // it is read again on becoming visible.
  login->current = models::LoginItemStatus::requires_approval;
  window->visibility_changed(true);
  settle();
  EXPECT_TRUE(settings->is_visible());
  EXPECT_EQ(settings->login_status(), models::LoginItemStatus::requires_approval) << "read again";
  EXPECT_EQ(events->event_queries.size(), queries + 1) << "one calendar refresh";
  EXPECT_GE(engine->list_calls, 1) << "the faces are listed";
  auto* note = window->findChild<QLabel*>("loginApproval");
  EXPECT_TRUE(shown(note, window.get()));
  EXPECT_EQ(note->text(), "Allow it in your desktop's settings for apps that start at login.");
  EXPECT_TRUE(window->findChild<QCheckBox*>("startAtLogin")->isChecked()) << "on while approval is pending";

  // Leaving and coming back with the folder unchanged lists nothing again.
  const int listings = engine->list_calls;
  window->key_changed(false);
  window->key_changed(true);
  settle();
  EXPECT_EQ(engine->list_calls, listings);
  window->visibility_changed(false);
  settle();
  EXPECT_FALSE(settings->is_visible());
}

TEST_F(WindowTest, GeneralRowsShowTheLoginErrorAndDisableUpdatesWithoutAnUpdater) {
  open();
  // The refusal is set before the click, so the switch is turned on by the user and must fall back
  // to off once the status has been read again.
  login->refusal = "the autostart folder is read-only";
  auto* start = window->findChild<QCheckBox*>("startAtLogin");
  EXPECT_FALSE(start->isChecked());
  start->click();
  settle();
  EXPECT_FALSE(start->isChecked()) << "the switch shows the status read again";
  auto* error = window->findChild<QLabel*>("loginError");
  EXPECT_TRUE(shown(error, window.get()));
  EXPECT_EQ(error->text(), "the autostart folder is read-only");
  // The same click now succeeds, which checks that an earlier error line is taken away and not
  // left beside a switch that is on.
  login->refusal.reset();
  start->click();
  settle();
  EXPECT_TRUE(start->isChecked());
  EXPECT_FALSE(shown(error, window.get()));

  EXPECT_FALSE(window->findChild<QCheckBox*>("installAutomatically")->isEnabled());
  EXPECT_FALSE(window->findChild<QPushButton*>("checkForUpdates")->isEnabled());
  EXPECT_EQ(window->findChild<QPushButton*>("checkForUpdates")->text(), "Check for Updates…");
  auto* off = window->findChild<QLabel*>("updatesOff");
  EXPECT_TRUE(shown(off, window.get())) << "the greyed controls say why";
  EXPECT_EQ(off->text(), "This build has no update feed, so it doesn't update itself.");
}

TEST_F(WindowTest, GeneralNamesTheStreamPortAndWhereARefusedTokenLives) {
  open();
  auto* port = window->findChild<QLabel*>("streamPort");
  auto* token = window->findChild<QLabel*>("tokenFile");
  ASSERT_NE(port, nullptr);
  ASSERT_NE(token, nullptr);
  EXPECT_FALSE(shown(port, window.get())) << "no cast yet, no port";
  EXPECT_FALSE(shown(token, window.get())) << "the token is in the keyring";
  // The port and the token file are set while the window counts as hidden and checked once it is
  // visible again, so this covers reading them at that moment, not a live update.
  window->visibility_changed(false);
  settle();
  store->set_stream_port(49321);
  settings->set_token_file([] { return std::filesystem::path("/home/u/.local/share/lumetra/mcp-token"); });
  window->visibility_changed(true);
  settle();
  EXPECT_TRUE(shown(port, window.get()));
  // The port is written as plain digits: 49321 must not become 49,321 through a locale's grouping,
  // as people copy it into a firewall rule.
  EXPECT_EQ(port->text(),
            "The stream to the TV uses port 49321 each time it is free, so a firewall rule can allow it.");
  EXPECT_TRUE(shown(token, window.get()));
  EXPECT_EQ(token->text(),
            "The keyring refused the face tools token, so it is kept in "
            "/home/u/.local/share/lumetra/mcp-token, which only you can read.");
}

// A build with a feed whose updater hasn't started yet gives no such reason.
TEST_F(WindowTest, ABuildWithAFeedGivesNoReasonForItsGreyedControls) {
  open();
  // The fixture's updates have no feed, so this test builds its own with a feed address but a null
  // updater, and puts a general section on it without a window around it.
  Updates configured{BuildInfo{"Lumetra", "app.lumetra", "1.0", "https://updates.example/feed.xml", "a2V5"},
                     nullptr, clock};
  GeneralSection section(*settings, configured);
  section.show();
  auto* off = section.findChild<QLabel*>("updatesOff");
  ASSERT_NE(off, nullptr);
  // isVisibleTo tells whether the label itself is hidden, relative to the section. The button is
  // still disabled, so the missing updater decides that and the missing feed decides the reason
  // line.
  EXPECT_FALSE(off->isVisibleTo(&section));
  EXPECT_FALSE(section.findChild<QPushButton*>("checkForUpdates")->isEnabled());
}

// Screenshots of the whole window for a person to look at; the probes check colours that mean something.
TEST_F(WindowTest, Screenshots) {
  // The data is in place before open. One calendar has an account name and the other has none, so
  // both forms of the row get into the picture.
  events->all_lists[models::EventKind::events] = {{"work", "Work", "#ff9500", "Fastmail"},
                                                  {"family", "Family", "#34c759", ""}};
  events->granted_access[models::EventKind::reminders] = models::Access::not_determined;
  store->set_weather_place(models::Place{"Utrecht", 52.09, 5.12, "Europe/Amsterdam"});
  engine->care = {
      {"dim_at_night", "Dim at night", Kind::toggle, {}, "true"},
      {"night_brightness", "Night brightness", Kind::choice, {{"low", "Low"}, {"mid", "Mid"}}, "mid"}};
  open();
  window->show();
  window->visibility_changed(true);
  settle();
  spawn([this] { return calendar->refresh(); });
  settle();
  for (const char* face : {"agents", "day"}) {
    select(face);
    // The preview is refreshed once for each face, before the loop over the looks, so both shots
    // of a face show the same finished picture.
    spawn([this] { return settings->refresh_preview(); });
    settle();
    for (const bool dark : {true, false}) {
      window->setPalette(ui::testing::palette_for(dark));
      const QString look = dark ? "dark" : "light";
      window->resize(560, 820);
      // Grabs the scroll area's inner widget, not the viewport, so rows below the visible part are
      // in the image too. The probes below map their points to this widget for the same reason.
      QWidget* form = window->findChild<QScrollArea*>("form")->widget();
      const QImage shot = ui::testing::grab(form);
      ui::testing::save_shot(shot, QString("settings-%1-%2").arg(face, look));
      // The selected thumbnail's accent border, and the preview's picture.
      FaceThumbnail* thumb = window->picker()->thumbnail(face);
      // One pixel below the thumbnail's top edge, where the border runs. Widget points are logical
      // while the image is in device pixels, hence the factor: at a ratio of 2, a mapped point
      // (92, 101) is read at (184, 202).
      const QPoint border = thumb->mapTo(form, QPoint(72, 1));
      EXPECT_TRUE(
          ui::testing::near(shot.pixelColor(border * shot.devicePixelRatio()), QColor(0x0a, 0x84, 0xff)))
          << face << " " << look.toStdString();
      const QPoint middle =
          window->preview()->mapTo(form, window->preview()->rect().center() + QPoint(0, 40));
      // The expected colour depends on the face alone, because the preview's picture doesn't
      // follow the window's palette.
      const QColor expected =
          std::string(face) == "day" ? QColor(0x1c, 0x3d, 0x5a) : QColor(0x2d, 0x2d, 0x30);
      EXPECT_TRUE(ui::testing::near(shot.pixelColor(middle * shot.devicePixelRatio()), expected))
          << face << " " << look.toStdString();
      if (std::string(face) == "day") {
        // The calendar's orange dot, and the accent swatch's dark or light blue.
        auto* calendars = window->findChild<QWidget*>("calendarsSection");
        auto* work = calendars->findChild<QWidget*>("list:work");
        const QPoint dot = work->mapTo(form, QPoint(5, work->height() / 2));
        EXPECT_TRUE(
            ui::testing::near(shot.pixelColor(dot * shot.devicePixelRatio()), QColor(0xff, 0x95, 0x00)));
        // The swatch is found by its saved value, #0a84ff, in both looks; only the colour it is
        // painted in changes, to #007aff in the light one.
        auto* blue = window->face_options()->control("accent")->findChild<SwatchRow*>()->swatch("#0a84ff");
        const QPoint centre = blue->mapTo(form, QPoint(11, 11));
        EXPECT_TRUE(ui::testing::near(shot.pixelColor(centre * shot.devicePixelRatio()),
                                      dark ? QColor(0x0a, 0x84, 0xff) : QColor(0x00, 0x7a, 0xff)));
      }
    }
  }
  window->visibility_changed(false);
  settle();
}

}  // namespace
}  // namespace kirova::app::settings::testing
