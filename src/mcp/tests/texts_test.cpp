// The stored texts: the guide's assembly, the prompt around it, and a kit reference that names every
// macro, argument, default and token of the kit as shipped.
#include "mcp/texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/file.h"

namespace kirova::mcp {
namespace {

namespace fs = std::filesystem;

TEST(AuthoringGuide, JoinsItsPartsWithSeparatorsAndFences) {
  const std::string guide = authoring_guide();
  for (auto part : {guide_text(), kit_reference(), example_manifest(), example_template()})
    EXPECT_TRUE(part.ends_with('\n'));
  const std::string expected = std::string(guide_text()) + "\n---\n\n" + std::string(kit_reference()) +
                               "\n---\n\n# Example: a face drawn with the kit\n\nface.toml:\n\n```toml\n" +
                               std::string(example_manifest()) + "```\n\nmain.html:\n\n```html\n" +
                               std::string(example_template()) + "```\n";
  EXPECT_EQ(guide, expected);
  EXPECT_TRUE(guide.starts_with("# Writing a Lumetra face\n"));
  EXPECT_TRUE(guide.ends_with("\n```\n"));
  EXPECT_NE(guide.find("\n\n---\n\n# The kit (v1)\n"), std::string::npos);
}

TEST(AuthoringGuide, TheExampleIsTheFaceThatShipsAsAFixture) {
  const fs::path example = fs::path(KIROVA_SOURCE_DIR) / "faces/tests/data/example";
  EXPECT_EQ(example_manifest(), base::read_file(example / "face.toml").value());
  EXPECT_EQ(example_template(), base::read_file(example / "main.html").value());
}

TEST(AuthoringGuide, NamesEveryCheckerRuleAndSection) {
  const std::string guide(guide_text());
  for (auto section :
       {"## How to work", "## face.toml", "## The context", "## Drawing for a TV",
        "## What the renderer draws", "## Design", "## What check_face reports", "## Before you save"})
    EXPECT_NE(guide.find(section), std::string::npos) << section;
  for (auto rule : {"manifest",      "template",       "render",
                    "unknown-field", "unknown-option", "data-list",
                    "script",        "html",           "remote",
                    "css",           "tailwind",       "font",
                    "image",         "small-text",     "glyph",
                    "overflow",      "off-canvas",     "safe-area",
                    "blank",         "bright",         "weather-attribution",
                    "slow",          "size",           "files"})
    EXPECT_NE(guide.find("`" + std::string(rule) + "`"), std::string::npos) << rule;
}

// The texts that follow each `start` in `text`, each up to (not including) `stop`.
std::vector<std::string> each_after(std::string_view text, std::string_view start, char stop) {
  std::vector<std::string> found;
  for (auto at = text.find(start); at != std::string_view::npos; at = text.find(start, at + 1)) {
    auto from = at + start.size();
    found.emplace_back(text.substr(from, text.find(stop, from) - from));
  }
  return found;
}

TEST(KitReference, DescribesTheKitAsShipped) {
  const std::string kit = base::read_file(fs::path(KIROVA_SOURCE_DIR) / "faces/kit/v1.html").value();
  const std::string reference(kit_reference());
  // Every public macro, with its arguments and defaults exactly as declared.
  int macros = 0;
  for (const auto& signature : each_after(kit, "{%- macro ", ')')) {
    if (signature.starts_with("_")) continue;
    ++macros;
    EXPECT_NE(reference.find("`kit." + signature + ")`"), std::string::npos) << signature;
  }
  EXPECT_EQ(macros, 6);
  // Every public name the kit sets.
  for (const auto& name : each_after(kit, "{%- set ", ' ')) {
    if (name.starts_with("_")) continue;
    EXPECT_NE(reference.find("`kit." + name), std::string::npos) << name;
  }
  // Every token, every glyph and every accent id.
  auto dark = kit.substr(kit.find("\"dark\": {\n    \"bg\""));
  dark = dark.substr(0, dark.find('}'));
  auto tokens = each_after(dark, "\n    \"", '"');
  EXPECT_EQ(tokens.size(), 12u);
  for (const auto& token : tokens) EXPECT_NE(reference.find("`" + token + "`"), std::string::npos) << token;
  for (const auto& glyph : each_after(kit, "name == \"", '"'))
    EXPECT_NE(reference.find("`" + glyph + "`"), std::string::npos) << glyph;
  for (auto accent : {"blue", "purple", "pink", "yellow", "green", "teal", "graphite"}) {
    EXPECT_NE(kit.find("\"" + std::string(accent) + "\""), std::string::npos);
    EXPECT_NE(reference.find("`" + std::string(accent) + "`"), std::string::npos);
  }
  for (auto status : {"Needs you", "Working", "Done", "Idle"}) {
    EXPECT_NE(kit.find(status), std::string::npos);
    EXPECT_NE(reference.find(status), std::string::npos);
  }
}

TEST(MakeFacePrompt, WrapsTheGuideAroundTheDescription) {
  EXPECT_EQ(
      make_face_text("calendar but Matrix style"),
      "Make me a face for Lumetra: calendar but Matrix style\n\nUse the Lumetra tools: read the context with "
      "get_context_schema and get_sample_context, write the face, check it with check_face until there are "
      "no "
      "errors, look at the previews, and save it with save_face. Follow this guide.\n\n" +
          authoring_guide());
}

}  // namespace
}  // namespace kirova::mcp
