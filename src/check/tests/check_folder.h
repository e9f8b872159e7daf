// Test fixture: an app faces folder (the shipped fonts and kit, or fonts of the test's choosing) and a
// user faces folder in a temporary folder, with small faces written into it.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/file.h"
#include "check/check.h"
#include "faces/library.h"

namespace kirova::check::testing {

namespace fs = std::filesystem;

inline const fs::path SHIPPED_FACES = fs::path(KIROVA_SOURCE_DIR) / "faces";

// For checks that aren't about speed: the drawing stops at its limit by the real clock, and a busy machine
// under the sanitizers can take seconds over a deep page.
inline constexpr DrawLimits ROOMY{.warning_ms = 600'000, .error_ms = 600'000};

class CheckFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kirova-check-" + base::random_name(12));
    fs::create_directories(user());
    fs::create_directories(app() / "fonts");
    if (!fs::exists(SHIPPED_FACES / "fonts" / "Inter-Regular.otf")) {
      GTEST_SKIP() << "faces/fonts isn't built (the kirova_face_fonts target)";
    }
    for (const auto& entry : fs::directory_iterator(SHIPPED_FACES / "fonts")) {
      fs::create_symlink(entry.path(), app() / "fonts" / entry.path().filename());
    }
    fs::create_directory_symlink(SHIPPED_FACES / "kit", app() / "kit");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path app() const { return root_ / "app"; }
  fs::path user() const { return root_ / "user"; }
  faces::FaceFolders folders() const { return {app(), user()}; }

  // Only this font file in the app's fonts folder.
  void only_font(const fs::path& file) {
    fs::remove_all(app() / "fonts");
    fs::create_directories(app() / "fonts");
    fs::copy_file(file, app() / "fonts" / file.filename());
  }

  static void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }

  // A user face with one style "main" drawn by main.html; `manifest_extra` goes after the style.
  fs::path make_face(std::string_view id, std::string_view main_html, std::string_view manifest_extra = "",
                     std::string_view data = "[]") const {
    const fs::path folder = user() / id;
    write(folder / "face.toml", std::string("name = \"Test\"\ndata = ") + std::string(data) +
                                    "\n\n[[styles]]\nid = \"main\"\nname = \"Main\"\n" +
                                    std::string(manifest_extra));
    write(folder / "main.html", main_html);
    return folder;
  }

  fs::path root_;
};

}  // namespace kirova::check::testing
