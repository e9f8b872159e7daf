// Loading one face from its folder: what a load builds and the message of every rule it holds.
#include <sys/stat.h>
#include <unistd.h>

#include "faces/loaded_face.h"
#include "faces/tests/face_files.h"

namespace kirova::faces {
namespace {

using testing::FaceFilesTest;
using testing::minimal_manifest;
using testing::write_file;
namespace fs = std::filesystem;

// Writes a manifest and files into a temporary folder, runs LoadedFace::load on it, and compares
// the face built or the message of the failure. The tables go through load_error, which makes the
// folder, loads it, checks that the message opens with the face's name and manifest path, and
// returns only the rest, or "(loaded)" on success. It removes the folder after a failed load;
// after a successful one the files stay, and the next case with the same id is written over them.
class LoadTest : public FaceFilesTest {
 protected:
  // The load's message after its context, checking the context on the way.
  std::string load_error(std::string_view manifest,
                         std::initializer_list<std::string_view> files = {"main.html"},
                         const std::string& id = "clock") {
    auto folder = make_face(root_, id, manifest, files);
    auto face = LoadedFace::load(folder);
    if (face) return "(loaded)";
    const std::string context = "face \"" + id + "\": " + (folder / "face.toml").string() + ": ";
    std::string message = face.error().to_string();
    EXPECT_TRUE(message.starts_with(context)) << message;
    fs::remove_all(folder);
    return message.substr(context.size());
  }
};

TEST_F(LoadTest, LoadsTheSmallestFace) {
  // The minimal manifest names no template, so the style must fall back to main.html, the file
  // make_face writes by default.
  auto face = LoadedFace::load(make_face(root_, "clock"));
  ASSERT_TRUE(face) << face.error().to_string();
  EXPECT_EQ(face->info, (FaceInfo{.id = "clock", .name = "Clock", .styles = {{"main", "Main"}}}));
  EXPECT_EQ(face->folder, root_ / "clock");
  EXPECT_EQ(face->templates, (std::map<std::string, std::string>{{"main", "main.html"}}));
}

TEST_F(LoadTest, BuildsStylesOptionsAndDataInManifestOrder) {
  // The five options differ in how they come by a default: a choice, a toggle and a text without
  // one, and a toggle and a colour that state theirs. Both styles name the same template, which is
  // allowed.
  auto face = LoadedFace::load(make_face(root_, "board", R"(
name = "Board"
description = "Everything"
data = ["weather", "calendar"]
[[styles]]
id = "wide"
name = "Wide"
template = "styles/grid.html"
[[styles]]
id = "narrow"
name = "Narrow"
template = "styles/grid.html"
[[options]]
id = "size"
label = "Size"
kind = "choice"
choices = [{ id = "big", label = "Big" }, { id = "small", label = "Small" }]
styles = ["narrow"]
[[options]]
id = "dark"
label = "Dark"
kind = "toggle"
default = true
[[options]]
id = "accent"
label = "Accent"
kind = "colour"
default = "#ABC"
[[options]]
id = "title"
label = "Title"
kind = "text"
[[options]]
id = "plain"
label = "Plain"
kind = "toggle"
choices = []
)",
                                         {"styles/grid.html"}));
  ASSERT_TRUE(face) << face.error().to_string();
  EXPECT_EQ(face->info.description, "Everything");
  EXPECT_EQ(face->info.styles, (std::vector<StyleInfo>{{"wide", "Wide"}, {"narrow", "Narrow"}}));
  EXPECT_EQ(face->templates, (std::map<std::string, std::string>{{"wide", "styles/grid.html"},
                                                                 {"narrow", "styles/grid.html"}}));
  EXPECT_EQ(face->info.data, (std::vector<std::string>{"weather", "calendar"}));
  ASSERT_EQ(face->info.options.size(), 5u);
  // No default is written for this choice, so it takes the id of its first entry, "big".
  EXPECT_EQ(face->info.options[0], (OptionInfo{.id = "size",
                                               .label = "Size",
                                               .kind = OptionKind::choice,
                                               .choices = {{"big", "Big"}, {"small", "Small"}},
                                               .default_value = "big",
                                               .styles = {"narrow"}}));
  std::vector<std::string> defaults;
  for (const auto& option : face->info.options) defaults.push_back(option.default_value);
  // Defaults are kept as text whatever their TOML type. Size takes its first choice, dark's
  // boolean true becomes "true", accent keeps its capitals, title gets the empty text, and plain,
  // a toggle without a default, gets "false".
  EXPECT_EQ(defaults, (std::vector<std::string>{"big", "true", "#ABC", "", "false"}));
  // Loading a folder doesn't mark the face as the user's; the library tests see that flag on faces
  // found in the user's folder.
  EXPECT_FALSE(face->info.from_user);
}

TEST_F(LoadTest, RefusesWhatTheRulesRefuse) {
  // Ends inside the [[styles]] table, so a case that appends a template line sets it on the style
  // "main".
  const std::string head = "name = \"Clock\"\n[[styles]]\nid = \"main\"\nname = \"Main\"\n";
  // The text in rest lands inside the new [[options]] table, so it can add keys such as default,
  // choices or styles to "accent".
  auto option = [&](std::string_view kind, std::string_view rest = "") {
    return head + "[[options]]\nid = \"accent\"\nlabel = \"Accent\"\nkind = \"" + std::string(kind) + "\"\n" +
           std::string(rest);
  };
  // data has to stand before the [[styles]] header, because TOML reads a key after a header as
  // part of that table. That is why this doesn't build on head.
  auto with_data = [](std::string_view data) {
    return "name = \"Clock\"\ndata = " + std::string(data) + "\n[[styles]]\nid = \"main\"\nname = \"Main\"\n";
  };
  const std::string choices =
      "choices = [{ id = \"green\", label = \"G\" }, { id = \"amber\", label = \"A\" }]\n";
  struct Case {
    std::string manifest;
    std::string message;
  };
  const Case cases[] = {
      {"name = \"Clock\"\nstyles = []\n", "needs at least one [[styles]]"},
      {head + "[[styles]]\nid = \"Main\"\nname = \"M\"\n",
       "style id \"Main\" must be lowercase letters, digits and _, starting with a letter"},
      {head + "[[styles]]\nid = \"main\"\nname = \"Again\"\ntemplate = \"other.html\"\n",
       "style \"main\" is declared twice"},
      {head + "template = \"gone.html\"\n", "style \"main\": template gone.html not found"},
      {head + "template = \"folder.html\"\n", "style \"main\": template folder.html not found"},
      {option("choice"), "option \"accent\": a choice needs choices"},
      {option("choice", "choices = []\n"), "option \"accent\": a choice needs choices"},
      {option("choice", "choices = [{ id = \"Green\", label = \"G\" }]\n"),
       "option \"accent\": choice id \"Green\" must be lowercase letters, digits and _, starting with a "
       "letter"},
      {option("choice", "choices = [{ id = \"g\", label = \"G\" }, { id = \"g\", label = \"H\" }]\n"),
       "option \"accent\": choice \"g\" is declared twice"},
      {option("toggle", choices), "option \"accent\": only a choice has choices"},
      {option("toggle", "default = \"true\"\n"),
       "option \"accent\": default \"true\" should be true or false"},
      {option("toggle", "default = 1\n"), "option \"accent\": default 1 should be true or false"},
      {option("text", "default = 5\n"), "option \"accent\": default 5 should be a string"},
      {option("text", "default = [\"a\", 2]\n"), "option \"accent\": default [\"a\", 2] should be a string"},
      {option("choice", choices + "default = true\n"), "option \"accent\": default true should be a string"},
      {option("colour"), "option \"accent\": a colour needs a default"},
      {option("colour", "default = \"#ffaa4\"\n"),
       "option \"accent\": default \"#ffaa4\" is not a colour like #fa4 or #ffaa44"},
      {option("colour", "default = \"ffaa44\"\n"),
       "option \"accent\": default \"ffaa44\" is not a colour like #fa4 or #ffaa44"},
      {option("colour", "default = \"#ffaagg\"\n"),
       "option \"accent\": default \"#ffaagg\" is not a colour like #fa4 or #ffaa44"},
      {option("choice", choices + "default = \"purple\"\n"),
       "option \"accent\": default \"purple\" is not one of: green, amber"},
      {option("text", "styles = [\"main\", \"main\"]\n"), "option \"accent\": styles lists \"main\" twice"},
      {option("text", "styles = [\"wide\", \"main\"]\n"),
       "option \"accent\": styles lists \"wide\", which isn't one of the face's styles (it has: main)"},
      {option("text") + "[[options]]\nid = \"accent\"\nlabel = \"Again\"\nkind = \"text\"\n",
       "option \"accent\" is declared twice"},
      {with_data("[\"calendar\", \"calendar\"]"), "data lists \"calendar\" twice"},
      {with_data("[\"Calendar\"]"),
       "data lists \"Calendar\", which isn't data the app provides (calendar, reminders, weather)"},
      // Steps run in order: the style's missing template is met before a bad option.
      {head + "template = \"gone.html\"\n[[options]]\nid = \"Bad\"\nlabel = \"B\"\nkind = \"text\"\n",
       "style \"main\": template gone.html not found"},
  };
  for (const auto& c : cases) {
    // "folder.html/inside.html" turns folder.html into a folder, so a template of that name exists
    // and is still reported as not found. other.html is there so that the style declared twice
    // can't fail for a missing template instead.
    EXPECT_EQ(load_error(c.manifest, {"main.html", "folder.html/inside.html", "other.html"}), c.message)
        << c.manifest;
  }
  // Kinds of "colour" pass where "color" fails in the reader.
  EXPECT_EQ(load_error(option("colour", "default = \"#fa4\"\n")), "(loaded)");
  // Only the part that names the refused kind is pinned, not whatever text the reader puts around
  // it.
  EXPECT_TRUE(load_error(option("color")).find("unknown variant `color`") != std::string::npos);
  // An empty choices list counts as none, so a toggle may carry one, while the filled list in the
  // table is refused.
  EXPECT_EQ(load_error(option("toggle", "choices = []\n")), "(loaded)");
  EXPECT_EQ(load_error(with_data("[]")), "(loaded)");
}

TEST_F(LoadTest, HoldsTemplatePathsInsideTheFaceFolder) {
  // Stops after "template = " so that each case can add its quoted path.
  const std::string head = "name = \"Clock\"\n[[styles]]\nid = \"main\"\nname = \"Main\"\ntemplate = ";
  // Each path is also created as a file, so these cases pass both the path rule and the lookup. A
  // bare ".html" is accepted as a name.
  for (std::string_view path : {"styles/grid.html", ".html", "a/b/c.html"}) {
    EXPECT_EQ(load_error(head + "\"" + std::string(path) + "\"\n", {path}), "(loaded)") << path;
  }
  for (std::string_view path : {"/grid.html", "styles//grid.html", "styles/", "./grid.html", "../grid.html",
                                "styles/../grid.html", "grid.HTML", "", "grid.htm"}) {
    // Files named grid.html, grid.HTML and grid.htm exist, so "./grid.html", "grid.HTML" and
    // "grid.htm" would be found by a plain lookup. The expected text is that of the path rule, not
    // "not found", which shows that the form of the path decides.
    EXPECT_EQ(load_error(head + "\"" + std::string(path) + "\"\n", {"grid.html", "grid.HTML", "grid.htm"}),
              "style \"main\": template \"" + std::string(path) +
                  "\" should be a path like \"styles/grid.html\" inside the face folder")
        << path;
  }
  // A link to a regular file counts as the template.
  auto folder = make_face(root_, "linked", head + "\"main.html\"\n", {"real.html"});
  // The target is relative to the link's own folder, so it reaches real.html beside it.
  fs::create_symlink("real.html", folder / "main.html");
  // Loading by itself accepts the link. The refusal of links in a user's face, seen in the library
  // tests, is not part of this call.
  EXPECT_TRUE(LoadedFace::load(folder));
}

TEST_F(LoadTest, TheFolderNameIsTheFaceId) {
  for (std::string id : {"Clock", "my clock", "2clock"}) {
    // The manifest and template are valid here, so only the folder's name can be at fault: a
    // capital, a space, then a leading digit.
    EXPECT_EQ(load_error(minimal_manifest, {"main.html"}, id),
              "face id \"" + id + "\" must be lowercase letters, digits and _, starting with a letter");
  }
  struct Case {
    fs::path folder;
    std::string id;
  };
  // Works on the path's text, and none of these folders is created. A trailing slash or "/." still
  // yields the last real name, while a root, "..", ".", an empty path or a name that isn't UTF-8
  // yields the empty id.
  const Case cases[] = {{"faces/clock", "clock"},
                        {"faces/clock/", "clock"},
                        {"faces/clock/.", "clock"},
                        {"clock", "clock"},
                        {"/", ""},
                        {"faces/..", ""},
                        {".", ""},
                        {"", ""},
                        {"faces/cl\xFFock", ""}};
  for (const auto& c : cases) EXPECT_EQ(folder_face_id(c.folder), c.id) << c.folder;
}

TEST_F(LoadTest, AManifestThatCantBeReadFailsWithThePlatformsText) {
  auto folder = root_ / "clock";
  fs::create_directories(folder);
  const std::string context = "face \"clock\": " + (folder / "face.toml").string() + ": ";
  // An ASSERT in here ends only this lambda, not the test. It is needed because error() may be
  // read only from a failed load.
  auto expect_failure = [&](const std::string& message) {
    auto face = LoadedFace::load(folder);
    ASSERT_FALSE(face);
    EXPECT_EQ(face.error().to_string(), context + message);
  };
  // The folder exists but holds no manifest yet. Each step below puts something else at the same
  // path, so what was there has to be cleared or overwritten first.
  expect_failure("No such file or directory");

  fs::create_directories(folder / "face.toml");
  expect_failure("Is a directory");
  fs::remove(folder / "face.toml");

  // A pipe would block a plain read; it fails at once instead.
  ASSERT_EQ(::mkfifo((folder / "face.toml").c_str(), 0600), 0);
  expect_failure("not a regular file");
  // The pipe must be gone before the next write_file, since opening a pipe for writing blocks
  // while nobody reads it.
  fs::remove(folder / "face.toml");

  // The bad byte sits inside a quoted string, where the TOML around it is well formed, so the
  // encoding alone causes the failure.
  write_file(folder / "face.toml", "name = \"Cl\xFF\"\n");
  expect_failure("Invalid or incomplete multibyte or wide character");

  // A huge (sparse) manifest is refused by its size rather than read into memory.
  write_file(folder / "face.toml");
  // 64u << 20 is 67,108,864 bytes. Growing the empty file sets its length without writing that
  // much data.
  fs::resize_file(folder / "face.toml", 64u << 20);
  expect_failure("File too large");

  // A bad folder name with an unreadable manifest fails at the read, before the id rule.
  auto named = root_ / "Clock";
  fs::create_directories(named);
  auto face = LoadedFace::load(named);
  ASSERT_FALSE(face);
  // The context still names the folder as "Clock", although that name would fail the id rule.
  EXPECT_EQ(face.error().to_string(),
            "face \"Clock\": " + (named / "face.toml").string() + ": No such file or directory");
}

}  // namespace
}  // namespace kirova::faces
