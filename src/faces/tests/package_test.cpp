// The package rules of a face of the user's: kinds of entries, counts, depth and sizes.
#include "faces/package.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include "faces/loaded_face.h"
#include "faces/tests/face_files.h"

namespace kirova::faces {
namespace {

using testing::FaceFilesTest;
using testing::write_file;
namespace fs = std::filesystem;

class PackageTest : public FaceFilesTest {
 protected:
  void SetUp() override {
    FaceFilesTest::SetUp();
    face_ = root_ / "clock";
    fs::create_directories(face_);
  }

  // A file of `size` bytes that takes no room on disk.
  void sparse_file(const fs::path& path, std::uintmax_t size) {
    write_file(path);
    fs::resize_file(path, size);
  }

  // The rule and the message of the check, or "" when it passes.
  std::pair<std::string, std::string> problem() {
    auto result = check_user_folder(face_);
    if (result) return {};
    return {result.error().tag().value_or("(none)"), result.error().to_string()};
  }

  fs::path face_;
};

using Problem = std::pair<std::string, std::string>;

TEST_F(PackageTest, CountsFilesAndFoldersAtEveryDepth) {
  // 255 files spread over two folders, plus the two folders themselves: 257 entries.
  for (int i = 0; i < 200; ++i) write_file(face_ / "a" / fmt::format("f{}", i));
  for (int i = 0; i < 54; ++i) write_file(face_ / "b" / fmt::format("f{}", i));
  EXPECT_EQ(problem(), Problem{}) << "256 entries pass";
  write_file(face_ / "b" / "one-more");
  EXPECT_EQ(problem(), (Problem{"size", "it holds more than 256 files and folders"}));
}

TEST_F(PackageTest, AllowsEightLevelsOfFolders) {
  fs::path deepest = face_;
  for (int level = 1; level <= 8; ++level) deepest /= fmt::format("d{}", level);
  fs::create_directories(deepest);
  EXPECT_EQ(problem(), Problem{});
  fs::create_directories(deepest / "d9");
  EXPECT_EQ(problem(), (Problem{"size", "d1/d2/d3/d4/d5/d6/d7/d8/d9 is more than 8 folders deep"}));
}

TEST_F(PackageTest, BoundsTheSizesOfFilesAndOfTemplates) {
  sparse_file(face_ / "assets" / "big.png", 33'554'432 - 262'144);
  sparse_file(face_ / "main.html", 262'144 - 100);
  sparse_file(face_ / "styles" / "grid.HTML", 100);
  sparse_file(face_ / ".html", 10);      // a hidden name, no extension
  sparse_file(face_ / "notes.htm", 10);  // not html
  EXPECT_EQ(problem(), (Problem{"size", "its files are more than 32 MB together"}));
  fs::remove(face_ / ".html");
  fs::remove(face_ / "notes.htm");
  EXPECT_EQ(problem(), Problem{}) << "exactly 32 MB and 256 KB pass";

  sparse_file(face_ / "zz.html", 1);
  EXPECT_EQ(problem(), (Problem{"size", "its files are more than 32 MB together"}));
  fs::resize_file(face_ / "assets" / "big.png", 1000);
  EXPECT_EQ(problem(), (Problem{"size", "its templates are more than 256 KB together"}));
  fs::remove(face_ / "zz.html");
  EXPECT_EQ(problem(), Problem{});

  // Sizes come from metadata: a terabyte file is refused without being read.
  sparse_file(face_ / "huge.bin", std::uintmax_t{1} << 40);
  EXPECT_EQ(problem(), (Problem{"size", "its files are more than 32 MB together"}));
}

TEST_F(PackageTest, RefusesLinksAndSpecialFilesNamingTheFirstInNameOrder) {
  write_file(face_ / "main.html");
  write_file(root_ / "elsewhere.png");
  fs::create_directories(face_ / "b");
  fs::create_symlink(root_ / "elsewhere.png", face_ / "b" / "logo.png");
  ASSERT_EQ(::mkfifo((face_ / "c.pipe").c_str(), 0600), 0);
  EXPECT_EQ(problem(),
            (Problem{"files",
                     "b/logo.png is a link; a face of yours holds plain files only (copy what it links "
                     "to into the face's folder)"}));
  fs::remove(face_ / "b" / "logo.png");
  EXPECT_EQ(problem(), (Problem{"files", "c.pipe isn't a plain file or folder"}));
  // A dangling link is a link too, and "a" sorts first.
  fs::create_symlink("nowhere", face_ / "a");
  EXPECT_EQ(problem().second.substr(0, 10), "a is a lin");
}

TEST_F(PackageTest, TheFaceFolderItselfMustBeAPlainFolder) {
  fs::create_directory_symlink(face_, root_ / "linked");
  auto linked = check_user_folder(root_ / "linked");
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().tag(), "files");
  EXPECT_EQ(linked.error().to_string(),
            "its folder is a link; a face of yours is a plain folder (move the face itself in)");

  write_file(root_ / "file");
  auto file = check_user_folder(root_ / "file");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().tag(), std::nullopt);
  EXPECT_EQ(file.error().to_string(), (root_ / "file").string() + " isn't a folder");

  auto missing = check_user_folder(root_ / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), (root_ / "missing").string() + ": No such file or directory");
}

TEST_F(PackageTest, NamesTheFullPathOfAnEntryOutsideTheRoot) {
  write_file(face_ / "x" / "link-target");
  fs::create_symlink("link-target", face_ / "x" / "l");
  PackageCounts counts;
  auto result = check_package_tree(root_ / "other", face_ / "x", 1, counts);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string().substr(0, (face_ / "x" / "l").string().size() + 5),
            (face_ / "x" / "l").string() + " is a");
  EXPECT_EQ(counts.entries, 0u) << "l sorts before link-target";
}

TEST_F(PackageTest, UserFacesAreCheckedBeforeTheyLoad) {
  make_face(root_, "clock");
  auto face = LoadedFace::load_user(face_);
  ASSERT_TRUE(face) << face.error().to_string();
  EXPECT_TRUE(face->info.from_user);

  fs::create_symlink("main.html", face_ / "alias.html");
  auto refused = LoadedFace::load_user(face_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().tag(), "files") << "the rule survives the face's context";
  EXPECT_EQ(refused.error().chain().front(), "face \"clock\"");
}

}  // namespace
}  // namespace kirova::faces
