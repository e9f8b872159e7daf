// Listing and resolving faces across the app's faces folder and the user's, and the check of the
// app's faces folder.
#include "faces/library.h"

#include <unistd.h>

#include "faces/tests/face_files.h"

namespace kirova::faces {
namespace {

using testing::FaceFoldersTest;
using testing::minimal_manifest;
using testing::write_file;
namespace fs = std::filesystem;

// Runs list, resolve, folder_has and check_app_faces_dir against real folders made afresh for each
// test. The base fixture supplies app() and user() as two empty folders, with folders_ pointing at
// them. Tests fill these with make_face, then read the outcome through listed(), which pairs ids
// with the captured log, or through resolve_error(), which reduces a resolve to its message. Some
// tests change folders_ itself to take a folder away.
class LibraryTest : public FaceFoldersTest {
 protected:
  // The ids listed, and what the listing logged.
  std::pair<std::vector<std::string>, std::string> listed() {
    ::testing::internal::CaptureStderr();
    // Skipped faces are reported on stderr, so the call sits between the start and the end of the
    // capture. Fetching the text also ends the capture; gtest allows only one at a time, so
    // nothing may return in between.
    auto faces = list(folders_);
    std::string log = ::testing::internal::GetCapturedStderr();
    // EXPECT rather than ASSERT, since ASSERT returns void and this method returns a pair. After a
    // failure the loop below runs over an empty list.
    EXPECT_TRUE(faces) << faces.error().to_string();
    std::vector<std::string> ids;
    for (const auto& face : faces.value_or(std::vector<LoadedFace>{})) {
      // A user face is marked in its id, as in "board(user)", so one list of strings shows both
      // order and origin.
      ids.push_back(face.info.id + (face.info.from_user ? "(user)" : ""));
    }
    return {ids, log};
  }

  std::string resolve_error(const FaceSelection& selection) {
    // "(resolved)" stands for success, so a test that expected an error fails with readable text
    // instead of calling error() on a good result.
    auto selected = resolve(folders_, selection);
    return selected ? "(resolved)" : selected.error().to_string();
  }
};

TEST_F(LibraryTest, ListsBothFoldersSortedByIdBytes) {
  // These ids tell byte order from other orders: after the shared "clock" come the bare id, then 2
  // (0x32), _ (0x5F) and a (0x61). The user's "clocka" must land between app faces, so the two
  // folders are sorted together and not one after the other.
  for (auto id : {"clock_", "clock", "clock2", "zen"}) make_face(app(), id);
  for (auto id : {"clocka", "board"}) make_face(user(), id);
  fs::create_directories(app() / "fonts");  // no face.toml: no face, no word
  fs::create_directories(app() / "kit");
  auto [ids, log] = listed();
  EXPECT_EQ(ids,
            (std::vector<std::string>{"board(user)", "clock", "clock2", "clock_", "clocka(user)", "zen"}));
  EXPECT_EQ(log, "");
}

TEST_F(LibraryTest, LeavesOutFacesThatDontLoadWithALogLine) {
  make_face(app(), "clock");
  make_face(app(), "Broken");
  make_face(user(), "mine", minimal_manifest, {});  // its template is missing
  make_face(user(), "clock");                       // the app has its own
  make_face(user(), "linked");
  // The manifest and template of "linked" are fine, so the link alone is what leaves this face
  // out.
  fs::create_symlink(app() / "clock" / "main.html", user() / "linked" / "alias.html");
  write_file(user() / "notes" / "readme.txt");  // no face.toml: passed over
  // A delete in progress holds its face one level down: not a face.
  make_face(user() / ".lumetra-deleting-abcdef", "gone");

  auto [ids, log] = listed();
  EXPECT_EQ(ids, (std::vector<std::string>{"clock"}));
  const std::string expected_lines[] = {
      "[faces] skipped: face \"Broken\": " + (app() / "Broken" / "face.toml").string() +
          ": face id \"Broken\" must be lowercase letters, digits and _, starting with a letter\n",
      "[faces] skipped your face \"mine\": " + (user() / "mine" / "face.toml").string() +
          ": style \"main\": template main.html not found\n",
      "[faces] skipped your face \"clock\": the app has its own \"clock\", so a face of yours can't be "
      "called "
      "that; rename its folder\n",
      "[faces] skipped your face \"linked\": alias.html is a link; a face of yours holds plain files only "
      "(copy "
      "what "
      "it links to into the face's folder)\n",
  };
  // Each expected line may appear anywhere in the log, and the sizes are summed. If the sum equals
  // the size of the whole log, there is no further line, and the order stays free.
  std::size_t lines = 0;
  for (const auto& line : expected_lines) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\nin:\n" << log;
    lines += line.size();
  }
  EXPECT_EQ(log.size(), lines) << log;
}

TEST_F(LibraryTest, AnEntryNamedLikeAnAppFaceBlocksAUserFaceEvenWithoutAManifest) {
  // Without a manifest this folder is no face and isn't listed, but its name is still taken.
  fs::create_directories(app() / "board");
  make_face(user(), "board");
  auto [ids, log] = listed();
  EXPECT_TRUE(ids.empty());
  EXPECT_NE(log.find("skipped your face \"board\""), std::string::npos);
  // Resolving gives the same reason that the listing logs, so the user's face can't be reached by
  // asking for it directly.
  EXPECT_EQ(
      resolve_error({"board"}),
      "face \"board\": the app has its own \"board\", so a face of yours can't be called that; rename its "
      "folder");
}

TEST_F(LibraryTest, AUserNameThatIsntUtf8IsWrittenWithReplacements) {
  // The byte FF never occurs in UTF-8. In the log the quoted name shows it as U+FFFD (EF BF BD),
  // the path keeps the raw byte, and the id is empty because folder_face_id gives "" for such a
  // name.
  make_face(user(), "cl\xFFock");
  auto [ids, log] = listed();
  EXPECT_TRUE(ids.empty());
  EXPECT_EQ(log, "[faces] skipped your face \"cl\xEF\xBF\xBDock\": " +
                     (user() / "cl\xFFock" / "face.toml").string() +
                     ": face id \"\" must be lowercase letters, digits and _, starting with a letter\n");
}

// A cut sequence is one U+FFFD (its longest valid start replaced as one), so this name is the app's.
TEST_F(LibraryTest, AUserNameReplacesEachMalformedSequenceOnce) {
  // E2 82 starts a three-byte character that the o cuts short. Replacing byte by byte would give
  // two U+FFFD, and the name would no longer equal this one.
  make_face(app(), "cl\xEF\xBF\xBDock");
  make_face(user(), "cl\xE2\x82ock");
  const std::string log = listed().second;
  EXPECT_NE(log.find("skipped your face \"cl\xEF\xBF\xBDock\""), std::string::npos) << log;
}

TEST_F(LibraryTest, ToleratesAMissingOrUnreadableUserFolderButNotAMissingAppFolder) {
  make_face(app(), "clock");
  // fs::remove only takes an empty folder, which user() still is here. Its absence is normal and
  // logs nothing.
  fs::remove(user());
  EXPECT_EQ(listed(), (std::pair<std::vector<std::string>, std::string>{{"clock"}, ""}));

  write_file(user());  // a file where the folder should be
  EXPECT_EQ(listed(),
            (std::pair<std::vector<std::string>, std::string>{
                {"clock"}, "[faces] user faces folder " + user().string() + " skipped: Not a directory\n"}));

  // From here on user() must not be called, as it dereferences the optional.
  folders_.user_faces_dir.reset();
  EXPECT_EQ(listed().first, (std::vector<std::string>{"clock"}));

  // Trouble with the user's folder costs a log line at most; a missing app folder fails the whole
  // listing.
  folders_.faces_dir = root_ / "none";
  auto faces = list(folders_);
  ASSERT_FALSE(faces);
  EXPECT_EQ(faces.error().to_string(),
            "faces folder " + (root_ / "none").string() + ": No such file or directory");
}

TEST_F(LibraryTest, ResolvesStyleAndOptions) {
  make_face(app(), "clock", R"(
name = "Clock"
[[styles]]
id = "main"
name = "Main"
[[styles]]
id = "grid"
name = "Grid"
template = "styles/grid.html"
[[options]]
id = "dark"
label = "Dark"
kind = "toggle"
[[options]]
id = "accent"
label = "Accent"
kind = "choice"
choices = [{ id = "green", label = "G" }, { id = "amber", label = "A" }]
)",
            {"main.html", "styles/grid.html"});
  // With only an id, the first style is taken and its template falls back to main.html. Neither
  // option sets a default, so the toggle gives false and the choice gives its first id, "green".
  auto first = resolve(folders_, {"clock"});
  ASSERT_TRUE(first) << first.error().to_string();
  EXPECT_EQ(first->style, "main");
  EXPECT_EQ(first->template_path(), "main.html");
  EXPECT_EQ(first->options, (TemplateOptions{{"accent", "green"}, {"dark", false}}));
  EXPECT_FALSE(first->face.info.from_user);

  // Only dark is given; accent is filled from its default as before.
  auto chosen = resolve(folders_, {"clock", "grid", OptionValues{{"dark", "true"}}});
  ASSERT_TRUE(chosen) << chosen.error().to_string();
  EXPECT_EQ(chosen->template_path(), "styles/grid.html");
  EXPECT_EQ(chosen->options.at("dark"), true);

  EXPECT_EQ(resolve_error({"clock", "wide"}), "face \"clock\" has no style \"wide\" (it has: main, grid)");
  EXPECT_EQ(resolve_error({"clock", std::nullopt, OptionValues{{"accent", "red"}}}),
            "option \"accent\": \"red\" is not one of: green, amber");
  EXPECT_EQ(resolve_error({"clock", std::nullopt, OptionValues{{"size", "1"}}}),
            "face \"clock\" has no option \"size\" (it has: dark, accent)");
}

TEST_F(LibraryTest, ResolvesUserFacesAndSaysWhereFacesWereLookedFor) {
  make_face(user(), "mine");
  auto mine = resolve(folders_, {"mine"});
  ASSERT_TRUE(mine) << mine.error().to_string();
  EXPECT_TRUE(mine->face.info.from_user);

  // An app face wins over a user face of the same id.
  make_face(app(), "clock");
  // The same pair makes the listing log the user's face as skipped, but resolving just returns the
  // app's.
  make_face(user(), "clock");
  auto clock = resolve(folders_, {"clock"});
  ASSERT_TRUE(clock);
  EXPECT_FALSE(clock->face.info.from_user);

  fs::create_directories(user() / "empty");
  // Both names exist in the user's folder, so the message says the manifest is lacking there
  // instead of naming the two folders searched.
  fs::create_symlink("nowhere", user() / "dangling");
  struct Case {
    std::string id;
    std::string message;
  };
  // The id rule comes before the search: "../app/clock" joined to user() would name a real face
  // folder, yet it is refused for its characters.
  const Case cases[] = {
      {"Mine", "face id \"Mine\" must be lowercase letters, digits and _, starting with a letter"},
      {"../app/clock",
       "face id \"../app/clock\" must be lowercase letters, digits and _, starting with a letter"},
      {"none", "no face \"none\" in " + app().string() + " or " + user().string()},
      {"empty", "no face \"empty\" in " + user().string() + ": its folder has no face.toml"},
      {"dangling", "no face \"dangling\" in " + user().string() + ": its folder has no face.toml"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_error({c.id}), c.message) << c.id;

  // The face is still on disk, but with no user folder set it isn't searched for, and the message
  // names the app's folder alone.
  folders_.user_faces_dir.reset();
  EXPECT_EQ(resolve_error({"mine"}), "no face \"mine\" in " + app().string());
}

TEST_F(LibraryTest, FolderHasSeesEveryKindOfEntryWithoutFollowingLinks) {
  write_file(app() / "file");
  fs::create_directories(app() / "folder");
  // A test that followed links would call this entry absent, since its target doesn't exist.
  fs::create_symlink("nowhere", app() / "dangling");
  for (auto name : {"file", "folder", "dangling"}) EXPECT_TRUE(folder_has(app(), name)) << name;
  EXPECT_FALSE(folder_has(app(), "none"));
  // A missing parent folder answers false instead of raising an error.
  EXPECT_FALSE(folder_has(root_ / "missing", "file"));
}

TEST_F(LibraryTest, ChecksTheAppFacesFolder) {
  const std::string message_tail =
      " isn't Lumetra's faces folder (it has no fonts/ and kit/v1.html): pass --faces with the faces folder "
      "from "
      "the repository or the app";
  auto check = [&](const fs::path& dir) -> std::string {
    auto folders = check_app_faces_dir(dir.string(), (root_ / "user").string());
    return folders ? "(ok)" : folders.error().to_string();
  };
  EXPECT_EQ(check(app()), app().string() + message_tail);
  fs::create_directories(app() / "fonts");
  fs::create_directories(app() / "kit" / "v1.html");  // a folder, not the kit file
  EXPECT_EQ(check(app()), app().string() + message_tail);
  // The empty folder has to go before a file can be written under the same name.
  fs::remove(app() / "kit" / "v1.html");
  write_file(app() / "kit" / "v1.html");
  EXPECT_EQ(check(app()), "(ok)");

  // Relative texts are taken against the working folder; the user's folder need not exist.
  const auto previous = fs::current_path();
  // The working folder belongs to the whole process. It is put back straight after the call and
  // before the ASSERT, which could leave the test early.
  fs::current_path(root_);
  auto folders = check_app_faces_dir("app", "later/faces");
  fs::current_path(previous);
  ASSERT_TRUE(folders) << folders.error().to_string();
  EXPECT_EQ(folders->faces_dir, root_ / "app");
  EXPECT_EQ(folders->user_faces_dir, root_ / "later" / "faces");

  // An empty text is refused, not read as the working folder, and this holds for either argument.
  auto empty = check_app_faces_dir("", "x");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().to_string(), "cannot make an empty path absolute");
  EXPECT_EQ(check_app_faces_dir("app", "").error().to_string(), "cannot make an empty path absolute");
}

}  // namespace
}  // namespace kirova::faces
