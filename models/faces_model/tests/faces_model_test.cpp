// The faces model on the fake engine, a memory store and a real cast controller: the selection and its
// fallback, what reaches the controller, settings writes, deletion and the hook before a cast.
#include <gtest/gtest.h>

#include "models/faces_model/faces_model.h"
#include "models/tests/controller_fixture.h"

namespace kirova::models {
namespace {

using Kind = FaceOption::Kind;

// Every face built here has the styles main and night and the options accent and seconds, so a
// test can switch faces by id and still index `styles[1]` or `options[0]`. `from_user` is what
// lets `delete_face` accept a face.
Face face(std::string id, bool from_user = false) {
  return Face{
      id,
      id + " face",
      "",
      {{"main", "Main"}, {"night", "Night"}},
      {{"accent", "Accent", Kind::colour, {}, "#fff"}, {"seconds", "Seconds", Kind::toggle, {}, "true"}},
      {},
      from_user};
}

class FacesModelTest : public ControllerTest {
 protected:
  // "clock" comes before "agents", so a fallback to "agents" proves the preference and not the
  // order. Each test calls `build()` itself, because the constructor reads the store and the test
  // may have to fill it first.
  void SetUp() override {
    engine->faces = {face("clock"), face("agents"), face("mine", true)};
    make();
  }
  // The model goes first, while the controller and store it was built on are still there.
  void TearDown() override {
    faces.reset();
    ControllerTest::TearDown();
  }
  // On a second call the new model is constructed before the assignment destroys the old one. The
  // counters are not reset here, so they add up across builds.
  void build() {
    faces = std::make_unique<FacesModel>(engine, store, *controller);
    faces->set_did_change([this] { ++changes; });
    faces->set_did_select([this](Face selected) -> QCoro::Task<> {
      selections.push_back(selected.id);
      co_return;
    });
  }
  // For tasks that finish without a further answer: one still waiting after `settle()` fails here,
  // which is why a held deletion goes through `call()` instead. The assertion leaves only this
  // helper, not the test that called it.
  void run(QCoro::Task<> task) {
    auto returned = call(std::move(task));
    settle();
    ASSERT_TRUE(*returned);
  }
  // The reference points into the model's own list, so it lasts only until the next listing or
  // deletion. Passing it to `select` or `delete_face` is fine, as they take the face by value.
  const Face& listed(const std::string& id) {
    for (const auto& f : faces->faces())
      if (f.id == id) return f;
    throw std::runtime_error("not listed: " + id);
  }

  std::unique_ptr<FacesModel> faces;
  int changes = 0;
  std::vector<std::string> selections;
};

TEST_F(FacesModelTest, SelectionFallsBackWithoutWritingTheStore) {
  struct Case {
    std::optional<std::string> stored;
    std::vector<Face> listed;
    std::string selected;
  };
  // "agents" wins over the first face when nothing usable is stored; without it the first listed
  // face is taken. In the last case the stored "clock" wins although "agents" is listed first.
  const Case cases[] = {
      {std::nullopt, {face("clock"), face("agents")}, "agents"},
      {std::nullopt, {face("clock"), face("home")}, "clock"},
      {"gone", {face("clock"), face("agents")}, "agents"},
      {"gone", {face("home"), face("clock")}, "home"},
      {"clock", {face("agents"), face("clock")}, "clock"},
  };
  for (const auto& c : cases) {
    store->set_face_id(c.stored);
    engine->faces = c.listed;
    build();
    // Before a listing the stored id is taken as it is, even "gone", since there is no list to
    // check it against.
    EXPECT_EQ(faces->selected_id(), c.stored.value_or("agents")) << "nothing is listed at construction";
    EXPECT_EQ(faces->selected(), nullptr);
    run(faces->load());
    EXPECT_EQ(faces->selected_id(), c.selected);
    EXPECT_EQ(controller->showing().face_id, c.selected);
    // The fallback stays out of the store, so the user's choice is not lost while its face is
    // absent.
    EXPECT_EQ(store->face_id(), c.stored);
  }
}

TEST_F(FacesModelTest, AStoredFaceListedAgainIsSelectedAgain) {
  store->set_face_id("home");
  build();
  run(faces->load());
  EXPECT_EQ(faces->selected_id(), "agents");
  // The store still says "home", because the fallback to "agents" was never written; the next
  // listing can therefore go back to it.
  engine->faces.push_back(face("home"));
  run(faces->load());
  EXPECT_EQ(faces->selected_id(), "home");
  EXPECT_EQ(controller->showing().face_id, "home");
}

TEST_F(FacesModelTest, ListingKeepsTheValidShowingAndChangesOnlyOnDifference) {
  store->set_face_settings({{"agents", {"night", {{"accent", "#123"}, {"seconds", "maybe"}}}}});
  build();
  run(faces->load());
  // "maybe" is no value for a toggle, so seconds is left out of the showing while the valid colour
  // and style stay.
  EXPECT_EQ(controller->showing(), (Showing{"agents", "night", {{"accent", "#123"}}}));
  EXPECT_EQ(changes, 1);
  run(faces->load());
  EXPECT_EQ(changes, 1) << "the same showing is not handed over again";
  EXPECT_EQ(engine->list_calls, 2);
}

TEST_F(FacesModelTest, AFailedListingKeepsWhatWasThere) {
  build();
  engine->list_error = "no faces folder";
  run(faces->load());
  EXPECT_TRUE(faces->faces().empty());
  EXPECT_EQ(faces->load_error(), "no faces folder");

  engine->list_error.reset();
  run(faces->load());
  EXPECT_EQ(faces->faces().size(), 3u);
  EXPECT_EQ(faces->load_error(), std::nullopt);

  engine->list_error = "gone";
  // The engine's list changes too, so the three faces expected below prove that a failed listing
  // replaces nothing.
  engine->faces = {face("other")};
  run(faces->load());
  EXPECT_EQ(faces->faces().size(), 3u);
  EXPECT_EQ(faces->selected_id(), "agents");
  EXPECT_EQ(faces->load_error(), "gone");
}

TEST_F(FacesModelTest, LoadIfNeededListsOnlyAnEmptyList) {
  build();
  run(faces->load_if_needed());
  run(faces->load_if_needed());
  EXPECT_EQ(engine->list_calls, 1);
}

TEST_F(FacesModelTest, SelectingWritesTheStoreAndAppliesOnlyANewFace) {
  build();
  run(faces->load());
  // The first listing already handed "agents" to the controller and counted one change; the count
  // restarts so that only selecting is measured.
  changes = 0;
  run(faces->select(listed("agents")));
  // "agents" was only a fallback until now. Selecting it writes it as the choice, though nothing
  // on the television changes.
  EXPECT_EQ(store->face_id(), "agents");
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(selections.empty()) << "the selected face is not selected again";

  run(faces->select(listed("clock")));
  EXPECT_EQ(faces->selected_id(), "clock");
  EXPECT_EQ(store->face_id(), "clock");
  EXPECT_EQ(controller->showing().face_id, "clock");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(selections, std::vector<std::string>{"clock"});
}

TEST_F(FacesModelTest, SelectionReachesARunningCast) {
  build();
  run(faces->load());
  auto session = start(tv_a);
  // Drops what the start itself recorded, so the comparison below sees only the effect of
  // selecting.
  session->calls.clear();
  run(faces->select(listed("clock")));
  EXPECT_EQ(session->calls, std::vector<std::string>{"face clock"});
}

TEST_F(FacesModelTest, SettingsAreAlwaysWrittenAndAppliedOnlyOnChange) {
  build();
  run(faces->load());
  changes = 0;
  // Changing settings does not replace the list, so this reference holds through the whole test.
  const auto& agents = listed("agents");

  run(faces->set_option(agents.options[0], "#0f0"));
  EXPECT_EQ(controller->showing().options, (OptionValues{{"accent", "#0f0"}}));
  EXPECT_EQ(changes, 1);

  // Empties the store behind the model's back. The model writes its whole map from its own copy,
  // so setting the same value again has to bring the entry back.
  store->set_face_settings({});
  run(faces->set_option(agents.options[0], "#0f0"));
  EXPECT_EQ(store->face_settings().at("agents").options.at("accent"), "#0f0") << "the same value is written";
  EXPECT_EQ(changes, 1) << "and changes nothing on the television";

  run(faces->set_option(agents.options[1], "sometimes"));
  EXPECT_EQ(store->face_settings().at("agents").options.at("seconds"), "sometimes") << "saved unchecked";
  EXPECT_EQ(controller->showing().options, (OptionValues{{"accent", "#0f0"}})) << "but never shown";
  EXPECT_EQ(changes, 1);

  run(faces->set_style(agents.styles[1]));
  EXPECT_EQ(controller->showing(), (Showing{"agents", "night", {{"accent", "#0f0"}}}));
  // The two are accent and the invalid "sometimes", which is still saved although it is not shown.
  EXPECT_EQ(faces->saved().at("agents").options.size(), 2u) << "the style keeps the options";
  EXPECT_EQ(changes, 2);

  run(faces->reset_settings());
  // A reset leaves an empty entry for the face; it does not remove the key.
  EXPECT_EQ(store->face_settings(), (FaceSettingsMap{{"agents", FaceSettings{}}}));
  EXPECT_EQ(faces->saved(), store->face_settings());
  EXPECT_EQ(controller->showing(), (Showing{"agents", std::nullopt, {}}));
}

TEST_F(FacesModelTest, SettingsWithoutASelectedFaceDoNothing) {
  // Without a listing `selected()` is null, so there is no face to save settings for.
  build();
  run(faces->set_style(FaceStyle{"main", "Main"}));
  run(faces->reset_settings());
  EXPECT_TRUE(store->face_settings().empty());
  EXPECT_TRUE(faces->saved().empty());
}

TEST_F(FacesModelTest, DeletingTheSelectedFaceMovesTheTelevisionAwayFirst) {
  store->set_face_id("mine");
  // The entry for "clock" is there to show that deletion drops only the deleted face's settings.
  store->set_face_settings({{"mine", {"night", {}}}, {"clock", {}}});
  build();
  run(faces->load());
  ASSERT_EQ(controller->showing().face_id, "mine");
  std::optional<std::string> shown_at_delete;
  // Records the controller's face at the moment the engine is asked to delete, which is the only
  // way to see the order of the two steps.
  engine->on_delete = [&](const std::string&) { shown_at_delete = controller->showing().face_id; };

  run(faces->delete_face(listed("mine")));
  EXPECT_EQ(engine->deleted, std::vector<std::string>{"mine"});
  EXPECT_EQ(shown_at_delete, "agents");
  EXPECT_EQ(faces->selected_id(), "agents");
  EXPECT_EQ(store->face_id(), "agents");
  EXPECT_EQ(store->face_settings(), (FaceSettingsMap{{"clock", {}}}));
  EXPECT_EQ(faces->faces().size(), 2u);
  EXPECT_EQ(faces->deleting_id(), std::nullopt);
  EXPECT_EQ(faces->delete_failure(), std::nullopt);
}

TEST_F(FacesModelTest, DeletingTheOnlyFaceLeavesTheSelection) {
  engine->faces = {face("mine", true)};
  store->set_face_id("mine");
  build();
  run(faces->load());
  ASSERT_EQ(faces->selected_id(), "mine");
  changes = 0;
  run(faces->delete_face(listed("mine")));
  // With no other face there is no fallback, so the id stays although `selected()` finds nothing,
  // and the controller is given nothing new.
  EXPECT_EQ(faces->selected_id(), "mine");
  EXPECT_TRUE(faces->faces().empty());
  EXPECT_EQ(faces->selected(), nullptr);
  EXPECT_EQ(changes, 0);
}

TEST_F(FacesModelTest, RequestsThatDoNotApplyAreDropped) {
  build();
  run(faces->load());
  run(faces->delete_face(listed("clock")));
  EXPECT_TRUE(engine->deleted.empty()) << "the application's own faces stay";
  EXPECT_EQ(faces->delete_failure(), std::nullopt);

  // While a deletion is under way, a second one and selecting the face being deleted are refused.
  engine->faces.push_back(face("other", true));
  run(faces->load());
  // The engine now keeps the deletion open, so `deleting_id` can be seen while it is set.
  engine->hold_deletes = true;
  auto first = call(faces->delete_face(listed("mine")));
  settle();
  EXPECT_EQ(faces->deleting_id(), "mine");
  auto second = call(faces->delete_face(listed("other")));
  auto select = call(faces->select(listed("mine")));
  settle();
  // Both tasks have returned while the first deletion is still open: they were dropped, not queued
  // behind it.
  EXPECT_TRUE(*second && *select);
  EXPECT_EQ(faces->selected_id(), "agents");
  ASSERT_EQ(engine->held_deletes.size(), 1u);
  engine->held_deletes.front().complete(true);
  settle();
  EXPECT_TRUE(*first);
  EXPECT_EQ(engine->deleted, std::vector<std::string>{"mine"});
  EXPECT_EQ(faces->deleting_id(), std::nullopt);
}

TEST_F(FacesModelTest, AFailedDeletionIsRecordedAndClearedBySelecting) {
  store->set_face_id("mine");
  engine->refuse_delete["mine"] = "permission denied";
  build();
  run(faces->load());
  run(faces->delete_face(listed("mine")));
  // The failure carries the face's display name, not its id.
  EXPECT_EQ(faces->delete_failure(), (FaceDeleteFailure{"mine face", "permission denied"}));
  EXPECT_EQ(faces->faces().size(), 3u);
  // The move to "agents" happened before the engine was asked, so a refusal comes too late to
  // prevent it.
  EXPECT_EQ(faces->selected_id(), "agents") << "the selection is not moved back";
  EXPECT_EQ(faces->deleting_id(), std::nullopt);
  run(faces->select(listed("clock")));
  EXPECT_EQ(faces->delete_failure(), std::nullopt);
}

TEST_F(FacesModelTest, TheHookBeforeACastListsAnEmptyListAndRetriesAFailure) {
  engine->list_error = "not yet";
  build();
  auto session = start(tv_a);
  // The hook tried to list once; the failure is kept in the model for the cast's user to see.
  EXPECT_EQ(engine->list_calls, 1);
  EXPECT_EQ(faces->load_error(), "not yet");
  call(controller->stop());
  settle();

  engine->list_error.reset();
  store->set_face_settings({{"agents", {"night", {{"seconds", "false"}}}}});
  // The controller still holds the first model's hook, and the new one is chained after it. With
  // its model gone the earlier hook does nothing.
  faces.reset();
  build();
  // Calls `cast_to` directly, so the requested showing can be checked before the start is
  // answered.
  call(controller->cast_to(tv_a));
  settle();
  ASSERT_FALSE(engine->starts.empty());
  EXPECT_EQ(engine->starts.back().showing, (Showing{"agents", "night", {{"seconds", "false"}}}))
      << "the cast starts with the listed face's valid showing";
  engine->answer_start();
  settle();
  call(controller->stop());
  settle();
  const int listed_before = engine->list_calls;
  start(tv_a);
  EXPECT_EQ(engine->list_calls, listed_before) << "a listed model lists nothing before a cast";
}

TEST_F(FacesModelTest, AGoneModelMakesTheHookDoNothing) {
  build();
  // The hook stays in the controller but holds the model by `QPointer`, which is null from here
  // on.
  faces.reset();
  start(tv_a);
  EXPECT_EQ(engine->list_calls, 0);
}

}  // namespace
}  // namespace kirova::models
