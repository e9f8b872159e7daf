// The option rules of faces: colour values, which saved values reach the television, the style in
// effect, the value a control shows and which options each style offers.
#include <gtest/gtest.h>

#include "models/faces.h"
#include "models/json_read.h"

namespace kirova::models {
namespace {

using Kind = FaceOption::Kind;

TEST(IsHexColour, ThreeOrSixHexDigitsAfterAHash) {
  const std::pair<const char*, bool> cases[] = {
      {"#abc", true},   {"#A1b2C3", true}, {"#abcd", false}, {"#aabbccdd", false},
      {"abc", false},   {"#", false},      {"", false},      {"#abg", false},
      {" #abc", false}, {"#ab c", false},  {"#ééé", false},
  };
  for (auto [text, expected] : cases) EXPECT_EQ(is_hex_colour(text), expected) << text;
}

TEST(FaceOption, AcceptsByKind) {
  FaceOption toggle{"t", "T", Kind::toggle, {}, "true"};
  FaceOption choice{"c", "C", Kind::choice, {{"dark", "Dark"}}, "dark"};
  FaceOption empty_choice{"e", "E", Kind::choice, {}, ""};
  FaceOption text{"x", "X", Kind::text, {}, ""};
  FaceOption colour{"k", "K", Kind::colour, {}, "#fff"};
  EXPECT_TRUE(toggle.accepts("false"));
  EXPECT_FALSE(toggle.accepts("TRUE"));
  EXPECT_FALSE(toggle.accepts("yes"));
  EXPECT_TRUE(choice.accepts("dark"));
  EXPECT_FALSE(choice.accepts("Dark")) << "a choice's label is not its value";
  EXPECT_FALSE(empty_choice.accepts(""));
  EXPECT_TRUE(text.accepts(""));
  EXPECT_TRUE(colour.accepts("#0f0"));
  EXPECT_FALSE(colour.accepts("green"));
}

Face agents_face() {
  return Face{"agents",
              "Agents",
              "",
              {{"list", "List"}, {"grid", "Grid"}, {"focus", "Focus"}},
              {{"show_activity", "Activity", Kind::toggle, {}, "true"},
               {"show_usage", "Usage", Kind::toggle, {}, "false"},
               {"accent", "Accent", Kind::colour, {}, "#fff"}},
              {},
              false};
}

TEST(Face, ShowingKeepsOnlyValidSavedValuesOfKnownOptions) {
  auto face = agents_face();
  FaceSettings saved{"gone", {{"show_activity", "TRUE"}, {"accent", "#123"}, {"stray", "1"}}};
  auto showing = face.showing(saved);
  EXPECT_EQ(showing, (Showing{"agents", std::nullopt, {{"accent", "#123"}}}));
  // The control of a refused toggle shows the default; the saved settings are left as they were.
  EXPECT_EQ(face.value(face.options[0], saved), "true");
  EXPECT_EQ(face.value(face.options[2], saved), "#123");
  EXPECT_EQ(saved.options.size(), 3u);
  // A style the face no longer has: the first style is in effect.
  EXPECT_EQ(face.style(saved)->id, "list");
  EXPECT_EQ(face.showing(FaceSettings{"grid", {}}).style_id, "grid");
}

TEST(Face, StyleOnlyOptionsOfferedOnlyInTheirStyles) {
  auto face = agents_face();
  auto ids = [&](std::optional<std::string> style) {
    std::vector<std::string> out;
    for (const auto& o : face.visible_options(FaceSettings{style, {}})) out.push_back(o.id);
    return out;
  };
  const std::vector<std::string> all{"show_activity", "show_usage", "accent"};
  EXPECT_EQ(ids("grid"), all);
  EXPECT_EQ(ids("focus"), all);
  EXPECT_EQ(ids("list"), std::vector<std::string>{"accent"});
  EXPECT_EQ(ids(std::nullopt), std::vector<std::string>{"accent"})
      << "no style chosen: the first style, list";

  Face home{"home",
            "Home",
            "",
            {{"morning", "Morning"}, {"evening", "Evening"}},
            {{"show_reminders", "Reminders", Kind::toggle, {}, "true"}},
            {},
            false};
  EXPECT_EQ(home.visible_options(FaceSettings{"morning", {}}).size(), 1u);
  EXPECT_EQ(home.visible_options(FaceSettings{"evening", {}}).size(), 0u);

  // The table belongs to the app's faces: another face's "show_usage" is offered with every style.
  Face other{"other", "Other", "", {{"a", "A"}}, {{"show_usage", "Usage", Kind::toggle, {}, "true"}},
             {},      true};
  EXPECT_EQ(other.visible_options(FaceSettings{"a", {}}).size(), 1u);
  // No style given: every option applies.
  EXPECT_TRUE(face.applies(face.options[0], nullptr));
}

TEST(Face, WithoutStylesNoStyleAndEveryOptionVisible) {
  auto face = agents_face();
  face.styles.clear();
  EXPECT_EQ(face.style(FaceSettings{"grid", {}}), nullptr);
  EXPECT_EQ(face.visible_options(FaceSettings{}).size(), 3u);
}

TEST(FaceSettings, JsonFormsReadBack) {
  using internal::parse;
  FaceSettings settings{"grid", {{"accent", "#fff"}}};
  EXPECT_EQ(face_settings_from_json(to_json(settings)), settings);
  EXPECT_FALSE(to_json(FaceSettings{}).contains("styleID"));
  EXPECT_EQ(face_settings_from_json(parse(R"({"styleID":null,"options":{},"x":1})")), FaceSettings{});
  EXPECT_FALSE(face_settings_from_json(parse(R"({"styleID":"grid"})")));
  EXPECT_FALSE(face_settings_from_json(parse(R"({"options":{"a":1}})")));
  Showing showing{"agents", std::nullopt, {{"a", "b"}}};
  EXPECT_EQ(showing_from_json(to_json(showing)), showing);
  EXPECT_FALSE(showing_from_json(parse(R"({"options":{}})")));
}

}  // namespace
}  // namespace kirova::models
