// The folder snapshot: what is stamped, links followed or not, the depth limit, and stamp order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "render/walk.h"

namespace {

namespace fs = std::filesystem;
using kirova::render::FileStamp;
using kirova::render::walk_files;
using ::testing::UnorderedElementsAreArray;

class Walk : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kirova-walk-" + std::to_string(::getpid()) + "-" +
                                         testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const fs::path& relative, const std::string& text) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative, std::ios::binary) << text;
  }

  // The stamped paths relative to root_.
  std::vector<std::string> walk(const fs::path& dir, bool follow_links, unsigned depth = 0) {
    std::vector<FileStamp> stamps;
    walk_files(dir, follow_links, depth, stamps);
    std::vector<std::string> names;
    for (auto& s : stamps) names.push_back(s.path.lexically_relative(root_).string());
    return names;
  }

  fs::path root_;
};

TEST_F(Walk, StampsFilesNotFolders) {
  write("face/face.toml", "id = 1");
  write("face/assets/rain.svg", "<svg/>");
  fs::create_directories(root_ / "face/empty");
  EXPECT_THAT(walk(root_ / "face", false),
              UnorderedElementsAreArray({"face/face.toml", "face/assets/rain.svg"}));
}

TEST_F(Walk, StampCarriesSizeAndOwnModificationTime) {
  write("f.txt", "12345");
  struct timespec times[2] = {{1'700'000'000, 123'456'789}, {1'700'000'000, 123'456'789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (root_ / "f.txt").c_str(), times, 0), 0);
  std::vector<FileStamp> stamps;
  walk_files(root_, false, 0, stamps);
  ASSERT_EQ(stamps.size(), 1u);
  EXPECT_EQ(stamps[0].path, root_ / "f.txt");
  EXPECT_EQ(stamps[0].size, 5u);
  EXPECT_EQ(stamps[0].modified_secs, 1'700'000'000);
  EXPECT_EQ(stamps[0].modified_nanos, 123'456'789u);
}

TEST_F(Walk, LinkToFolderIsStampedAndWalkedOnlyWhenFollowing) {
  write("target/inner.txt", "x");
  fs::create_directories(root_ / "face");
  fs::create_directory_symlink(root_ / "target", root_ / "face/linked");
  write("face/file.txt", "y");
  fs::create_symlink(root_ / "face/file.txt", root_ / "face/file_link");
  fs::create_symlink(root_ / "nowhere", root_ / "face/dangling");

  EXPECT_THAT(walk(root_ / "face", false),
              UnorderedElementsAreArray({"face/linked", "face/file.txt", "face/file_link", "face/dangling"}));
  EXPECT_THAT(walk(root_ / "face", true),
              UnorderedElementsAreArray({"face/linked", "face/linked/inner.txt", "face/file.txt",
                                         "face/file_link", "face/dangling"}));
}

TEST_F(Walk, LinkStampIsTheLinksOwn) {
  write("big.txt", std::string(1000, 'x'));
  fs::create_symlink(root_ / "big.txt", root_ / "link");
  std::vector<FileStamp> stamps;
  walk_files(root_, true, 0, stamps);
  auto link = std::find_if(stamps.begin(), stamps.end(), [&](auto& s) { return s.path == root_ / "link"; });
  ASSERT_NE(link, stamps.end());
  EXPECT_EQ(link->size, (root_ / "big.txt").string().size());
}

TEST_F(Walk, FoldersBelowSixteenLevelsAreNotEntered) {
  fs::path deep;
  for (int level = 1; level <= 17; ++level) {
    deep /= "d" + std::to_string(level);
    write(deep / "f", "x");
  }
  auto names = walk(root_, false);
  // d1 is level 1 (depth 1 of the walk), so files down to d16 are seen and d17's are not.
  EXPECT_EQ(names.size(), 16u);
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](auto& n) { return n.find("d17") != n.npos; }), 0);
  EXPECT_TRUE(walk(root_, false, 17).empty());
}

TEST_F(Walk, MissingFolderGivesNothing) { EXPECT_TRUE(walk(root_ / "gone", true).empty()); }

TEST_F(Walk, UnreadableFolderGivesNothing) {
  write("closed/f", "x");
  fs::permissions(root_ / "closed", fs::perms::none);
  if (::access((root_ / "closed").c_str(), R_OK) == 0) {
    fs::permissions(root_ / "closed", fs::perms::owner_all);
    GTEST_SKIP() << "running with rights that read any folder";
  }
  EXPECT_TRUE(walk(root_ / "closed", true).empty());
  fs::permissions(root_ / "closed", fs::perms::owner_all);
}

TEST(FileStamp, OrdersByPathComponentsThenTimeThenSize) {
  // "a/b" sorts before "a-b" by components even though '-' sorts before '/' as a character.
  std::vector<FileStamp> stamps = {{"a-b", 0, 0, 0}, {"a/b", 2, 0, 0}, {"a/b", 1, 5, 0}, {"a/b", 1, 5, 3}};
  std::sort(stamps.begin(), stamps.end());
  EXPECT_EQ(stamps,
            (std::vector<FileStamp>{{"a/b", 1, 5, 0}, {"a/b", 1, 5, 3}, {"a/b", 2, 0, 0}, {"a-b", 0, 0, 0}}));
  EXPECT_EQ((FileStamp{"x//y", 1, 2, 3}), (FileStamp{"x/y", 1, 2, 3}));
  EXPECT_NE((FileStamp{"x/y", 1, 2, 3}), (FileStamp{"x/y", 1, 2, 4}));
}

TEST(ExtensionLower, TakesTheLastExtensionInLowerCase) {
  using kirova::render::extension_lower;
  using kirova::render::is_font_file;
  EXPECT_EQ(extension_lower("main.HTML"), "html");
  EXPECT_EQ(extension_lower("assets/logo.PNG"), "png");
  EXPECT_EQ(extension_lower("a.tar.GZ"), "gz");
  EXPECT_EQ(extension_lower(".html"), "");
  EXPECT_EQ(extension_lower("dir.d/noext"), "");
  EXPECT_EQ(extension_lower("x.\xff"), "");
  EXPECT_EQ(extension_lower("x.\xc3\x89T"), "\xc3\x89t");  // only ASCII letters are lowered
  EXPECT_TRUE(is_font_file("fonts/Inter.TTF"));
  EXPECT_TRUE(is_font_file("a.woff2"));
  EXPECT_FALSE(is_font_file("a.woff3"));
  EXPECT_FALSE(is_font_file(".ttf"));
}

}  // namespace
