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

}  // namespace
}  // namespace kirova::models
