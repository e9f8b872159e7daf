// Faces made on disk by the tests: a temporary folder removed afterwards, and helpers that write
// a face's manifest and files into it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/file.h"
#include "faces/library.h"

namespace kirova::faces::testing {

namespace fs = std::filesystem;

// The smallest face that loads: one style "main" drawn by main.html.
inline constexpr std::string_view minimal_manifest =
    "name = \"Clock\"\n"
    "[[styles]]\n"
    "id = \"main\"\n"
    "name = \"Main\"\n";

inline void write_file(const fs::path& path, std::string_view bytes = "") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

class FaceFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kirova-faces-" + base::random_name(10));
    fs::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // A face folder `parent/id` with `manifest` as its face.toml and empty `files` beside it.
  fs::path make_face(const fs::path& parent, const std::string& id,
                     std::string_view manifest = minimal_manifest,
                     std::initializer_list<std::string_view> files = {"main.html"}) {
    auto folder = parent / id;
    write_file(folder / "face.toml", manifest);
    for (auto file : files) write_file(folder / file);
    return folder;
  }

  fs::path root_;
};

// The app's faces folder and the user's, both made empty.
class FaceFoldersTest : public FaceFilesTest {
 protected:
  void SetUp() override {
    FaceFilesTest::SetUp();
    folders_ = {root_ / "app", root_ / "user"};
    fs::create_directories(folders_.faces_dir);
    fs::create_directories(*folders_.user_faces_dir);
  }
  const fs::path& app() const { return folders_.faces_dir; }
  const fs::path& user() const { return *folders_.user_faces_dir; }

  FaceFolders folders_;
};

}  // namespace kirova::faces::testing
