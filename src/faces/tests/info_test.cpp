// The id rule, the value check by kind, and the check of a whole options map.
#include "faces/info.h"

#include <gtest/gtest.h>

namespace kirova::faces {
namespace {

// Exercises check_id, OptionInfo::check_value and FaceInfo::check_options on values built in
// memory, without touching the disk. The helper option_of supplies one option of a given kind,
// both to the table of single values and to the fixture that checks whole maps. Refusals are
// compared by their full text, so rewording a message means changing it here as well.
TEST(CheckId, AcceptsLowercaseStartAndRefusesEverythingElse) {
  for (std::string_view id : {"a", "clock_2", "x9", "a_"}) EXPECT_TRUE(check_id("face", id)) << id;
  // The "cl\xC3\xB6" literal is split before "ck" because a hex escape swallows every hex digit
  // that follows, and c is one.
  for (std::string_view id : {"", "2clock", "_clock", "Clock", "clock-2", "clo ck",
                              "cl\xC3\xB6"
                              "ck",
                              "a.b"}) {
    auto result = check_id("style", id);
    ASSERT_FALSE(result) << id;
    EXPECT_EQ(result.error().to_string(),
              "style id \"" + std::string(id) +
                  "\" must be lowercase letters, digits and _, starting with a letter");
  }
}

OptionInfo option_of(OptionKind kind) {
  OptionInfo option{.id = "accent", .label = "Accent", .kind = kind};
  // The order matters: refusals list the ids as declared, "green, amber".
  if (kind == OptionKind::choice) option.choices = {{"green", "Green"}, {"amber", "Amber"}};
  return option;
}

TEST(CheckValue, HoldsValuesToTheirKind) {
  struct Case {
    OptionKind kind;
    std::string value;
    TemplateValue gives;  // null when refused
    std::string message;
  };
  const Case cases[] = {
      {OptionKind::choice, "amber", "amber", ""},
      {OptionKind::choice, "Amber", nullptr, "\"Amber\" is not one of: green, amber"},
      {OptionKind::choice, "", nullptr, "\"\" is not one of: green, amber"},
      {OptionKind::toggle, "true", true, ""},
      {OptionKind::toggle, "false", false, ""},
      {OptionKind::toggle, "True", nullptr, "\"True\" is not true or false"},
      {OptionKind::toggle, "1", nullptr, "\"1\" is not true or false"},
      {OptionKind::toggle, "yes", nullptr, "\"yes\" is not true or false"},
      {OptionKind::toggle, " true", nullptr, "\" true\" is not true or false"},
      {OptionKind::colour, "#fa4", "#fa4", ""},
      {OptionKind::colour, "#FFAA44", "#FFAA44", ""},
      {OptionKind::colour, "#ABC", "#ABC", ""},
      {OptionKind::colour, "#ffaa4", nullptr, "\"#ffaa4\" is not a colour like #fa4 or #ffaa44"},
      {OptionKind::colour, "ffaa44", nullptr, "\"ffaa44\" is not a colour like #fa4 or #ffaa44"},
      {OptionKind::colour, "#fag", nullptr, "\"#fag\" is not a colour like #fa4 or #ffaa44"},
      {OptionKind::colour, "#", nullptr, "\"#\" is not a colour like #fa4 or #ffaa44"},
      {OptionKind::text, "", "", ""},
      {OptionKind::text, " Any Thing ", " Any Thing ", ""},
  };
  for (const auto& c : cases) {
    auto result = option_of(c.kind).check_value(c.value);
    // Null alone marks a refusal. The empty text expected of a text option is a string, not null,
    // so that case takes the accepting branch.
    if (c.gives.is_null()) {
      ASSERT_FALSE(result) << c.value;
      EXPECT_EQ(result.error().to_string(), c.message);
    } else {
      // The message is only evaluated when the assertion fails, so error() isn't called on a good
      // result.
      ASSERT_TRUE(result) << c.value << ": " << result.error().to_string();
      // Compared as template values: a toggle's "true" must come out as the boolean true, not as
      // text.
      EXPECT_EQ(*result, c.gives) << c.value;
    }
  }
}

class CheckOptions : public ::testing::Test {
 protected:
  CheckOptions() {
    face_.id = "clock";
    auto accent = option_of(OptionKind::choice);
    // option_of leaves the default empty, and an empty text is not one of the choices, so
    // check_options({}) would fail without this.
    accent.default_value = "green";
    OptionInfo dark{.id = "dark", .label = "Dark", .kind = OptionKind::toggle, .default_value = "false"};
    face_.options = {dark, accent};  // manifest order differs from id order on purpose
  }
  FaceInfo face_;
};

TEST_F(CheckOptions, FillsDefaultsAndGivesEveryOptionItsTemplateValue) {
  auto defaults = face_.check_options({});
  ASSERT_TRUE(defaults);
  EXPECT_EQ(*defaults, (TemplateOptions{{"accent", "green"}, {"dark", false}}));

  auto chosen = face_.check_options({{"accent", "amber"}, {"dark", "true"}});
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, (TemplateOptions{{"accent", "amber"}, {"dark", true}}));
  EXPECT_TRUE(chosen->at("dark").is_boolean());
}

TEST_F(CheckOptions, RefusesUnknownKeysAndBadValues) {
  // Keys match by exact case, so "Accent" is unknown although "accent" exists. The message lists
  // ids in manifest order, dark first.
  auto unknown = face_.check_options({{"Accent", "amber"}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().to_string(), "face \"clock\" has no option \"Accent\" (it has: dark, accent)");

  auto bad = face_.check_options({{"accent", "purple"}});
  ASSERT_FALSE(bad);
  // chain() keeps the context and the cause as separate entries; to_string() joins them with ": ",
  // as the bad default below shows.
  EXPECT_EQ(bad.error().chain(),
            (std::vector<std::string>{"option \"accent\"", "\"purple\" is not one of: green, amber"}));

  // A bad default is found too, as the manifest may have been written by hand.
  face_.options[0].default_value = "maybe";
  // options[0] is dark. Accent still has its valid default "green", so only dark can cause this
  // failure.
  auto bad_default = face_.check_options({});
  ASSERT_FALSE(bad_default);
  EXPECT_EQ(bad_default.error().to_string(), "option \"dark\": \"maybe\" is not true or false");
}

TEST(CheckOptionsWithoutOptions, AcceptsOnlyTheEmptyMap) {
  FaceInfo face{.id = "plain"};
  EXPECT_EQ(face.check_options({}), TemplateOptions{});
  auto result = face.check_options({{"x", "1"}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(), "face \"plain\" has no option \"x\" (it has none)");
}

}  // namespace
}  // namespace kirova::faces
