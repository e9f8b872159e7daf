#include "base/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace kirova::base {
namespace {

namespace fs = std::filesystem;

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kirova-file-" + random_name(8));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(FileTest, WriteReplacesWholeAndLeavesNoTemporary) {
  auto target = dir_ / "settings.json";
  ASSERT_TRUE(write_file_atomic(target, "first"));
  ASSERT_TRUE(write_file_atomic(target, "second, longer"));
  EXPECT_EQ(*read_file(target), "second, longer");
  int entries = 0;
  for ([[maybe_unused]] auto& entry : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(FileTest, FailedWriteKeepsTheTargetAndNamesIt) {
  auto target = dir_ / "settings.json";
  ASSERT_TRUE(write_file_atomic(target, "kept"));
  if (::geteuid() == 0) {
    // root writes into read-only folders; a missing folder still fails.
    auto missing = dir_ / "nope" / "x.json";
    auto result = write_file_atomic(missing, "lost");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(), missing.string() + ": No such file or directory");
  } else {
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    auto result = write_file_atomic(target, "lost");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().chain().front(), target.string());
  }
  EXPECT_EQ(*read_file(target), "kept");
}

// A kill during a write leaves its temporary; only the store's own naming, changed before it opened, goes.
TEST_F(FileTest, StaleTemporariesOfTheTargetAloneAreRemoved) {
  auto target = dir_ / "settings.json";
  ASSERT_TRUE(write_file_atomic(target, "kept"));
  auto make = [&](const std::string& name, bool old) {
    ASSERT_TRUE(write_file_atomic(dir_ / name, "x"));
    if (old) fs::last_write_time(dir_ / name, fs::last_write_time(dir_ / name) - std::chrono::hours(1));
  };
  make(".settings.json.tmp-Ab3dE9", true);   // a crash's leftover
  make(".settings.json.tmp-Zz0000", false);  // another process writing right now
  make(".settings.json.tmp-Ab3dE", true);    // not the store's naming: five letters
  make(".settings.json.tmp-Ab3d-9", true);
  make(".other.json.tmp-Ab3dE9", true);
  make("settings.json.tmp-Ab3dE9", true);
  fs::create_directory(dir_ / ".settings.json.tmp-Folder");
  fs::last_write_time(dir_ / ".settings.json.tmp-Folder",
                      fs::last_write_time(dir_ / ".settings.json.tmp-Folder") - std::chrono::hours(1));

  EXPECT_EQ(remove_stale_temporaries(target, std::chrono::system_clock::now() - std::chrono::minutes(1)), 1u);
  EXPECT_FALSE(fs::exists(dir_ / ".settings.json.tmp-Ab3dE9"));
  for (const char* kept :
       {".settings.json.tmp-Zz0000", ".settings.json.tmp-Ab3dE", ".settings.json.tmp-Ab3d-9",
        ".other.json.tmp-Ab3dE9", "settings.json.tmp-Ab3dE9", ".settings.json.tmp-Folder", "settings.json"})
    EXPECT_TRUE(fs::exists(dir_ / kept)) << kept;
}

TEST_F(FileTest, ReadMissingFileGivesPlatformText) {
  auto result = read_file(dir_ / "none");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(), "No such file or directory");
}

TEST_F(FileTest, ReadRefusesWhatIsNoRegularFileOrTooBig) {
  ASSERT_TRUE(write_file_atomic(dir_ / "ten", "0123456789"));
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  fs::create_directory(dir_ / "folder");
  struct Case {
    const char* name;
    std::size_t limit;
    const char* error;  // nullptr: reads
  };
  const Case cases[] = {
      {"ten", 10, nullptr},
      {"ten", 9, "File too large"},
      {"pipe", 100, "not a regular file"},  // returns at once, never waits for a writer
      {"folder", 100, "Is a directory"},
  };
  for (const Case& c : cases) {
    auto result = read_file(dir_ / c.name, c.limit);
    if (!c.error) {
      EXPECT_EQ(result.value_or("?"), "0123456789") << c.name;
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error().to_string(), c.error) << c.name;
    }
  }
}

TEST(RandomName, UsesLettersAndDigitsOnly) {
  auto name = random_name(64);
  ASSERT_EQ(name.size(), 64u);
  for (char c : name) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
  EXPECT_NE(random_name(16), random_name(16));
}

}  // namespace
}  // namespace kirova::base
