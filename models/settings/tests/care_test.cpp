// TV care's settings on the fake engine and a cast controller: which saved values are valid, handing a
// difference to the cast (and nothing else), and loading before a cast that starts early.
#include <gtest/gtest.h>

#include "models/settings/care.h"
#include "models/tests/controller_fixture.h"

namespace kirova::models {
namespace {

using Kind = FaceOption::Kind;
using Strings = std::vector<std::string>;

std::vector<FaceOption> care_options() {
  return {
      {"dim_at_night", "Dim at night", Kind::toggle, {}, "true"},
      {"tint", "Tint", Kind::colour, {}, "#000"},
      {"schedule", "Schedule", Kind::choice, {{"always", "Always"}, {"evenings", "Evenings"}}, "always"},
      {"note", "Note", Kind::text, {}, "x"},
  };
}

class CareTest : public ControllerTest {
 protected:
  void SetUp() override {
    engine->care = care_options();
    make();
  }
  void TearDown() override {
    care.reset();
    ControllerTest::TearDown();
  }
  void build() { care = std::make_unique<CareModel>(engine, store, *controller); }

  std::unique_ptr<CareModel> care;
};

TEST_F(CareTest, OnlyValidSavedValuesOfDeclaredOptionsCount) {
  struct Case {
    OptionValues saved;
    OptionValues valid;
  };
  const Case cases[] = {
      {{{"dim_at_night", "TRUE"}}, {}},
      {{{"dim_at_night", "false"}}, {{"dim_at_night", "false"}}},
      {{{"tint", "#A1B2C3"}}, {{"tint", "#A1B2C3"}}},
      {{{"tint", "#abcd"}}, {}},
      {{{"tint", "red"}}, {}},
      {{{"schedule", "Evenings"}}, {}},
      {{{"schedule", "evenings"}}, {{"schedule", "evenings"}}},
      {{{"note", ""}}, {{"note", ""}}},
      {{{"retired_option", "1"}, {"note", "hi"}}, {{"note", "hi"}}},
  };
  for (const auto& c : cases) {
    store->set_care_options(c.saved);
    build();
    EXPECT_TRUE(care->values().empty()) << "nothing counts before the options are loaded";
    call(care->load());
    settle();
    EXPECT_EQ(care->values(), c.valid);
    EXPECT_EQ(controller->care(), c.valid);
    EXPECT_EQ(care->saved(), c.saved) << "invalid and unknown values stay saved";
    EXPECT_EQ(store->care_options(), c.saved);
  }
}

TEST_F(CareTest, LoadPassesOnlyADifferenceToTheCast) {
  store->set_care_options({{"dim_at_night", "false"}});
  build();
  auto session = start(tv_a);
  session->calls.clear();
  controller->set_care({{"dim_at_night", "false"}});
  // A change the controller holds but has not sent shows whether load asked for a sync.
  controller->set_showing(Showing{"clock", std::nullopt, {}});
  int care_changes = 0;
  QObject::connect(controller.get(), &CastController::care_changed, [&] { ++care_changes; });

  auto returned = call(care->load());
  settle();
  EXPECT_TRUE(*returned);
  EXPECT_EQ(care->options(), care_options());
  EXPECT_EQ(care_changes, 0);
  EXPECT_TRUE(session->calls.empty()) << "equal values: no sync";

  controller->set_care({});
  care_changes = 0;
  call(care->load());
  settle();
  EXPECT_EQ(care_changes, 1);
  // The cast already has these values from its start, so the sync sends only the face.
  EXPECT_EQ(session->calls, Strings{"face clock"});
}

TEST_F(CareTest, ACastStartedBeforeAnyLoadLoadsFirstAfterTheHookBeforeIt) {
  store->set_care_options({{"dim_at_night", "false"}, {"tint", "#FFF"}});
  std::vector<std::string> order;
  controller->set_will_cast([&order]() -> QCoro::Task<> {
    order.push_back("earlier hook");
    co_return;
  });
  build();
  QObject::connect(care.get(), &CareModel::options_changed, [&] { order.push_back("care loaded"); });
  call(controller->cast_to(tv_a));
  settle();
  ASSERT_EQ(engine->starts.size(), 1u);
  EXPECT_EQ(order, (Strings{"earlier hook", "care loaded"}));
  EXPECT_EQ(engine->starts[0].care, (OptionValues{{"dim_at_night", "false"}, {"tint", "#FFF"}}));
}

TEST_F(CareTest, LoadIfNeededLoadsOnceAndAGoneModelLeavesTheHookHarmless) {
  build();
  call(care->load_if_needed());
  settle();
  EXPECT_EQ(care->options().size(), 4u);
  engine->care.pop_back();
  call(care->load_if_needed());
  settle();
  EXPECT_EQ(care->options().size(), 4u);
  call(care->load());
  settle();
  EXPECT_EQ(care->options().size(), 3u);

  care.reset();
  auto session = start(tv_a);
  EXPECT_TRUE(session);
}

TEST_F(CareTest, SavedValuesAreReadOnceAtConstruction) {
  store->set_care_options({{"note", "first"}});
  build();
  store->set_care_options({{"note", "second"}});
  call(care->load());
  settle();
  EXPECT_EQ(care->values(), (OptionValues{{"note", "first"}}));
}

// The options the engine declares for TV care, as the settings window shows them.
std::vector<FaceOption> schedule_options() {
  const std::vector<FaceOption::Choice> hours = {{"07:00", "7:00"}, {"08:00", "8:00"}, {"23:00", "23:00"}};
  return {
      {"dim_at_night", "Dim at night", Kind::toggle, {}, "true"},
      {"night_brightness", "Brightness", Kind::choice, {{"low", "Low"}, {"mid", "Mid"}}, "mid"},
      {"cast_schedule", "Cast on a schedule", Kind::toggle, {}, "false"},
      {"cast_from", "From", Kind::choice, hours, "07:00"},
      {"cast_until", "Until", Kind::choice, hours, "23:00"},
  };
}

Strings row_ids(const std::vector<CareRow>& rows) {
  Strings ids;
  for (const auto& row : rows) ids.push_back(row.id());
  return ids;
}

TEST_F(CareTest, RowsFollowDimmingAndTheSchedule) {
  engine->care = schedule_options();
  struct Case {
    OptionValues saved;
    Strings rows;
  };
  const Case cases[] = {
      {{}, {"dim_at_night", "night_brightness", "cast_schedule"}},
      {{{"dim_at_night", "false"}}, {"dim_at_night", "cast_schedule"}},
      {{{"dim_at_night", "TRUE"}}, {"dim_at_night", "night_brightness", "cast_schedule"}},
      {{{"cast_schedule", "true"}}, {"dim_at_night", "night_brightness", "cast_schedule", "hours"}},
      {{{"cast_schedule", "true"}, {"dim_at_night", "false"}}, {"dim_at_night", "cast_schedule", "hours"}},
  };
  for (const auto& c : cases) {
    store->set_care_options(c.saved);
    build();
    EXPECT_TRUE(care->rows().empty()) << "no rows before the options are loaded";
    call(care->load());
    settle();
    EXPECT_EQ(row_ids(care->rows()), c.rows);
  }
  const auto rows = care->rows();
  EXPECT_EQ(rows.back().option.id, "cast_from");
  EXPECT_EQ(rows.back().until.id, "cast_until");
}

TEST_F(CareTest, ValueIsTheValidSavedValueElseTheDefault) {
  engine->care = schedule_options();
  store->set_care_options({{"cast_until", "25:00"}, {"cast_from", "08:00"}, {"dim_at_night", "yes"}});
  build();
  call(care->load());
  settle();
  const auto& options = care->options();
  EXPECT_EQ(care->value(options[0]), "true");
  EXPECT_EQ(care->value(options[3]), "08:00");
  EXPECT_EQ(care->value(options[4]), "23:00") << "a saved hour no longer offered shows the default";
}

TEST_F(CareTest, SetSavesSendsADifferenceToTheCastThenTellsTheSettings) {
  engine->care = schedule_options();
  store->set_care_options({{"retired", "1"}});
  build();
  call(care->load());
  settle();
  auto session = start(tv_a);
  session->calls.clear();
  Strings order;
  care->set_did_change([&] { order.push_back("changed"); });
  QObject::connect(controller.get(), &CastController::care_changed, [&] { order.push_back("cast care"); });

  const FaceOption from = care->options()[3];
  auto returned = call(care->set("08:00", from));
  settle();
  EXPECT_TRUE(*returned);
  EXPECT_EQ(store->care_options(), (OptionValues{{"retired", "1"}, {"cast_from", "08:00"}}));
  EXPECT_EQ(care->saved(), store->care_options());
  EXPECT_EQ(controller->care(), (OptionValues{{"cast_from", "08:00"}}));
  EXPECT_EQ(session->calls, Strings{"care"});
  EXPECT_EQ(order, (Strings{"cast care", "changed"}));

  // An invalid value is saved but changes nothing the cast has: no sync, the hook still runs.
  order.clear();
  session->calls.clear();
  call(care->set("06:00", care->options()[4]));
  settle();
  EXPECT_EQ(store->care_options().at("cast_until"), "06:00");
  EXPECT_TRUE(session->calls.empty());
  EXPECT_EQ(order, Strings{"changed"});
}

}  // namespace
}  // namespace kirova::models
