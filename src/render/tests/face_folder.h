// Small faces folders made in a temporary folder for the canvas tests: a fonts folder with one real
// font, a kit folder and face folders written file by file.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "base/file.h"

namespace kirova::render::testing {

namespace fs = std::filesystem;

inline const fs::path INTER_REGULAR = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";

class FacesFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kirova-canvas-" + base::random_name(12));
    fs::create_directories(root_ / "fonts");
    fs::create_directories(root_ / "kit");
    if (!fs::exists(INTER_REGULAR)) GTEST_SKIP() << INTER_REGULAR << " is missing (fonts-inter)";
    fs::copy_file(INTER_REGULAR, fonts() / "Inter-Regular.otf");
    write(kit() / "v1.html", "{% macro card(title) %}<div class=\"card\">{{ title }}</div>{% endmacro %}");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path fonts() const { return root_ / "fonts"; }
  fs::path kit() const { return root_ / "kit"; }
  fs::path face_dir(std::string_view id) const { return root_ / id; }

  static void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }

  // Moves the modification time on by a second, leaving the contents alone.
  static void touch(const fs::path& path) {
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(1));
  }

  // A face folder with a manifest and a main template.
  fs::path make_face(std::string_view id, std::string_view main_html) const {
    write(face_dir(id) / "face.toml", "id = \"" + std::string(id) + "\"\nname = \"A face\"\n");
    write(face_dir(id) / "main.html", main_html);
    return face_dir(id);
  }

 private:
  fs::path root_;
};

}  // namespace kirova::render::testing
