// The settings model on the fake engine and sessions, a real cast controller and the virtual clock: the
// coalesced preview with and without a cast, its loop and second redraw, thumbnails, visibility,
// returning to the window, deleting, session hours and the hooks.
#include <gtest/gtest.h>

#include "models/agents/testing/fake_sources.h"
#include "models/homedata/testing/fake_event_store.h"
#include "models/settings_model/settings_model.h"
#include "models/tests/controller_fixture.h"

namespace kirova::models {
namespace {

using namespace std::chrono_literals;
using testing::FakeAgentSources;
using testing::FakeEventStore;

// Makes a face with a single layout, "main", no options and no data needs. Whether the face
// belongs to the user decides if the model agrees to delete it.
Face face(std::string id, bool from_user = false) {
  return Face{id, id + " face", "", {{"main", "Main"}}, {}, {}, from_user};
}

// A login item that refuses every change with a fixed text, so a failed switch and the message it
// leaves can be tested without touching the platform's own login settings.
struct FixedLoginItem final : LoginItem {
  LoginItemStatus current = LoginItemStatus::requires_approval;
  LoginItemStatus status() const override { return current; }
  base::Result<void> set(bool) override { return base::fail("not allowed here"); }
};

// Holds the fakes and the models built on them. SetUp prepares only the engine and the controller;
// a test first writes what it needs into the store and then calls build(), because the settings
// model reads its session hours while it is constructed.
class SettingsModelTest : public ControllerTest {
 protected:
  void SetUp() override {
    // Only "mine" belongs to the user. Tests that count drawings rely on there being exactly three
    // faces here.
    engine->faces = {face("clock"), face("agents"), face("mine", true)};
    // Each drawing is told apart by what it drew and how many came before it.
    engine->draw = [this](const Showing& showing) -> EngineResult<std::string> {
      // Read anew at each drawing, so a test can make drawings fail or succeed again at any point
      // after build().
      if (failing) return std::unexpected(EngineError{*failing});
      // Without fresh_pictures a face gives the same text each time, which lets tests check that
      // an unchanged picture notifies nobody. With it, each drawing of the same face differs by
      // its number, so a redraw can be seen in the thumbnails.
      return "jpeg " + showing.face_id +
             (fresh_pictures ? " " + std::to_string(engine->previews.size()) : "");
    };
    make();
  }
  void TearDown() override {
    // The settings model was handed plain pointers to the agents model and the calendar, so it
    // goes before them. The settle() afterwards lets tasks that were still under way come to their
    // end while the fakes exist.
    settings.reset();
    agents.reset();
    calendar.reset();
    settle();
    sources->answer_everything();
    ControllerTest::TearDown();
  }
  void build() {
    agents = std::make_unique<AgentsModel>(sources, store);
    calendar = std::make_unique<CalendarFeed>(
        events, store, DayWords{}, FeedTiming{}, [] { return DateTime{}; },
        [] {
          return Calendar{"Europe/London", "en_GB", "gregorian"};
        },
        clock, [](std::string, std::optional<std::string>) -> QCoro::Task<> { co_return; });
    // The null faces and care arguments make the model build its own. The default PreviewTiming
    // gives the intervals the tests advance the clock by: 1 s and 5 s for the preview, 150 ms for
    // the second refresh, 5 s for the folder and 30 s for the thumbnails.
    settings = std::make_unique<SettingsModel>(engine, store, *controller, nullptr, calendar.get(), nullptr,
                                               agents.get(), nullptr, login, PreviewTiming{}, clock);
    // The counters count signals, not refreshes, so they show when a pass ended without changing
    // anything.
    QObject::connect(settings.get(), &SettingsModel::preview_error_changed, [this] { ++error_notes; });
    QObject::connect(settings.get(), &SettingsModel::preview_changed, [this] { ++preview_notes; });
  }
  // Runs a task to its end and fails if it is still waiting. A task that a fake holds back must be
  // started with call() instead, so that the test can answer it first.
  void run(QCoro::Task<> task) {
    auto returned = call(std::move(task));
    settle();
    ASSERT_TRUE(*returned);
  }
  void list() { run(settings->faces().load()); }
  // Needs list() or a shown window first, since construction lists no faces. A missing id throws,
  // which ends the test at once instead of handing back a wrong face.
  const Face& listed(const std::string& id) {
    for (const auto& f : settings->faces().faces())
      if (f.id == id) return f;
    throw std::runtime_error("not listed: " + id);
  }

  std::shared_ptr<FakeAgentSources> sources = std::make_shared<FakeAgentSources>();
  std::shared_ptr<FakeEventStore> events = std::make_shared<FakeEventStore>();
  std::shared_ptr<FixedLoginItem> login = std::make_shared<FixedLoginItem>();
  std::unique_ptr<AgentsModel> agents;
  std::unique_ptr<CalendarFeed> calendar;
  std::unique_ptr<SettingsModel> settings;
  // The error text that drawings fail with; none lets them succeed.
  std::optional<std::string> failing;
  bool fresh_pictures = false;
  int error_notes = 0;
  int preview_notes = 0;
};

TEST_F(SettingsModelTest, ConstructionReadsTheStoreAndStartsNothing) {
  // Written before build(), because the model takes its copy of the hours in its constructor.
  store->set_session_hours(5.5);
  build();
  EXPECT_EQ(settings->session_hours(), 5.5);
  EXPECT_EQ(settings->login_status(), LoginItemStatus::requires_approval);
  // An item that still waits for approval already counts as launching at login.
  EXPECT_TRUE(settings->launches_at_login());
  settle();
  EXPECT_EQ(engine->list_calls, 0);
  EXPECT_TRUE(engine->previews.empty());
  // No sleeper on the virtual clock means that neither the preview loop nor the thumbnail watch is
  // running.
  EXPECT_EQ(clock->sleepers(), 0u);
  EXPECT_EQ(settings->preview(), std::nullopt);

  settings->set_launches_at_login(false);
  EXPECT_EQ(settings->login_error(), "not allowed here");
}

TEST_F(SettingsModelTest, ACastBeforeTheWindowWasShownStartsWithTheFacesAndTvCare) {
  engine->care = {{"dim_at_night", "Dim at night", FaceOption::Kind::toggle, {}, "true"}};
  // The saved value differs from the option's default of "true", so "false" in the start request
  // can only have come from the store.
  store->set_care_options({{"dim_at_night", "false"}});
  store->set_face_id("clock");
  build();
  // The window is never shown in this test. The start stays unanswered until answer_start(), so
  // the request can be examined while the controller waits.
  call(controller->cast_to(tv_a));
  settle();
  ASSERT_EQ(engine->starts.size(), 1u);
  EXPECT_EQ(engine->starts.front().showing.face_id, "clock");
  EXPECT_EQ(engine->starts.front().care, (OptionValues{{"dim_at_night", "false"}}));
  engine->answer_start();
  settle();
}

TEST_F(SettingsModelTest, ShowingTheWindowLoadsTvCare) {
  engine->care = {{"dim_at_night", "Dim at night", FaceOption::Kind::toggle, {}, "true"}};
  store->set_care_options({{"dim_at_night", "false"}});
  build();
  EXPECT_TRUE(settings->care().options().empty());
  settings->set_is_visible(true);
  settle();
  EXPECT_EQ(settings->care().options().size(), 1u);
  EXPECT_EQ(controller->care(), (OptionValues{{"dim_at_night", "false"}}));
}

TEST_F(SettingsModelTest, RequestsDuringAPassBecomeExactlyOneMorePass) {
  build();
  // Each drawing now waits until the test completes it, which keeps the first pass open while more
  // requests arrive.
  engine->hold_previews = true;
  auto first = call(settings->refresh_preview());
  settle();
  ASSERT_EQ(engine->held_previews.size(), 1u);
  auto a = call(settings->refresh_preview());
  auto b = call(settings->refresh_preview());
  auto c = call(settings->refresh_preview());
  EXPECT_TRUE(*a && *b && *c) << "a coalesced request returns at once";
  engine->held_previews.front().complete(std::string("one"));
  engine->held_previews.pop_front();
  settle();
  // Three requests leave one drawing waiting, not three: the model only notes that another pass is
  // wanted, and does not count how often it was asked.
  ASSERT_EQ(engine->held_previews.size(), 1u);
  // The first caller carries the extra pass itself, so its task returns only after the second
  // drawing. Its preview is then the newer picture, "two".
  EXPECT_FALSE(*first);
  engine->held_previews.front().complete(std::string("two"));
  engine->held_previews.pop_front();
  settle();
  EXPECT_TRUE(*first);
  EXPECT_EQ(engine->previews.size(), 2u);
  EXPECT_EQ(settings->preview(), "two");
}

TEST_F(SettingsModelTest, WithoutACastTheDrawingIsThePreviewAndTheShownFacesThumbnail) {
  build();
  // The face is not among the engine's faces. Its thumbnail is still stored, under the id taken
  // from what is showing.
  controller->set_showing(Showing{"unlisted", std::nullopt, {}});
  run(settings->refresh_preview());
  EXPECT_EQ(settings->preview(), "jpeg unlisted");
  EXPECT_EQ(settings->thumbnails(), (std::map<std::string, std::string>{{"unlisted", "jpeg unlisted"}}));
  EXPECT_EQ(settings->preview_error(), std::nullopt);

  failing = "face \"unlisted\": template: line 3: unexpected end";
  run(settings->refresh_preview());
  run(settings->refresh_preview());
  EXPECT_EQ(settings->preview(), "jpeg unlisted") << "the last good picture stays";
  EXPECT_EQ(settings->preview_error(), failing);
  EXPECT_EQ(error_notes, 1) << "the same text notifies once";

  failing.reset();
  run(settings->refresh_preview());
  EXPECT_EQ(settings->preview_error(), std::nullopt);
  // Two refreshes succeeded, one before and one after the failures, and both gave "jpeg unlisted",
  // so only the first one changed the picture.
  EXPECT_EQ(preview_notes, 1) << "the same picture notifies nobody";
}

TEST_F(SettingsModelTest, WhileCastingTheFrameIsFetchedOnlyWhenTheStampMoved) {
  build();
  auto session = start(tv_a);
  // The redraw count is the part of the stamp that tells whether the cast has drawn anything new
  // since the last fetch.
  session->snapshot.redraws = 7;
  session->frame = "frame 7";
  run(settings->refresh_preview());
  EXPECT_EQ(settings->preview(), "frame 7");
  EXPECT_EQ(session->frame_calls, 1);
  EXPECT_TRUE(engine->previews.empty()) << "nothing is drawn for a running cast";

  run(settings->refresh_preview());
  EXPECT_EQ(session->frame_calls, 1) << "same cast, same redraws, a picture: no fetch";
  // The status is read on every pass, since that is where the redraw count comes from; only the
  // frame itself is spared.
  EXPECT_EQ(session->status_calls, 2);

  session->snapshot.redraws = 8;
  session->frame = std::nullopt;
  run(settings->refresh_preview());
  EXPECT_EQ(session->frame_calls, 2);
  EXPECT_EQ(settings->preview(), std::nullopt) << "a cast without a frame leaves no picture";
  run(settings->refresh_preview());
  EXPECT_EQ(session->frame_calls, 3) << "the same stamp without a picture fetches again";

  // A new cast whose count matches the old cast's last one still fetches: the generation differs.
  session->frame = "frame 8";
  // This pass stores a picture under count 8. Without it the preview would be empty, and the new
  // cast's frame would be fetched for that reason alone, whatever the generation.
  run(settings->refresh_preview());
  run(controller->stop());
  auto next = start(tv_b);
  next->snapshot.redraws = 8;
  next->frame = "new cast 8";
  run(settings->refresh_preview());
  EXPECT_EQ(next->frame_calls, 1);
  EXPECT_EQ(settings->preview(), "new cast 8");
}

TEST_F(SettingsModelTest, ACastEndingDuringItsStatusChangesNoPicture) {
  build();
  auto session = start(tv_a);
  session->frame = "frame";
  run(settings->refresh_preview());
  // A moved count means the pass would fetch a frame if the cast were still running when its
  // status arrives.
  session->snapshot.redraws = 3;
  session->hold_status = true;
  // If the pass went on to draw once the cast was gone, this text would turn up as the preview's
  // error.
  failing = "shown only without a cast";
  auto pass = call(settings->refresh_preview());
  settle();
  ASSERT_EQ(session->held_status.size(), 1u);
  // The cast ends while the pass waits for its status, so the answer that follows belongs to a
  // cast that no longer runs.
  run(controller->stop());
  session->held_status.front().complete(true);
  settle();
  EXPECT_TRUE(*pass);
  EXPECT_EQ(settings->preview(), "frame");
  EXPECT_EQ(session->frame_calls, 1);
  EXPECT_EQ(settings->preview_error(), std::nullopt);

  failing.reset();
  run(settings->refresh_preview());
  EXPECT_EQ(engine->previews.size(), 1u) << "the next pass draws without the cast";
}

TEST_F(SettingsModelTest, ThumbnailsKeepTheirPictureOnFailureAndCoverTheFacesListedAtTheStart) {
  // Saved settings name the layout "main" for the clock, so its drawing has to carry that layout
  // and not an empty one.
  store->set_face_settings({{"clock", {"main", {}}}});
  build();
  list();
  run(settings->load_thumbnails());
  EXPECT_EQ(settings->thumbnails().size(), 3u);
  EXPECT_EQ(engine->previews.front(), (Showing{"clock", "main", {}})) << "each face as its settings say";

  failing = "broken";
  engine->hold_previews = true;
  auto run_ = call(settings->load_thumbnails());
  settle();
  engine->faces.push_back(face("late"));
  list();
  // Completing a held drawing lets the task ask for its next one, so the loop goes on until no
  // drawing is waiting.
  while (!engine->held_previews.empty()) {
    engine->held_previews.front().complete(std::unexpected(EngineError{"broken"}));
    engine->held_previews.pop_front();
    settle();
  }
  EXPECT_TRUE(*run_);
  EXPECT_EQ(settings->thumbnails().at("clock"), "jpeg clock");
  EXPECT_FALSE(settings->thumbnails().contains("late"));
}

TEST_F(SettingsModelTest, ShowingTheWindowStartsItsWorkOnceAndTheLoopPauses) {
  // With no faces there are no thumbnails to draw, so each entry in the engine's previews is a
  // pass of the preview loop.
  engine->faces.clear();
  build();
  settings->set_is_visible(true);
  settings->set_is_visible(true);
  settle();
  EXPECT_EQ(engine->list_calls, 1);
  EXPECT_EQ(sources->config_reads, 1) << "the hosts are applied";
  EXPECT_EQ(engine->previews.size(), 1u);
  EXPECT_EQ(clock->sleepers(), 2u) << "the preview's pause and the thumbnails' watch";

  clock->advance(4900ms);
  EXPECT_EQ(engine->previews.size(), 1u);
  clock->advance(100ms);
  EXPECT_EQ(engine->previews.size(), 2u) << "5 s between refreshes without a cast";

  // A cast without a frame leaves no picture, so every pass fetches one: the fetches count the passes
  // (the controller reads the status every second itself).
  auto session = start(tv_a);
  // The loop may still be in the 5 s pause it began before the cast. This step lets that pause run
  // out, so the counts below start at the casting pace.
  clock->advance(5s);
  const int fetches = session->frame_calls;
  clock->advance(1s);
  EXPECT_EQ(session->frame_calls, fetches + 1) << "1 s between refreshes while casting";
  clock->advance(1s);
  EXPECT_EQ(session->frame_calls, fetches + 2);

  settings->set_is_visible(false);
  settle();
  clock->advance(10s);
  EXPECT_EQ(session->frame_calls, fetches + 2) << "hidden: no loop";

  const int listings = engine->list_calls;
  settings->set_is_visible(true);
  settle();
  EXPECT_EQ(engine->list_calls, listings + 1) << "showing again starts the work again";
  EXPECT_EQ(session->frame_calls, fetches + 3);
}

TEST_F(SettingsModelTest, AChangedFaceRedrawsTwiceWhileCastingAndNotWhenHidden) {
  build();
  list();
  // The session is given no frame, so there is never a picture to keep and every pass fetches;
  // frame_calls therefore counts the passes.
  auto session = start(tv_a);
  run(settings->faces().select(listed("clock")));
  settle();
  EXPECT_EQ(session->frame_calls, 0) << "hidden: the preview is left alone";

  settings->set_is_visible(true);
  settle();
  const int fetches = session->frame_calls;
  // Taken after the window has drawn all its thumbnails, so the one further drawing belongs to the
  // changed face.
  const auto drawn = engine->previews.size();
  run(settings->faces().select(listed("agents")));
  EXPECT_EQ(session->frame_calls, fetches + 1);
  clock->advance(149ms);
  EXPECT_EQ(session->frame_calls, fetches + 1);
  clock->advance(1ms);
  EXPECT_EQ(session->frame_calls, fetches + 2) << "the second refresh 0.15 s later";
  settle();
  // The preview is the set's frame; the changed face's thumbnail is drawn then as well.
  ASSERT_EQ(engine->previews.size(), drawn + 1);
  EXPECT_EQ(engine->previews.back().face_id, "agents");
  EXPECT_TRUE(settings->thumbnails().contains("agents"));
}

TEST_F(SettingsModelTest, ReturningToTheWindowListsAgainWhenTheFolderChanged) {
  struct Case {
    const char* what;
    bool has_stamp;
    FolderStamp before;
    FolderStamp after;
    int listings;
  };
  const auto day = std::filesystem::file_time_type(std::chrono::hours(1000));
  // Stamps are compared as they are, none included: none equals none, and none differs from every
  // date. When no stamp function was set there is nothing to compare, so each return lists again.
  const Case cases[] = {
      {"same date", true, day, day, 0},
      {"a new date", true, day, day + 1s, 1},
      {"a date appears", true, std::nullopt, day, 1},
      {"the date goes", true, day, std::nullopt, 1},
      {"both none", true, std::nullopt, std::nullopt, 0},
      {"no stamp at all", false, std::nullopt, std::nullopt, 1},
  };
  for (const auto& c : cases) {
    build();
    FolderStamp stamp = c.before;
    if (c.has_stamp) settings->set_user_faces_stamp([&stamp] { return stamp; });
    settings->set_is_visible(true);
    settle();
    // Showing the window lists the faces once by itself; counting from here leaves only what the
    // return causes.
    const int before = engine->list_calls;
    settings->active_changed(false);
    stamp = c.after;
    settings->active_changed(true);
    settle();
    EXPECT_EQ(engine->list_calls - before, c.listings) << c.what;
    settings->active_changed(true);
    settle();
    EXPECT_EQ(engine->list_calls - before, c.listings) << c.what << ": a key window not left lists nothing";
    // The stamp function refers to this round's local, and the next build() replaces the agents
    // model and the calendar, so the model that uses them goes first.
    settings.reset();
    settle();
  }
}

TEST_F(SettingsModelTest, WhileTheWindowShowsThemAFaceSavedMeanwhileAppearsAndThumbnailsMoveOn) {
  fresh_pictures = true;
  // Without a cast, each preview pass also renews the thumbnail of the face being shown. With the
  // clock shown, the thumbnail of "agents" changes only through the 30 s watch, which is why the
  // test follows that one.
  store->set_face_id("clock");
  auto stamp = std::filesystem::file_time_type(std::chrono::hours(5));
  build();
  settings->set_user_faces_stamp([&stamp] { return stamp; });
  settings->set_is_visible(true);
  settle();
  ASSERT_TRUE(settings->thumbnails().contains("agents"));
  const std::string first = settings->thumbnails().at("agents");
  const int listings = engine->list_calls;

  // Five folder checks pass in this time, at 5, 10, 15, 20 and 25 s, and each finds the same
  // stamp.
  clock->advance(25s);
  EXPECT_EQ(engine->list_calls, listings) << "an unchanged folder is not listed again";
  EXPECT_EQ(settings->thumbnails().at("agents"), first);
  clock->advance(5s);
  EXPECT_NE(settings->thumbnails().at("agents"), first) << "every thumbnail is drawn again after 30 s";

  // An AI app saves a face while the window stays open and key.
  engine->faces.push_back(face("made", true));
  stamp += 1s;
  clock->advance(5s);
  EXPECT_EQ(engine->list_calls, listings + 1);
  EXPECT_TRUE(settings->thumbnails().contains("made"));
  clock->advance(5s);
  EXPECT_EQ(engine->list_calls, listings + 1) << "the new stamp was taken with the listing";

  settings->set_is_visible(false);
  settle();
  const auto hidden = settings->thumbnails();
  const auto drawings = engine->previews.size();
  clock->advance(120s);
  // The folder changes while nobody looks, so a watch left running would list again within the
  // next 5 s.
  stamp += 1s;
  clock->advance(120s);
  EXPECT_EQ(engine->list_calls, listings + 1) << "hidden: nothing is listed";
  EXPECT_EQ(engine->previews.size(), drawings) << "hidden: nothing is drawn";
  EXPECT_EQ(settings->thumbnails(), hidden);
}

TEST_F(SettingsModelTest, TheThumbnailWatchRunsWhileAnyViewerShowsThem) {
  fresh_pictures = true;
  build();
  list();
  settings->set_thumbnails_shown(true);  // the first-run window
  settings->set_is_visible(true);        // and the settings window
  settle();
  // Two viewers were counted, and hiding the settings window takes away one. It also ends the
  // preview loop, so the drawings that follow come from the thumbnail watch alone.
  settings->set_is_visible(false);
  settle();
  auto drawings = engine->previews.size();
  clock->advance(30s);
  EXPECT_EQ(engine->previews.size(), drawings + 3) << "one viewer is left: every face is drawn again";
  settings->set_thumbnails_shown(false);
  // If this took the count to -1, the next viewer would only bring it back to 0 and the watch
  // would not start.
  settings->set_thumbnails_shown(false);  // one too many is ignored
  settle();
  drawings = engine->previews.size();
  clock->advance(60s);
  EXPECT_EQ(engine->previews.size(), drawings);
  settings->set_thumbnails_shown(true);
  settle();
  clock->advance(30s);
  EXPECT_EQ(engine->previews.size(), drawings + 3) << "a viewer after the extra close still counts";
  settings->set_thumbnails_shown(false);
}

TEST_F(SettingsModelTest, LeavingAndReturningWhileHiddenListsNothing) {
  build();
  settings->active_changed(false);
  settings->active_changed(true);
  settle();
  EXPECT_EQ(engine->list_calls, 0);
  settings->set_is_visible(true);
  settle();
  // Only the showing itself lists; the leave and return from before add no second listing.
  EXPECT_EQ(engine->list_calls, 1);
}

TEST_F(SettingsModelTest, DeletingDropsTheThumbnailOnlyOfAFaceThatIsGone) {
  auto stamp = std::filesystem::file_time_type(std::chrono::hours(5));
  build();
  settings->set_user_faces_stamp([&stamp] { return stamp; });
  list();
  run(settings->load_thumbnails());
  run(settings->delete_face(listed("clock")));
  EXPECT_TRUE(settings->thumbnails().contains("clock")) << "not the user's own: refused";

  // Here the model agrees to the deletion but the engine refuses it. The face still exists, so its
  // thumbnail has to stay.
  engine->refuse_delete["mine"] = "busy";
  run(settings->delete_face(listed("mine")));
  EXPECT_TRUE(settings->thumbnails().contains("mine"));

  engine->refuse_delete.clear();
  // The window has to be visible for the last check to mean anything, because a return to a hidden
  // window lists nothing in any case.
  settings->set_is_visible(true);
  settle();
  stamp += 1s;  // the deletion's own change of the folder
  run(settings->delete_face(listed("mine")));
  EXPECT_FALSE(settings->thumbnails().contains("mine"));
  const int before = engine->list_calls;
  settings->active_changed(false);
  settings->active_changed(true);
  settle();
  EXPECT_EQ(engine->list_calls, before) << "the stamp was read after the deletion";
}

TEST_F(SettingsModelTest, SessionHoursWriteThroughAndPushTheFilter) {
  build();
  auto session = start(tv_a);
  session->calls.clear();
  // The store already holds 2.0, so nothing is written, pushed or refreshed.
  settings->set_session_hours(2.0);
  settle();
  EXPECT_TRUE(session->calls.empty());
  EXPECT_EQ(session->frame_calls, 0) << "the same value starts no task";

  // Goes straight to the store and not through the agents model, so no hook fires and the filter
  // is pushed only by the change of hours.
  store->set_hidden_agents({"codex"});
  settings->set_session_hours(6.0);
  settle();
  EXPECT_EQ(store->session_hours(), 6.0);
  EXPECT_EQ(controller->sessions(), (SessionFilter{6.0, std::vector<std::string>{"claude_code"}}));
  // The list was emptied after the cast started, so this shows exactly one push for the one
  // change.
  EXPECT_EQ(session->calls, std::vector<std::string>{"sessions"});
  EXPECT_EQ(session->frame_calls, 1) << "and the preview is refreshed, window hidden or not";
}

TEST_F(SettingsModelTest, AnAgentsChangePushesTheFilterWhileHidden) {
  build();
  agents->set_shown(false, Agent::codex);
  settle();
  EXPECT_EQ(controller->sessions().agents, std::vector<std::string>{"claude_code"});
  // Unlike a changed face, a changed filter refreshes the preview even while the window is hidden;
  // without a cast that is one drawing.
  EXPECT_EQ(engine->previews.size(), 1u);
}

TEST_F(SettingsModelTest, SelectingAFaceAsksForItsDataAccess) {
  // Only the calendar's access is undecided. Reminders are already granted, and weather has no
  // kind in the event store, so a single request is expected.
  events->granted_access = {{EventKind::events, Access::not_determined},
                            {EventKind::reminders, Access::granted}};
  engine->faces.push_back(Face{"home", "Home", "", {}, {}, {"calendar", "reminders", "weather"}});
  build();
  list();
  // The window was never shown, so the question comes from the selection itself and does not
  // depend on visibility.
  run(settings->faces().select(listed("home")));
  EXPECT_EQ(events->requests, std::vector<EventKind>{EventKind::events});
}

}  // namespace
}  // namespace kirova::models
