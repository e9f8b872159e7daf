// The window's sections one by one over the models' fakes: the preview's precedence, the face strip
// kept by id with its menus, each state of the calendars and reminders sections, the city field's commit
// rules and the weather status, and TV care's rows.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/settings/access_section.h"
#include "app/settings/care_settings.h"
#include "app/settings/face_picker.h"
#include "app/settings/preview.h"
#include "app/settings/weather_settings.h"
#include "app/settings/wording.h"
#include "window_fixture.h"

namespace kirova::app::settings::testing {
namespace {

using models::Access;
using models::EventKind;
using models::settle;
using models::spawn;
using Strings = std::vector<std::string>;

// Runs each section widget by itself on the fixture's models. A test sets up the fakes, calls
// build(), starts model work with spawn() and lets it run with settle() before it checks anything;
// held replies let it stop halfway and look at the state in between. Visibility is checked with
// shown(), since many of these widgets are never put on screen. Several tests keep a widget's
// pointer across a change to prove that the section updates its rows instead of building them
// anew.
TEST_F(WindowTest, PreviewPrefersAnImageThenAnErrorThenTheSpinnerWhileVisible) {
  build();
  SettingsPreview preview(*settings);
  EXPECT_EQ(preview.shows(), SettingsPreview::Shows::nothing) << "hidden, nothing yet: plain black";
  // The preview keeps 16:9: 560 × 9 / 16 = 315.
  EXPECT_EQ(preview.heightForWidth(560), 315);

  // Set before the window counts as visible, so the first drawing is already held and the preview
  // stays at its spinner.
  engine->hold_previews = true;
  settings->set_is_visible(true);
  settle();
  EXPECT_EQ(preview.shows(), SettingsPreview::Shows::progress);

  // The preview loop's drawing fails: the error shows, with its text as the tip.
  // Every drawing held (the preview's and the thumbnails') fails.
  ASSERT_FALSE(engine->held_previews.empty());
  while (!engine->held_previews.empty()) {
    // The reply is copied and removed before it is completed, because settling may queue further
    // drawings. For the same reason the loop runs until the queue is empty instead of counting.
    auto reply = engine->held_previews.front();
    engine->held_previews.pop_front();
    reply.complete(std::unexpected(models::EngineError{"the face has a syntax error"}));
    settle();
  }
  EXPECT_EQ(preview.shows(), SettingsPreview::Shows::error);
  EXPECT_EQ(preview.toolTip(), "the face has a syntax error");

  // An image wins over the error; bytes that are no picture count as none.
  engine->hold_previews = false;
  // The drawing now succeeds, so the image replaces the error and the tip is emptied with it.
  engine->draw = [](const models::Showing&) -> models::EngineResult<std::string> { return picture(Qt::red); };
  spawn([this] { return settings->refresh_preview(); });
  settle();
  EXPECT_EQ(preview.shows(), SettingsPreview::Shows::image);
  EXPECT_EQ(preview.toolTip(), "");
  // The engine reports success here, so there is no error to show, and bytes that cannot be
  // decoded leave no image either. What remains is the spinner, not the red picture from before.
  engine->draw = [](const models::Showing&) -> models::EngineResult<std::string> { return "not a jpeg"; };
  spawn([this] { return settings->refresh_preview(); });
  settle();
  EXPECT_EQ(preview.shows(), SettingsPreview::Shows::progress);
  // Hidden first, then whatever is still held is answered, so no drawing is left waiting when the
  // preview goes.
  settings->set_is_visible(false);
  settle();
  while (!engine->held_previews.empty()) {
    engine->held_previews.front().complete(std::string("x"));
    engine->held_previews.pop_front();
  }
  settle();
}

TEST_F(WindowTest, FaceStripKeepsThumbnailsByIdAndOffersDeleteOnlyForTheUsersFaces) {
  build();
  std::vector<std::string> asked;
  // The callback just records the id. The strip asks for a deletion and does not carry it out, so
  // "mine" stays listed.
  FacePicker picker(*settings, [&](const Face& face) { asked.push_back(face.id); });
  auto* message = picker.findChild<QLabel*>("facesMessage");
  EXPECT_EQ(message->text(), "Loading faces…");
  EXPECT_TRUE(shown(message, &picker));

  // A failed load puts a short text in the label and the engine's own words in its tip.
  engine->list_error = "the faces folder is unreadable";
  spawn([this] { return settings->faces().load(); });
  settle();
  EXPECT_EQ(message->text(), "Faces unavailable");
  EXPECT_EQ(message->toolTip(), "the faces folder is unreadable");

  engine->list_error.reset();
  // The failed load left the list empty, so select() loads it again before it picks the face; that
  // is what removes the message.
  select("day");
  EXPECT_FALSE(shown(message, &picker));
  // Kept to compare at the end: the thumbnail for "day" must be this same widget after the
  // pictures load and the selection moves.
  FaceThumbnail* home = picker.thumbnail("day");
  ASSERT_NE(home, nullptr);
  EXPECT_TRUE(home->selected());
  EXPECT_FALSE(picker.thumbnail("agents")->selected());
  EXPECT_EQ(home->toolTip(), "The time, your calendar and reminders, and the weather.");
  // "day" comes with the fixture and gets no menu; "mine" is marked as the user's own and gets the
  // delete action.
  EXPECT_TRUE(picker.menu_actions("day").empty());
  ASSERT_EQ(picker.menu_actions("mine").size(), 1u);
  EXPECT_EQ(picker.menu_actions("mine")[0]->text(), "Delete Face…");
  picker.menu_actions("mine")[0]->trigger();
  EXPECT_EQ(asked, Strings{"mine"});

  // A new picture and another selection keep the same thumbnails.
  EXPECT_FALSE(picker.thumbnail("agents")->has_image());
  spawn([this] { return settings->load_thumbnails(); });
  settle();
  EXPECT_TRUE(picker.thumbnail("agents")->has_image());
  // The click goes to the model, and the ring follows from the model's new selection, so the test
  // settles before it checks either.
  picker.thumbnail("agents")->click();
  settle();
  EXPECT_EQ(settings->faces().selected_id(), "agents");
  EXPECT_EQ(picker.thumbnail("day"), home);
  EXPECT_FALSE(home->selected());
  EXPECT_TRUE(picker.thumbnail("agents")->selected());
}

TEST_F(WindowTest, AccessSectionShowsEachAccessState) {
  build();
  // In the three row columns the code below tests just for null or not null: null means that the
  // row must be hidden. `footer` says whether the closing line shows.
  struct Case {
    Access access;
    const char* ask;
    const char* denied;
    const char* restricted;
    bool footer;
  };
  const Case cases[] = {
      {Access::not_determined, "askRow", nullptr, nullptr, false},
      {Access::denied, nullptr, "deniedRow", nullptr, false},
      {Access::restricted, nullptr, nullptr, "restricted", false},
      {Access::granted, nullptr, nullptr, nullptr, true},
  };
  for (const auto kind : {EventKind::events, EventKind::reminders}) {
    for (const auto& c : cases) {
      // The feed takes the access up on refresh(), so the fake is changed first and the section is
      // built afterwards on the settled state.
      events->granted_access[kind] = c.access;
      spawn([this] { return calendar->refresh(); });
      settle();
      int asked = 0;
      // The callback counts and never calls its continuation, so a click asks for a folder without
      // changing the access being tested.
      AccessSection section(*calendar, kind, [&](QWidget*, std::function<void()>) { ++asked; });
      EXPECT_EQ(section.header()->text(), kind == EventKind::events ? "Calendars" : "Reminders");
      // Every state has one "Choose Folder…", which asks for a folder.
      std::vector<QPushButton*> choose;
      // More than one row can hold a button of this name, hidden rows included, so the visible
      // ones are filtered out before counting.
      for (auto* button : section.findChildren<QPushButton*>("chooseFolderButton"))
        if (shown(button, &section)) choose.push_back(button);
      ASSERT_EQ(choose.size(), 1u);
      EXPECT_EQ(choose[0]->text(), "Choose Folder…");
      choose[0]->click();
      EXPECT_EQ(asked, 1);
      EXPECT_EQ(shown(section.findChild<QWidget*>("askRow"), &section), c.ask != nullptr);
      EXPECT_EQ(shown(section.findChild<QWidget*>("deniedRow"), &section), c.denied != nullptr);
      EXPECT_EQ(shown(section.findChild<QWidget*>("restricted"), &section), c.restricted != nullptr);
      EXPECT_EQ(shown(section.footer(), &section), c.footer);
      if (c.footer) {
        EXPECT_EQ(section.footer()->text(), "Only what's switched on shows on the TV.");
      }
      // Granted with no lists: the no-lists text, no toggles.
      EXPECT_EQ(shown(section.findChild<QWidget*>("noLists"), &section), c.access == Access::granted);
    }
  }
  // The loop ended with access granted for both kinds and no lists, so the sections built from
  // here on start with their no-lists text.
  AccessSection calendars(*calendar, EventKind::events, nullptr);
  EXPECT_EQ(calendars.findChild<QLabel*>("noLists")->text(),
            "No calendars on this computer. Sync an account into the calendars folder, for example with "
            "vdirsyncer.");
  // A folder the user chose is named: the lists are read from it alone.
  QString chosen = "/home/ann/calendars/work";
  // The last argument is asked for the folder instead of being given it once. It refers to
  // `chosen`, which therefore has to live as long as the section.
  AccessSection in_chosen(*calendar, EventKind::events, nullptr, nullptr, [&] { return chosen; });
  AccessSection reminders_in_chosen(*calendar, EventKind::reminders, nullptr, nullptr,
                                    [&] { return chosen; });
  EXPECT_EQ(in_chosen.findChild<QLabel*>("noLists")->text(), "No calendars in /home/ann/calendars/work");
  EXPECT_EQ(reminders_in_chosen.findChild<QLabel*>("noLists")->text(),
            "No reminders lists in /home/ann/calendars/work");
  // Changing the folder tells the section nothing by itself; refresh() makes it ask again.
  chosen = "/home/ann/other";
  in_chosen.refresh();
  EXPECT_EQ(in_chosen.findChild<QLabel*>("noLists")->text(), "No calendars in /home/ann/other");
  events->granted_access[EventKind::events] = Access::denied;
  // This time nobody calls refresh() on the section: `calendars` has to follow the feed's change
  // on its own.
  spawn([this] { return calendar->refresh(); });
  settle();
  EXPECT_EQ(calendars.findChild<QWidget*>("deniedRow")->findChild<QLabel*>("label")->text(),
            "Lumetra can't see your calendars. Make their folder readable, or choose another one.");
}

TEST_F(WindowTest, ChooseFolderAsksForAFolderThenTheFeedForThatKindOnly) {
  events->granted_access = {{EventKind::events, Access::not_determined},
                            {EventKind::reminders, Access::not_determined}};
  // Just the events kind gets an answer prepared, so the reminders section can show that it is
  // left alone.
  events->answer_to_request[EventKind::events] = Access::granted;
  // The second list has neither colour nor account, to check what its row shows without them.
  events->all_lists[EventKind::events] = {{"work", "Work", "#ff9500", "Fastmail"}, {"home", "Home", "", ""}};
  open();
  // Stands in for the folder dialog: calling `chosen` means that a folder was picked, returning
  // without it means that the dialog was dismissed.
  AccessSection calendars(*calendar, EventKind::events, [this](QWidget*, std::function<void()> chosen) {
    ++folders_asked;
    if (folder_chosen) chosen();
  });
  AccessSection reminders(*calendar, EventKind::reminders, nullptr);
  auto* allow = calendars.findChild<QWidget*>("askRow")->findChild<QPushButton*>("chooseFolderButton");
  EXPECT_EQ(allow->text(), "Choose Folder…");
  EXPECT_EQ(calendars.findChild<QWidget*>("askRow")->findChild<QLabel*>("label")->text(),
            "Show today's events and the week ahead from the calendars you choose.");

  // The dialog counts as asked, but without its continuation the section must not go on to request
  // access.
  folder_chosen = false;
  allow->click();
  settle();
  EXPECT_EQ(folders_asked, 1);
  EXPECT_TRUE(events->requests.empty()) << "no folder picked: nothing asked";

  folder_chosen = true;
  allow->click();
  settle();
  // One request from two clicks: the dismissed dialog added none, and none was made for reminders.
  EXPECT_EQ(events->requests, std::vector<EventKind>{EventKind::events});
  EXPECT_FALSE(shown(calendars.findChild<QWidget*>("askRow"), &calendars));
  EXPECT_TRUE(shown(reminders.findChild<QWidget*>("askRow"), &reminders)) << "the other kind still asks";

  // Both lists with their dots; the account only where there is one.
  ListToggle* work = calendars.list("work");
  ListToggle* home = calendars.list("home");
  ASSERT_NE(work, nullptr);
  ASSERT_NE(home, nullptr);
  // The dot is the list's "#ff9500" read as red 0xff, green 0x95, blue 0x00.
  EXPECT_EQ(work->dot().rgb(), QColor(0xff, 0x95, 0x00).rgb());
  EXPECT_EQ(home->dot().rgb(), QColor(0, 0, 0).rgb()) << "no colour: a black dot";
  EXPECT_TRUE(shown(work->findChild<QLabel*>("account"), &calendars));
  EXPECT_FALSE(shown(home->findChild<QLabel*>("account"), &calendars));
  EXPECT_TRUE(work->toggle()->isChecked());

  // Switching one off goes through the feed, which saves it; the row stays the same widget.
  work->toggle()->click();
  settle();
  EXPECT_FALSE(calendar->is_shown("work", EventKind::events));
  // The store keeps the lists that are switched off, by kind, so "work" is added to the set and
  // "home" does not appear.
  EXPECT_EQ(store->hidden_lists().at("events"), std::set<std::string>{"work"});
  EXPECT_FALSE(work->toggle()->isChecked());
  EXPECT_EQ(calendars.list("work"), work);
}

TEST_F(WindowTest, WeatherStatusTexts) {
  using Status = models::WeatherFeed::Status;
  // Day 20000 after the epoch at 09:41 UTC.
  const auto at = models::DateTime(std::chrono::hours(24 * 20000 + 9) + std::chrono::minutes(41));
  // Worked out with the machine's own locale and time zone, so that the test does not depend on
  // where it runs.
  const QString time =
      QLocale().toString(QDateTime::fromMSecsSinceEpoch(at.time_since_epoch().count()).toLocalTime().time(),
                         QLocale::ShortFormat);
  EXPECT_EQ(weather_status_text(Status::not_found("Atlantis")), "Couldn't find “Atlantis”.");
  EXPECT_EQ(weather_status_text(Status::updated(at)), "Updated " + time);
  EXPECT_EQ(weather_status_text(Status::failed("weather forecast: the server answered 503")),
            "Weather unavailable (weather forecast: the server answered 503)");
  // With the city given, the text names what was being looked up and says that it is tried again;
  // without it, the failure is reported for the weather as a whole.
  EXPECT_EQ(
      weather_status_text(Status::failed("place lookup: Host geocoding-api.open-meteo.com not found"),
                          std::string("Berlin")),
      "Couldn't look up “Berlin” (place lookup: Host geocoding-api.open-meteo.com not found). Trying again…");
  // No text at all, which is not the same as an empty one: the sections then hide their line.
  EXPECT_EQ(weather_status_text(Status::off()), std::nullopt);
  EXPECT_EQ(weather_status_text(Status::locating()), "Updating…");
  EXPECT_EQ(weather_status_text(Status::loading()), "Updating…");
}

// A shown, active window holding the weather section and a field to move the focus to.
class CityTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // Saved before build(), so the feed starts with this place and the field opens with "Utrecht".
    store->set_weather_place(models::Place{"Utrecht", 52.09, 5.12, "Europe/Amsterdam"});
    build();
    auto* layout = new QVBoxLayout(&holder);
    section = new WeatherSettings(*weather, &holder);
    layout->addWidget(section);
    other = new QLineEdit(&holder);
    layout->addWidget(other);
    holder.show();
    QApplication::setActiveWindow(&holder);
    field = section->field();
  }
  // The section refers to the weather feed, which the base class destroys, so it is deleted first.
  // `holder` lives on until the fixture itself goes and would otherwise delete it too late.
  void TearDown() override {
    holder.hide();
    delete section;
    WindowTest::TearDown();
  }
  // Leaving the field may start a lookup, which needs settle() on top of Qt's own events.
  void focus(QWidget* widget) {
    widget->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    settle();
  }
  QLabel* status() { return section->findChild<QLabel*>("weatherStatus"); }
  // Cities in the order they were looked up, including those not answered yet.
  Strings looked_up() {
    Strings cities;
    for (const auto& lookup : service->lookups) cities.push_back(lookup.city);
    return cities;
  }

  QWidget holder;
  WeatherSettings* section;
  QLineEdit* other;
  CityField* field;
};

TEST_F(CityTest, ReturnOrLeavingCommitsOnlyAChange) {
  EXPECT_EQ(field->text(), "Utrecht");
  EXPECT_EQ(field->placeholderText(), "Amsterdam");
  EXPECT_FALSE(shown(status(), section)) << "no status before the feed ran";
  focus(field);
  QTest::keyClick(field, Qt::Key_Return);
  settle();
  EXPECT_TRUE(looked_up().empty()) << "unchanged: no lookup";

  // "utrecht " differs from "Utrecht" by case and a space, which is enough to commit.
  field->setText("utrecht ");
  QTest::keyClick(field, Qt::Key_Return);
  settle();
  EXPECT_EQ(looked_up(), Strings{"utrecht"}) << "case and spaces count; the feed trims what it is given";
  EXPECT_EQ(status()->text(), "Updating…");
  // An empty optional is a successful answer that found no such place, unlike the failed reply in
  // the sun test below.
  service->lookups.back().reply.complete(std::optional<models::Place>{});
  settle();
  EXPECT_EQ(status()->text(), "Couldn't find “utrecht”.");

  // Typing elsewhere in the field and leaving it commits as Return does.
  field->setText("Delft");
  focus(other);
  EXPECT_EQ(looked_up(), (Strings{"utrecht", "Delft"}));
  service->lookups.back().reply.complete(std::optional(models::Place{"Delft", 52.01, 4.36, std::nullopt}));
  settle();
  EXPECT_EQ(field->text(), "Delft") << "not focused: the field follows the place";
}

TEST_F(CityTest, ThePlaceDoesNotOverwriteTypingAndClearingRemovesIt) {
  focus(field);
  field->setText("Haar");
  // Sets the city past the field, as a change from elsewhere would, while the field has the focus.
  spawn([this] { return weather->set_city("Leiden"); });
  settle();
  service->lookups.back().reply.complete(std::optional(models::Place{"Leiden", 52.16, 4.49, std::nullopt}));
  settle();
  EXPECT_EQ(weather->place()->name, "Leiden");
  EXPECT_EQ(field->text(), "Haar") << "the text being typed stays";

  field->clear();
  // Committing an empty text looks nothing up: it removes the place, which turns the weather off
  // and hides the status.
  QTest::keyClick(field, Qt::Key_Return);
  settle();
  EXPECT_FALSE(weather->place().has_value());
  EXPECT_EQ(weather->status(), models::WeatherFeed::Status::off());
  EXPECT_FALSE(shown(status(), section));

  // Taken off screen with an edited text: committed.
  field->setText("Gouda");
  // Hiding the window counts as leaving the field, so an edit is not lost when no other widget
  // takes the focus.
  holder.hide();
  settle();
  EXPECT_EQ(looked_up().back(), "Gouda");
}

TEST_F(CityTest, SunCityShowsOnlyTheNotFoundOrUnavailableLine) {
  SunCity sun(*weather);
  auto* line = sun.findChild<QLabel*>("sunStatus");
  EXPECT_EQ(sun.findChild<QLabel*>("sunNote")->text(), "Auto follows sunrise and sunset there.");
  EXPECT_FALSE(shown(line, &sun));
  spawn([this] { return weather->set_city("Atlantis"); });
  settle();
  // The lookup is still unanswered here. The weather section would say "Updating…"; this one keeps
  // its line hidden.
  EXPECT_FALSE(shown(line, &sun)) << "never the updating text";
  service->lookups.back().reply.complete(std::optional<models::Place>{});
  settle();
  EXPECT_TRUE(shown(line, &sun));
  EXPECT_EQ(line->text(), "Couldn't find “Atlantis”.");
  spawn([this] { return weather->set_city("Paris"); });
  settle();
  // A failed lookup is not the same as an unknown city: the line gives the reason and promises
  // another try.
  service->lookups.back().reply.complete(base::fail("no network"));
  settle();
  EXPECT_EQ(line->text(), "Couldn't look up “Paris” (no network). Trying again…");
}

TEST_F(WindowTest, CareSectionShowsItsRowsOnceLoadedAndWritesThroughTheModel) {
  // "25:00" is left out on purpose, as it is the hour saved below.
  const std::vector<FaceOption::Choice> hours = {{"07:00", "7:00"}, {"08:00", "8:00"}, {"23:00", "23:00"}};
  engine->care = {
      {"dim_at_night", "Dim at night", Kind::toggle, {}, "false"},
      {"night_brightness", "Night brightness", Kind::choice, {{"low", "Low"}, {"mid", "Mid"}}, "mid"},
      {"cast_schedule", "Cast on a schedule", Kind::toggle, {}, "false"},
      {"cast_from", "From", Kind::choice, hours, "07:00"},
      {"cast_until", "Until", Kind::choice, hours, "23:00"},
  };
  // Stored before the models are built, as a choice kept from earlier that the engine does not
  // offer.
  store->set_care_options({{"cast_until", "25:00"}});
  build();
  QWidget holder;
  auto* layout = new QVBoxLayout(&holder);
  auto* care = new CareSettings(settings->care(), &holder);
  layout->addWidget(care);
  EXPECT_FALSE(shown(care, &holder)) << "no options loaded: no section";

  spawn([this] { return settings->care().load(); });
  settle();
  EXPECT_TRUE(shown(care, &holder));
  EXPECT_EQ(care->header()->text(), "TV");
  EXPECT_NE(care->row("dim_at_night"), nullptr);
  // Its switch, dim_at_night, is still "false", so the row that depends on it is missing. The
  // hours row waits for cast_schedule in the same way.
  EXPECT_EQ(care->row("night_brightness"), nullptr);
  EXPECT_EQ(care->row("hours"), nullptr);
  QWidget* dimming = care->row("dim_at_night");

  care->row("cast_schedule")->findChild<QCheckBox*>("toggle")->click();
  settle();
  // The two options cast_from and cast_until share this one row, found under the name "hours".
  auto* hours_row = qobject_cast<HoursRow*>(care->row("hours"));
  ASSERT_NE(hours_row, nullptr);
  EXPECT_EQ(hours_row->findChild<QLabel*>("label")->text(), "Cast only between");
  EXPECT_EQ(hours_row->until()->currentText(), "23:00") << "a saved hour not offered shows the default";
  // As with the menu control, activated is emitted by hand, because changing the index in code
  // does not count as a user's pick.
  hours_row->from()->setCurrentIndex(1);
  emit hours_row->from()->activated(1);
  settle();
  // The unknown "25:00" is still stored: showing the default in its place does not write it, and
  // neither does changing the other hour.
  EXPECT_EQ(
      store->care_options(),
      (models::OptionValues{{"cast_schedule", "true"}, {"cast_from", "08:00"}, {"cast_until", "25:00"}}));

  // Another row appears now, and the two rows already there must remain the same widgets.
  care->row("dim_at_night")->findChild<QCheckBox*>("toggle")->click();
  settle();
  EXPECT_NE(care->row("night_brightness"), nullptr);
  EXPECT_EQ(care->row("dim_at_night"), dimming) << "rows are kept by identity";
  EXPECT_EQ(care->row("hours"), hours_row);
}

}  // namespace
}  // namespace kirova::app::settings::testing
