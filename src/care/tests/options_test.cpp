// TV care's option list and the parsing of its settings, unknown keys and bad values included.
#include <gtest/gtest.h>

#include "care/care.h"
#include "clock/current.h"

namespace kirova::care {
namespace {

TEST(CareOptions, FiveOptionsInOrderWithTheirChoices) {
  ASSERT_TRUE(clock::set_format(clock::english_names()));
  const auto list = options();
  ASSERT_EQ(list.size(), 5u);
  const char* ids[] = {"dim_at_night", "night_brightness", "cast_schedule", "cast_from", "cast_until"};
  const char* labels[] = {"Dim at night", "Night brightness", "Cast only between set hours", "From", "Until"};
  const char* defaults[] = {"true", "50", "false", "7", "23"};
  const faces::OptionKind kinds[] = {faces::OptionKind::toggle, faces::OptionKind::choice,
                                     faces::OptionKind::toggle, faces::OptionKind::choice,
                                     faces::OptionKind::choice};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(list[i].id, ids[i]);
    EXPECT_EQ(list[i].label, labels[i]);
    EXPECT_EQ(list[i].kind, kinds[i]);
    EXPECT_EQ(list[i].default_value, defaults[i]);
    EXPECT_TRUE(list[i].styles.empty());
  }
  EXPECT_TRUE(list[0].choices.empty());
  EXPECT_EQ(list[1].choices,
            (std::vector<faces::ChoiceInfo>{{"30", "30 %"}, {"50", "50 %"}, {"70", "70 %"}}));
  for (std::size_t i : {3u, 4u}) {
    ASSERT_EQ(list[i].choices.size(), 24u);
    EXPECT_EQ(list[i].choices[0], (faces::ChoiceInfo{"0", "00:00"}));
    EXPECT_EQ(list[i].choices[7], (faces::ChoiceInfo{"7", "07:00"}));
    EXPECT_EQ(list[i].choices[23], (faces::ChoiceInfo{"23", "23:00"}));
  }
}

TEST(CareOptions, HourLabelsFollowTheClockFormatOfEachCall) {
  ASSERT_TRUE(clock::set_format(clock::english_names()));
  EXPECT_EQ(options()[3].choices[7].label, "07:00");
  auto twelve_hour = clock::english_names();
  twelve_hour.time_pattern = "h:mm a";
  ASSERT_TRUE(clock::set_format(twelve_hour));
  EXPECT_EQ(options()[3].choices[7].label, "7:00 AM");
  EXPECT_EQ(options()[4].choices[0].label, "12:00 AM");
  EXPECT_EQ(percent_label("70"), "70 %");
}

TEST(CareOptions, ParseFillsDefaultsAndReadsValues) {
  struct Case {
    faces::OptionValues values;
    CareConfig config;
  };
  const Case cases[] = {
      {{}, {.schedule = std::nullopt, .dim_at_night = true, .night_brightness = 50, .pixel_shift = true}},
      {{{"cast_schedule", "true"}},
       {.schedule = Schedule{7, 23}, .dim_at_night = true, .night_brightness = 50, .pixel_shift = true}},
      {{{"cast_schedule", "false"}, {"cast_from", "22"}},
       {.schedule = std::nullopt, .dim_at_night = true, .night_brightness = 50, .pixel_shift = true}},
      {{{"dim_at_night", "false"},
        {"night_brightness", "70"},
        {"cast_schedule", "true"},
        {"cast_from", "22"},
        {"cast_until", "0"}},
       {.schedule = Schedule{22, 0}, .dim_at_night = false, .night_brightness = 70, .pixel_shift = true}},
      {{{"night_brightness", "30"}},
       {.schedule = std::nullopt, .dim_at_night = true, .night_brightness = 30, .pixel_shift = true}},
  };
  for (const Case& c : cases) {
    auto config = parse_options(c.values);
    ASSERT_TRUE(config) << config.error().to_string();
    EXPECT_EQ(*config, c.config);
  }
}

TEST(CareOptions, ParseRefusesUnknownKeysAndBadValues) {
  struct Case {
    faces::OptionValues values;
    std::string message;
  };
  const Case cases[] = {
      {{{"night", "true"}},
       R"(TV care has no option "night" (it has: dim_at_night, night_brightness, cast_schedule, cast_from, cast_until))"},
      {{{"Dim_at_night", "true"}},
       R"(TV care has no option "Dim_at_night" (it has: dim_at_night, night_brightness, cast_schedule, cast_from, cast_until))"},
      {{{"dim_at_night", "yes"}}, R"(option "dim_at_night": "yes" is not true or false)"},
      {{{"night_brightness", "40"}}, R"(option "night_brightness": "40" is not one of: 30, 50, 70)"},
      {{{"cast_schedule", "True"}}, R"(option "cast_schedule": "True" is not true or false)"},
      {{{"cast_from", "07"}},
       R"(option "cast_from": "07" is not one of: 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23)"},
      {{{"cast_until", "24"}},
       R"(option "cast_until": "24" is not one of: 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23)"},
  };
  for (const Case& c : cases) {
    auto config = parse_options(c.values);
    ASSERT_FALSE(config) << c.message;
    EXPECT_EQ(config.error().to_string(), c.message);
  }
}

}  // namespace
}  // namespace kirova::care
