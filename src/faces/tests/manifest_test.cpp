// Reading face.toml: keys, types and defaults, and the text of every fault the reader describes.
#include "faces/manifest.h"

#include <gtest/gtest.h>

namespace kirova::faces {
namespace {

TEST(ReadManifest, ReadsEveryKeyInFileOrder) {
  // Newlines and a trailing comma inside an inline table are TOML 1.1 forms.
  auto manifest = read_manifest(R"(
name = "Clock"
description = "A big clock"
data = ["weather", "calendar"]

[[styles]]
id = "main"
name = "Main"

[[styles]]
id = "grid"
name = "Grid"
template = "styles/grid.html"

[[options]]
id = "accent"
label = "Accent"
kind = "choice"
choices = [{ id = "green", label = "Green" }, {
  id = "amber",
  label = "Amber",
}]
styles = ["grid"]

[[options]]
id = "dark"
label = "Dark"
kind = "toggle"
default = true
)");
  ASSERT_TRUE(manifest) << manifest.error().to_string();
  EXPECT_EQ(manifest->name, "Clock");
  EXPECT_EQ(manifest->description, "A big clock");
  EXPECT_EQ(manifest->data, (std::vector<std::string>{"weather", "calendar"}));
  EXPECT_EQ(manifest->styles,
            (std::vector<StyleEntry>{{"main", "Main", std::nullopt}, {"grid", "Grid", "styles/grid.html"}}));
  ASSERT_EQ(manifest->options.size(), 2u);
  EXPECT_EQ(manifest->options[0], (OptionEntry{"accent",
                                               "Accent",
                                               OptionKind::choice,
                                               {{"green", "Green"}, {"amber", "Amber"}},
                                               std::nullopt,
                                               {"grid"}}));
  EXPECT_EQ(manifest->options[1].kind, OptionKind::toggle);
  EXPECT_EQ(manifest->options[1].default_entry, (DefaultEntry{DefaultEntry::Type::boolean, "true", "true"}));
}

TEST(ReadManifest, KeepsEachDefaultWithItsTypeAndItsTomlForm) {
  struct Case {
    std::string toml;
    DefaultEntry entry;
  };
  const Case cases[] = {
      {R"("true")", {DefaultEntry::Type::string, "true", R"("true")"}},
      {R"('say "hi"\')", {DefaultEntry::Type::string, R"(say "hi"\)", R"("say \"hi\"\\")"}},
      {"false", {DefaultEntry::Type::boolean, "false", "false"}},
      {"5", {DefaultEntry::Type::other, "", "5"}},
      {"1.5", {DefaultEntry::Type::other, "", "1.5"}},
      {"[1, 'a']", {DefaultEntry::Type::other, "", R"([1, "a"])"}},
      {"{ b = 2, a = 'x' }", {DefaultEntry::Type::other, "", R"({ b = 2, a = "x" })"}},
  };
  for (const auto& c : cases) {
    auto manifest = read_manifest(
        "name = \"C\"\nstyles = []\n[[options]]\nid = \"o\"\nlabel = \"O\"\n"
        "kind = \"text\"\ndefault = " +
        c.toml + "\n");
    ASSERT_TRUE(manifest) << c.toml << ": " << manifest.error().to_string();
    EXPECT_EQ(manifest->options.at(0).default_entry, c.entry) << c.toml;
  }
}

// The faults the manifest's shape decides, each with its place, its line and its key.
TEST(ReadManifest, DescribesFaultsWithTheirPlace) {
  struct Case {
    std::string toml;
    std::string message;
  };
  const std::string head = "name = \"C\"\n[[styles]]\nid = \"main\"\nname = \"Main\"\n";
  const std::string option = "[[options]]\nid = \"o\"\nlabel = \"O\"\n";
  const Case cases[] = {
      {"[[styles]]\nid = \"main\"\nname = \"Main\"\n", "missing field `name`"},
      {"name = \"C\"\n", "missing field `styles`"},
      {"colour = \"red\"\n" + head,
       "TOML parse error at line 1, column 1\n"
       "  |\n"
       "1 | colour = \"red\"\n"
       "  | ^^^^^^\n"
       "unknown field `colour`, expected one of `name`, `description`, `styles`, `options`, `data`\n"
       "in `colour`"},
      {head + "label = \"L\"\n",
       "TOML parse error at line 5, column 1\n"
       "  |\n"
       "5 | label = \"L\"\n"
       "  | ^^^^^\n"
       "unknown field `label`, expected one of `id`, `name`, `template`\n"
       "in `styles.label`"},
      {"name = \"C\"\n[[styles]]\nname = \"Main\"\n",
       "TOML parse error at line 2, column 1\n"
       "  |\n"
       "2 | [[styles]]\n"
       "  | ^^^^^^^^^^\n"
       "missing field `id`\n"
       "in `styles`"},
      {head + option + "kind = \"color\"\n",
       "TOML parse error at line 8, column 8\n"
       "  |\n"
       "8 | kind = \"color\"\n"
       "  |        ^^^^^^^\n"
       "unknown variant `color`, expected one of `choice`, `toggle`, `colour`, `text`\n"
       "in `options.kind`"},
      {head + option + "kind = 5\n",
       "TOML parse error at line 8, column 8\n"
       "  |\n"
       "8 | kind = 5\n"
       "  |        ^\n"
       "wanted string or table\n"
       "in `options.kind`"},
      {head + option + "kind = {}\n",
       "TOML parse error at line 8, column 8\n"
       "  |\n"
       "8 | kind = {}\n"
       "  |        ^^\n"
       "invalid type: map, expected enum OptionKind\n"
       "in `options.kind`"},
      {head + option + "kind = \"choice\"\nchoices = [{ id = \"a\", name = \"A\" }]\n",
       "TOML parse error at line 9, column 24\n"
       "  |\n"
       "9 | choices = [{ id = \"a\", name = \"A\" }]\n"
       "  |                        ^^^^\n"
       "unknown field `name`, expected `id` or `label`\n"
       "in `options.choices.name`"},
      {head + option + "kind = \"choice\"\nchoices = [{ id = \"a\" }]\n",
       "TOML parse error at line 9, column 12\n"
       "  |\n"
       "9 | choices = [{ id = \"a\" }]\n"
       "  |            ^^^^^^^^^^^^\n"
       "missing field `label`\n"
       "in `options.choices`"},
      {head + option + "kind = \"choice\"\nchoices = [\"a\"]\n",
       "TOML parse error at line 9, column 12\n"
       "  |\n"
       "9 | choices = [\"a\"]\n"
       "  |            ^^^\n"
       "invalid type: string \"a\", expected struct ChoiceInfo\n"
       "in `options.choices`"},
      {"name = 5\nstyles = []\n",
       "TOML parse error at line 1, column 8\n"
       "  |\n"
       "1 | name = 5\n"
       "  |        ^\n"
       "invalid type: integer `5`, expected a string\n"
       "in `name`"},
      {"name = \"C\"\nstyles = \"main\"\n",
       "TOML parse error at line 2, column 10\n"
       "  |\n"
       "2 | styles = \"main\"\n"
       "  |          ^^^^^^\n"
       "invalid type: string \"main\", expected a sequence\n"
       "in `styles`"},
      {"name = \"C\"\nstyles = [true]\n",
       "TOML parse error at line 2, column 11\n"
       "  |\n"
       "2 | styles = [true]\n"
       "  |           ^^^^\n"
       "invalid type: boolean `true`, expected struct StyleEntry\n"
       "in `styles`"},
      {"name = \"C\"\nstyles = []\noptions = [1.5]\n",
       "TOML parse error at line 3, column 12\n"
       "  |\n"
       "3 | options = [1.5]\n"
       "  |            ^^^\n"
       "invalid type: floating point `1.5`, expected struct OptionEntry\n"
       "in `options`"},
      {"name = \"C\"\nstyles = []\ndata = [[\"weather\"]]\n",
       "TOML parse error at line 3, column 9\n"
       "  |\n"
       "3 | data = [[\"weather\"]]\n"
       "  |         ^^^^^^^^^^^\n"
       "invalid type: sequence, expected a string\n"
       "in `data`"},
      {head + option + "kind = \"text\"\nstyles = \"main\"\n",
       "TOML parse error at line 9, column 10\n"
       "  |\n"
       "9 | styles = \"main\"\n"
       "  |          ^^^^^^\n"
       "invalid type: string \"main\", expected a sequence\n"
       "in `options.styles`"},
      // The first fault in the file is the one reported, whatever the keys' order.
      {"styles = 1\nname = 2\n",
       "TOML parse error at line 1, column 10\n"
       "  |\n"
       "1 | styles = 1\n"
       "  |          ^\n"
       "invalid type: integer `1`, expected a sequence\n"
       "in `styles`"},
  };
  for (const auto& c : cases) {
    auto manifest = read_manifest(c.toml);
    ASSERT_FALSE(manifest) << c.toml;
    EXPECT_EQ(manifest.error().to_string(), c.message) << c.toml;
  }
}

TEST(ReadManifest, SyntaxFaultsGiveTheReadersDescriptionAtTheirPlace) {
  const std::string_view texts[] = {
      "name = \"C\"\nstyles = [\n",              // cut short
      "name = \"C\"\nname = \"D\"\n",            // a key twice
      "name = \"C\n",                            // a string without its end
      "\tname = \"\xC3\xA9\" x\nstyles = []\n",  // after a tab and a two-byte character
  };
  for (auto text : texts) {
    auto manifest = read_manifest(text);
    ASSERT_FALSE(manifest) << text;
    const std::string message = manifest.error().to_string();
    EXPECT_TRUE(message.starts_with("TOML parse error at line ")) << message;
    EXPECT_NE(message.find("^"), std::string::npos) << message;
  }
  auto placed = read_manifest("\tname = \"\xC3\xA9\" x\nstyles = []\n");
  ASSERT_FALSE(placed);
  // The marks stand under the fault: the tab is kept, the two-byte character counts once.
  EXPECT_TRUE(
      placed.error().to_string().starts_with("TOML parse error at line 1, column 13\n"
                                             "  |\n"
                                             "1 | \tname = \"\xC3\xA9\" x\n"
                                             "  | \t           ^\n"))
      << placed.error().to_string();
}

// Inputs a fuzzer found to reach undefined behaviour or failed assertions inside toml++: each must
// stay a plain parse error that points at its place.
TEST(ReadManifest, HostileTextIsAPlainParseError) {
  const std::string_view texts[] = {
      "t\xC3\xA9",                            // a bare key, then a character from the Latin-1 block
      "d=\xCA\x89",                           // a value that starts with an IPA letter
      std::string_view("[\0", 2),             // a table header cut by a NUL
      "c=[}",                                 // an array closed by a brace
      "d=1\xC3\xA9",                          // a number followed by a non-ASCII character
      "name = \"C\"\n\"\xC3\xA9\" \xC3\xA9",  // a quoted key, then a non-ASCII character
  };
  for (auto text : texts) {
    auto manifest = read_manifest(text);
    ASSERT_FALSE(manifest) << text;
    const std::string message = manifest.error().to_string();
    EXPECT_TRUE(message.starts_with("TOML parse error at line 1, column ") ||
                message.starts_with("TOML parse error at line 2, column "))
        << message;
  }
}

TEST(ReadManifest, ControlCharactersAreRefusedWhereverTheyStand) {
  const struct {
    std::string_view toml;
    std::string_view header;
  } cases[] = {
      {std::string_view("[\0", 2), "TOML parse error at line 1, column 2\n"},
      {"name = \"a\x01\"\n", "TOML parse error at line 1, column 10\n"},
      {"name = \"C\"\n# a \x7F in a comment\n", "TOML parse error at line 2, column 5\n"},
      {"name = \"C\"\r\nstyles = []\rx", "TOML parse error at line 2, column 12\n"},  // CR not before LF
      {"name = \"\xC3\xA9\x1B\"", "TOML parse error at line 1, column 10\n"},  // after a two-byte character
  };
  for (const auto& c : cases) {
    auto manifest = read_manifest(c.toml);
    ASSERT_FALSE(manifest) << c.toml;
    const std::string message = manifest.error().to_string();
    EXPECT_TRUE(message.starts_with(c.header)) << message;
    EXPECT_NE(message.find("is not allowed in TOML"), std::string::npos) << message;
    // The excerpt shows the character as a replacement mark, never the raw byte.
    EXPECT_EQ(std::ranges::count_if(message, [](char ch) { return ch != '\n' && ch > 0 && ch < 0x20; }), 0)
        << message;
    EXPECT_EQ(message.find('\0'), std::string::npos);
  }
  auto nul = read_manifest(std::string_view("name = \"a\0b\"", 12));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().to_string(),
            "TOML parse error at line 1, column 10\n"
            "  |\n"
            "1 | name = \"a\xEF\xBF\xBD"
            "b\"\n"
            "  |          ^^^\n"
            "control character U+0000 is not allowed in TOML");
}

TEST(ReadManifest, AcceptsWhatTomlAllowsAroundThoseCharacters) {
  // Tabs, CRLF line ends, a non-ASCII text after a line-ending backslash (which toml++ checks for
  // whitespace), and the TOML 1.1 escapes.
  auto manifest = read_manifest(
      "name = \"\"\"\\\r\n  \xC3\xA9t\xC3\xA9\"\"\"\r\n"
      "description = \"\\e[1m\\xE9\"\t# a comment with \xCA\x89\r\n"
      "styles = [{ id = \"main\", name = \"\xD0\x96\" }]\n");
  ASSERT_TRUE(manifest) << manifest.error().to_string();
  EXPECT_EQ(manifest->name, "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(manifest->description, "\x1B[1m\xC3\xA9");
  ASSERT_EQ(manifest->styles.size(), 1u);
  EXPECT_EQ(manifest->styles[0].name, "\xD0\x96");
}

}  // namespace
}  // namespace kirova::faces
