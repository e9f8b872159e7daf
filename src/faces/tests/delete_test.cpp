// Deleting a face of the user's: refusals, the sweep of leftovers, links, and the roll-back when
// the removal fails half-way.
#include "faces/delete.h"

#include "faces/tests/face_files.h"

namespace kirova::faces {
namespace {

using testing::FaceFoldersTest;
using testing::write_file;
namespace fs = std::filesystem;

// Runs the deletion on scratch folders and checks both the message and what is left on disk. Most
// tests go through delete_user_face; those about failures use the internal forms, which take the
// removal step as a function, so a test can record it, refuse it or stop it half-way.
class DeleteTest : public FaceFoldersTest {
 protected:
  // The user's folder's entries, sorted.
  std::vector<std::string> user_entries() const {
    // Names with a leading dot are listed too, so a temporary folder left behind makes the
    // comparisons fail.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(user()))
      names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
  }
};

TEST_F(DeleteTest, DeletesTheFaceAndSweepsLeftoversOfEarlierDeletes) {
  make_face(user(), "clock", testing::minimal_manifest, {"main.html", "assets/logo.png"});
  make_face(user(), "other");
  // The sweep has to take leftovers under both prefixes, whatever the length of the ending: six
  // characters here, three in the next one.
  make_face(user() / ".lumetra-deleting-Ab12Cd", "old");
  write_file(user() / ".kirova-deleting-xyz" / "old" / "face.toml");
  ASSERT_TRUE(delete_user_face(folders_, "clock"));
  EXPECT_EQ(user_entries(), (std::vector<std::string>{"other"}));

  // Already gone is fine, and still sweeps.
  make_face(user() / ".lumetra-deleting-zzzzzz", "old");
  // The face is gone since the first call, so success here shows that the sweep doesn't depend on
  // finding a face to delete.
  ASSERT_TRUE(delete_user_face(folders_, "clock"));
  EXPECT_EQ(user_entries(), (std::vector<std::string>{"other"}));

  // So is a user folder that doesn't exist yet.
  fs::remove_all(user());
  EXPECT_TRUE(delete_user_face(folders_, "clock"));
}

TEST_F(DeleteTest, RefusesWhatIsntAFaceOfTheUsers) {
  // The id exists in both places on purpose: it is refused as the app's own although the user has
  // a face of that name, and that copy must survive.
  make_face(folders_.faces_dir, "clock");
  make_face(user(), "clock");
  // A folder without face.toml, which the deletion must not take for a face.
  write_file(user() / "notes" / "readme.txt");
  struct Case {
    std::string id;
    std::string message;
  };
  // The ids cover the refusals in turn: two that break the id rule, among them "..", which as a
  // path would lead out of the folder, then an app face and a folder that isn't a face.
  const Case cases[] = {
      {"Clock", "face id \"Clock\" must be lowercase letters, digits and _, starting with a letter"},
      {"..", "face id \"..\" must be lowercase letters, digits and _, starting with a letter"},
      {"clock", "\"clock\" is one of the app's own faces, which can't be deleted"},
      {"notes", (user() / "notes").string() + " isn't a face (it has no face.toml), so it's left as it is"},
  };
  for (const auto& c : cases) {
    auto result = delete_user_face(folders_, c.id);
    ASSERT_FALSE(result) << c.id;
    EXPECT_EQ(result.error().to_string(), c.message);
  }
  // A refusal must not have removed anything before it was returned.
  EXPECT_TRUE(fs::exists(user() / "clock" / "face.toml"));
  EXPECT_TRUE(fs::exists(user() / "notes" / "readme.txt"));

  // "mine" is a well-formed id that no app face uses, so the missing user folder is what gets it
  // refused.
  folders_.user_faces_dir.reset();
  auto without = delete_user_face(folders_, "mine");
  ASSERT_FALSE(without);
  EXPECT_EQ(without.error().to_string(), "there's no folder of your own faces");
}

TEST_F(DeleteTest, RemovesALinkToAFaceAndLeavesItsTarget) {
  auto target = make_face(root_ / "elsewhere", "clock");
  fs::create_directory_symlink(target, user() / "clock");
  ASSERT_TRUE(delete_user_face(folders_, "clock"));
  // symlink_status looks at the link itself; a plain exists would follow it and also say false for
  // a link left dangling.
  EXPECT_FALSE(fs::exists(fs::symlink_status(user() / "clock")));
  EXPECT_TRUE(fs::exists(target / "face.toml"));
  EXPECT_TRUE(fs::exists(target / "main.html"));
}

TEST_F(DeleteTest, RemovingAFaceFolderTakesFaceTomlLast) {
  auto folder = make_face(root_, "clock", testing::minimal_manifest, {"a.html", "z.png", "styles/grid.html"});
  // The link is made before its target exists, which is allowed; the target is filled on the next
  // line.
  fs::create_symlink(root_ / "outside", folder / "link");
  write_file(root_ / "outside" / "kept");
  std::vector<std::pair<std::string, bool>> removed;
  // Recording removes nothing, so the same folder can be used again for the failing and the real
  // removal below.
  auto record = [&](const fs::path& entry, bool is_folder) -> base::Result<void> {
    removed.emplace_back(entry.lexically_relative(root_).string(), is_folder);
    return {};
  };
  ASSERT_TRUE(internal::remove_face_folder(folder, record));
  // Five steps for the whole face: `styles` is handed over as one folder, so styles/grid.html has
  // no step of its own, and face.toml goes with the final step for the face folder.
  ASSERT_EQ(removed.size(), 5u);
  EXPECT_EQ(removed.back(), (std::pair<std::string, bool>{"clock", true}));
  // Just the last step has a fixed place, checked above; the others may come in any order, so they
  // are sorted before the comparison.
  std::ranges::sort(removed.begin(), removed.end() - 1);
  EXPECT_EQ(removed, (std::vector<std::pair<std::string, bool>>{{"clock/a.html", false},
                                                                {"clock/link", false},
                                                                {"clock/styles", true},
                                                                {"clock/z.png", false},
                                                                {"clock", true}}));

  // A failure ends the removal with face.toml still in place.
  auto failing = [](const fs::path& entry, bool) -> base::Result<void> {
    return base::fail(entry.filename().string() + ": refused");
  };
  // The very first step fails here, and a face that still has its face.toml can still be
  // recognised and deleted later.
  auto result = internal::remove_face_folder(folder, failing);
  ASSERT_FALSE(result);
  EXPECT_TRUE(fs::exists(folder / "face.toml"));

  // Without a function of its own this call really removes the folder, including the link inside
  // it.
  ASSERT_TRUE(remove_face_folder(folder));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(root_ / "outside" / "kept")) << "a link is removed, not followed";
}

TEST_F(DeleteTest, PutsTheFaceBackWhenTheRemovalFails) {
  auto face = make_face(user(), "clock", testing::minimal_manifest, {"main.html", "logo.png"});
  fs::path seen;
  auto half_way = [&](const fs::path& moved) -> base::Result<void> {
    seen = moved;
    // One file is really removed before the failure, so the roll-back has an incomplete face to
    // put back.
    fs::remove(moved / "logo.png");
    return base::fail("Permission denied");
  };
  auto result = internal::delete_user_face(folders_, "clock", half_way);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(), "deleting " + face.string() + ": Permission denied");
  // The removal worked on the face moved aside, inside a temporary folder of the user's folder.
  EXPECT_EQ(seen.filename(), "clock");
  // Two levels up is the user's folder: the face keeps its name inside a temporary folder beside
  // the other faces.
  EXPECT_EQ(seen.parent_path().parent_path(), user());
  const std::string temporary = seen.parent_path().filename().string();
  EXPECT_TRUE(temporary.starts_with(".lumetra-deleting-"));
  // The prefix has 18 characters and the random ending 6.
  EXPECT_EQ(temporary.size(), 24u);
  // Back in place with what the removal left, and no temporary folder.
  EXPECT_EQ(user_entries(), (std::vector<std::string>{"clock"}));
  EXPECT_TRUE(fs::exists(face / "face.toml"));
  // Putting the face back doesn't restore files that were already removed.
  EXPECT_FALSE(fs::exists(face / "logo.png"));
}

TEST_F(DeleteTest, LeavesTheFaceInItsTemporaryFolderWhenItCantGoBack) {
  auto face = make_face(user(), "clock");
  fs::path moved;
  auto blocked = [&](const fs::path& path) -> base::Result<void> {
    moved = path;
    // Writing this file creates a folder with contents at the face's old path, and a folder can't
    // be renamed over one that isn't empty.
    write_file(face / "new" / "file");  // something took the face's place meanwhile
    return base::fail("Input/output error");
  };
  auto result = internal::delete_user_face(folders_, "clock", blocked);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(),
            "deleting " + face.string() +
                " failed (Input/output error), and what's left of it couldn't be put "
                "back: it's in " +
                moved.string());
  // What is left must stay whole at the path the message gives, so the user can still get it back.
  EXPECT_TRUE(fs::exists(moved / "face.toml"));

  // The next delete sweeps it away.
  fs::remove_all(face);
  // No face "other" exists; a delete of any valid id does the sweep. The blocking folder was
  // removed first, so the user's folder must now be empty.
  ASSERT_TRUE(delete_user_face(folders_, "other"));
  EXPECT_TRUE(user_entries().empty());
}

}  // namespace
}  // namespace kirova::faces
