// The move from the former name on temporary folders: the one-time settings copy, the folder move with
// its one-level merge and left-over texts, and moves across file systems.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <fstream>

#include "base/file.h"
#include "models/former/former_name.h"

namespace kirova::models {
namespace {

namespace fs = std::filesystem;

// A folder of its own for each test, under a random name so that runs do not meet. The destructor
// ignores errors because a throwing one would end the program. `parent` lets a test pick another
// file system.
struct TempFolder {
  fs::path path;
  explicit TempFolder(const fs::path& parent = fs::temp_directory_path())
      : path(parent / ("kirova-former-" + base::random_name(10))) {
    fs::create_directories(path);
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  // The stream is a temporary, so the text is flushed and the file closed when the statement ends.
  std::ofstream(file) << text;
}

// A missing file becomes a text that no test writes, so a comparison fails readably instead of
// throwing.
std::string read(const fs::path& file) { return base::read_file(file).value_or("<missing>"); }

TEST(FormerSettings, OnlyMissingKeysAreCopiedAndTheCopyIsMarked) {
  TempFolder dir;
  SettingsFile ours(dir.path / "settings.json");
  ours.set("faceID", std::string("mine"));
  FormerName::copy_defaults(
      [] {
        return FormerName::Settings{{"faceID", std::string("old")}, {"onboarded", true}};
      },
      ours);

  // A second object on the same path proves that the copy reached the disk and not only the first
  // object's memory.
  SettingsFile reread(dir.path / "settings.json");
  EXPECT_EQ(reread.get("faceID"), SettingValue(std::string("mine")));
  EXPECT_EQ(reread.get("onboarded"), SettingValue(true));
  EXPECT_EQ(reread.get(FormerName::copied_flag), SettingValue(true));
}

TEST(FormerSettings, NothingToCopyLeavesTheFlagUnset) {
  // No former file and an empty one are treated alike: neither sets the flag, so a later launch
  // can still copy.
  for (auto former : {std::optional<FormerName::Settings>(), std::optional(FormerName::Settings{})}) {
    TempFolder dir;
    SettingsFile ours(dir.path / "settings.json");
    FormerName::copy_defaults([&] { return former; }, ours);
    EXPECT_TRUE(ours.values().empty());
    // Not even an empty settings file is made when there was nothing to copy.
    EXPECT_FALSE(fs::exists(dir.path / "settings.json"));
  }
}

TEST(FormerSettings, OnceCopiedTheFormerSettingsAreNotReadAgain) {
  TempFolder dir;
  SettingsFile ours(dir.path / "settings.json");
  ours.set(FormerName::copied_flag, true);
  bool read_former = false;
  FormerName::copy_defaults(
      [&] {
        read_former = true;
        return std::optional(FormerName::Settings{{"onboarded", true}});
      },
      ours);
  // The flag alone stops the copy; the callback is not called at all.
  EXPECT_FALSE(read_former);
  EXPECT_FALSE(ours.get("onboarded"));
}

TEST(FormerSettings, TheFormerFileIsReadWithItsKinds) {
  TempFolder dir;
  const auto file = FormerName::settings_file(dir.path / "config");
  EXPECT_EQ(file, dir.path / "config" / "Corvel" / "settings.json");
  EXPECT_EQ(FormerName::persistent_domain(file), std::nullopt) << "no file, no domain";

  SettingsFile(file).set("weatherPlace", SettingData{R"({"name":"Oslo"})"});
  SettingsFile(file).set("sessionHours", 3.5);
  const auto domain = FormerName::persistent_domain(file);
  ASSERT_TRUE(domain);
  // Data must come back as data and not as a plain string, and 3.5 as a number, since the copy
  // passes the values on unchanged.
  EXPECT_EQ(domain->at("weatherPlace"), SettingValue(SettingData{R"({"name":"Oslo"})"}));
  EXPECT_EQ(domain->at("sessionHours"), SettingValue(3.5));
}

// Members are initialised in the order declared, so `root` has to come first: both paths are built
// from it. Neither folder exists until a test writes into it.
struct Folders {
  TempFolder root;
  fs::path old_folder = FormerName::folder(root.path / "data");
  fs::path new_folder = root.path / "data" / "Lumetra";
  std::vector<std::string> move() { return FormerName::move_folder(old_folder, new_folder); }
};

TEST(FormerFolder, AMissingFormerFolderMovesNothingAndMakesNothing) {
  Folders f;
  EXPECT_TRUE(f.move().empty());
  EXPECT_FALSE(fs::exists(f.new_folder));
}

TEST(FormerFolder, TheOldSocketIsDeletedNeverMoved) {
  Folders f;
  // An ordinary empty file does for the socket, because the code goes by the name alone.
  write(f.old_folder / "mcp.sock", "");
  EXPECT_TRUE(f.move().empty());
  EXPECT_FALSE(fs::exists(f.old_folder));
  EXPECT_FALSE(fs::exists(f.new_folder));
}

TEST(FormerFolder, EverythingMovesIntoANewFolder) {
  Folders f;
  write(f.old_folder / "Faces" / "clock" / "face.toml", "name = \"Clock\"");
  write(f.old_folder / ".hidden", "h");
  write(f.old_folder / "mcp.sock", "");
  EXPECT_TRUE(f.move().empty());
  EXPECT_EQ(read(f.new_folder / "Faces" / "clock" / "face.toml"), "name = \"Clock\"");
  EXPECT_EQ(read(f.new_folder / ".hidden"), "h");
  EXPECT_FALSE(fs::exists(f.new_folder / "mcp.sock"));
  EXPECT_FALSE(fs::exists(f.old_folder)) << "an emptied former folder is removed";
}

// "Faces" exists on both sides and is merged: alpha moves, but beta collides and stays whole,
// because merging stops one level down.
TEST(FormerFolder, FoldersMergeOneLevelDeepAndCollisionsStay) {
  Folders f;
  write(f.old_folder / "Faces" / "alpha" / "face.toml", "old alpha");
  write(f.old_folder / "Faces" / "beta" / "face.toml", "old beta");
  write(f.new_folder / "Faces" / "beta" / "face.toml", "new beta");
  write(f.old_folder / "notes.txt", "old notes");
  write(f.new_folder / "notes.txt", "new notes");
  write(f.old_folder / ".DS_Store", "old");
  write(f.new_folder / ".DS_Store", "new");

  const auto left = f.move();
  const auto old_faces = (f.old_folder / "Faces").string();
  const auto new_faces = (f.new_folder / "Faces").string();
  // The names are handled as .DS_Store, Faces, notes.txt. The first gives no text, and Faces
  // itself gives none either, only the beta inside it.
  EXPECT_EQ(left, (std::vector<std::string>{
                      old_faces + "/beta: " + new_faces + "/beta is there already",
                      f.old_folder.string() + "/notes.txt: " + f.new_folder.string() +
                          "/notes.txt is there already",
                  }));
  EXPECT_EQ(read(f.new_folder / "Faces" / "alpha" / "face.toml"), "old alpha");
  EXPECT_EQ(read(f.new_folder / "Faces" / "beta" / "face.toml"), "new beta");
  EXPECT_EQ(read(f.old_folder / "Faces" / "beta" / "face.toml"), "old beta") << "left where it was";
  EXPECT_FALSE(fs::exists(f.old_folder / "Faces" / "alpha"));
  EXPECT_EQ(read(f.new_folder / "notes.txt"), "new notes");
  EXPECT_FALSE(fs::exists(f.old_folder / ".DS_Store")) << "a former .DS_Store goes without a word";
  EXPECT_EQ(read(f.new_folder / ".DS_Store"), "new");
}

TEST(FormerFolder, LeftOversAreReportedInPlainTextOrder) {
  Folders f;
  // Written out of order on purpose. Plain text order goes by character code: C is 67, _ is 95, a
  // is 97 and b is 98, so capitals come first.
  for (const char* name : {"b", "a", "C", "_x"}) {
    write(f.old_folder / name, "old");
    write(f.new_folder / name, "new");
  }
  std::vector<std::string> order;
  // Skips the old folder's path and the slash after it, then takes the one-letter name and its
  // colon.
  for (const auto& text : f.move()) order.push_back(text.substr(f.old_folder.string().size() + 1, 2));
  EXPECT_EQ(order, (std::vector<std::string>{"C:", "_x", "a:", "b:"}));
}

TEST(FormerFolder, LinksAreItemsNotFolders) {
  Folders f;
  // A dangling link at the destination still takes the name.
  write(f.old_folder / "dangling", "old");
  fs::create_directories(f.new_folder);
  fs::create_symlink(f.root.path / "nowhere", f.new_folder / "dangling");
  // A link to a folder is not merged into.
  write(f.old_folder / "linked" / "inside", "old");
  write(f.root.path / "target" / "other", "t");
  fs::create_directory_symlink(f.root.path / "target", f.new_folder / "linked");

  const auto left = f.move();
  ASSERT_EQ(left.size(), 2u);
  // Following the link would find nothing there, and the rename would then replace it.
  EXPECT_TRUE(left[0].ends_with("/dangling is there already")) << left[0];
  EXPECT_TRUE(left[1].ends_with("/linked is there already")) << left[1];
  // Had the link been treated as a folder, "inside" would have ended up in its target.
  EXPECT_FALSE(fs::exists(f.root.path / "target" / "inside"));
}

TEST(FormerFolder, ANewFolderThatCannotBeMadeMovesNothing) {
  Folders f;
  write(f.old_folder / "notes.txt", "old");
  // A file stands where a parent folder is needed, so `create_directories` has to fail.
  write(f.root.path / "data" / "blocker", "a file");
  f.new_folder = f.root.path / "data" / "blocker" / "Lumetra";
  const auto left = f.move();
  ASSERT_EQ(left.size(), 1u);
  // Only the start is compared, since the reason after it is the system's own wording.
  EXPECT_TRUE(left[0].starts_with(f.old_folder.string() + ": couldn't make " + f.new_folder.string() + ": "))
      << left[0];
  EXPECT_EQ(read(f.old_folder / "notes.txt"), "old");
}

TEST(FormerFolder, AnItemThatCannotMoveIsReportedWithTheReason) {
  Folders f;
  write(f.old_folder / "Faces" / "a", "old");
  // The folder must exist already, so that "Faces" is merged and the rename is tried on "a" inside
  // it.
  fs::create_directories(f.new_folder / "Faces");
  // A folder we may not write into refuses the rename.
  fs::permissions(f.new_folder / "Faces", fs::perms::owner_read | fs::perms::owner_exec);
  // Root may write in spite of the permissions, so the rename would succeed and there would be no
  // failure to check.
  if (::access((f.new_folder / "Faces").c_str(), W_OK) == 0)
    GTEST_SKIP() << "running as root: permissions hold nothing back";
  const auto left = f.move();
  // Write permission comes back right after the move, so the temporary folder can be cleared like
  // the others.
  fs::permissions(f.new_folder / "Faces", fs::perms::owner_all);
  EXPECT_EQ(left,
            (std::vector<std::string>{(f.old_folder / "Faces" / "a").string() + ": Permission denied"}));
  EXPECT_EQ(read(f.old_folder / "Faces" / "a"), "old");
}

// Compares device ids. If either path cannot be read the answer is false, the same as for two
// different file systems.
bool same_file_system(const fs::path& a, const fs::path& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

TEST(FormerFolder, AMoveAcrossFileSystemsCopiesThenRemoves) {
  const fs::path shm = "/dev/shm";
  // The test needs a real device boundary, which depends on how the machine mounts its folders.
  if (!fs::is_directory(shm) || same_file_system(shm, fs::temp_directory_path()))
    GTEST_SKIP() << "/dev/shm and the temporary folder are one file system here";
  TempFolder from(shm);
  TempFolder to;
  write(from.path / "Faces" / "clock" / "face.toml", "clock");
  fs::create_symlink("face.toml", from.path / "Faces" / "clock" / "link");
  const auto new_folder = to.path / "Lumetra";
  EXPECT_TRUE(FormerName::move_folder(from.path, new_folder).empty());
  EXPECT_EQ(read(new_folder / "Faces" / "clock" / "face.toml"), "clock");
  // The link arrives as a link with its relative target unchanged, not as a copy of the file it
  // points to.
  EXPECT_EQ(fs::read_symlink(new_folder / "Faces" / "clock" / "link"), "face.toml");
  EXPECT_FALSE(fs::exists(from.path));
}

TEST(MoveEntry, ACrossDeviceRenameFallsBackToCopyAndTakesBackAFailedCopy) {
  // Reports a device boundary without touching anything, so the copying path runs even where both
  // folders share a file system.
  auto across = [](const fs::path&, const fs::path&) {
    return std::make_error_code(std::errc::cross_device_link);
  };
  TempFolder dir;
  write(dir.path / "a" / "inner" / "file", "content");
  // An error code converts to true when it holds an error, so false here means the move succeeded.
  EXPECT_FALSE(internal::move_entry(dir.path / "a", dir.path / "b", across));
  EXPECT_EQ(read(dir.path / "b" / "inner" / "file"), "content");
  EXPECT_FALSE(fs::exists(dir.path / "a"));

  // A pipe cannot be copied: the copy is taken back and the original stays whole.
  write(dir.path / "c" / "file", "content");
  // A pipe is neither a file, a folder nor a link, so `fs::copy` reports an error for it. The
  // regular file may have been copied before that, depending on the listing order, and "d" must be
  // gone either way.
  ASSERT_EQ(::mkfifo((dir.path / "c" / "pipe").c_str(), 0600), 0);
  EXPECT_TRUE(internal::move_entry(dir.path / "c", dir.path / "d", across));
  EXPECT_FALSE(fs::exists(dir.path / "d"));
  EXPECT_EQ(read(dir.path / "c" / "file"), "content");
  EXPECT_TRUE(fs::is_fifo(dir.path / "c" / "pipe"));
}

TEST(FormerName, Names) {
  // Pins the length, 4 + 7 + 8 + 9 characters with the dots, so an accidental edit of the id shows
  // up.
  EXPECT_EQ(std::string(FormerName::bundle_id).size(), 28u);
  // The slug comes from the connections code and is lower case, unlike the folder name "Corvel".
  EXPECT_STREQ(FormerName::slug, "corvel");
  EXPECT_EQ(FormerName::folder("/home/me/.local/share"), "/home/me/.local/share/Corvel");
}

}  // namespace
}  // namespace kirova::models
