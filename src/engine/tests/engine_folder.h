// The folders the engine tests work in, made fresh for each test: an app faces folder with one real font
// and a kit, a user faces folder, and a home folder (HOME points at it) for the session scan.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "base/file.h"
#include "care/care.h"
#include "engine/cast_config.h"
#include "engine/state/settings.h"
#include "faces/library.h"

namespace kirova::engine::testing {

namespace fs = std::filesystem;

inline const fs::path INTER_REGULAR = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";

// Care that changes nothing over time, so only what a test changes makes a frame differ.
inline care::CareConfig quiet_care() {
  return care::CareConfig{
      .schedule = std::nullopt, .dim_at_night = false, .night_brightness = 50, .pixel_shift = false};
}

inline std::string manifest(std::string_view extra = "") {
  return "name = \"A face\"\n[[styles]]\nid = \"main\"\nname = \"Main\"\n" + std::string(extra);
}

class EngineFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kirova-engine-" + base::random_name(12));
    fs::create_directories(app() / "fonts");
    fs::create_directories(user());
    fs::create_directories(home());
    if (const char* old = std::getenv("HOME")) old_home_ = old;
    ::setenv("HOME", home().c_str(), 1);
    if (!fs::exists(INTER_REGULAR)) GTEST_SKIP() << INTER_REGULAR << " is missing (fonts-inter)";
    fs::copy_file(INTER_REGULAR, app() / "fonts" / "Inter-Regular.otf");
    write(app() / "kit" / "v1.html",
          "{% macro card(title) %}<div class=\"card\">{{ title }}</div>{% endmacro %}");
  }
  void TearDown() override {
    if (old_home_) ::setenv("HOME", old_home_->c_str(), 1);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path app() const { return root_ / "app"; }
  fs::path user() const { return root_ / "user"; }
  fs::path home() const { return root_ / "home"; }
  faces::FaceFolders folders() const { return {app(), user()}; }

  static void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }

  // Moves the modification time on by a second, leaving the contents alone.
  static void touch(const fs::path& path) {
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(1));
  }

  // A face `id` in `parent` (the app's folder unless given) with a main template.
  fs::path make_face(std::string_view id, std::string_view main_html, std::string_view extra_manifest = "",
                     std::optional<fs::path> parent = std::nullopt) const {
    auto folder = parent.value_or(app()) / id;
    write(folder / "face.toml", manifest(extra_manifest));
    write(folder / "main.html", main_html);
    return folder;
  }

  CastConfig config(std::string face_id) const {
    CastConfig config;
    config.description_url = "http://127.0.0.1:1/description.xml";
    config.faces_dir = app();
    config.user_faces_dir = user();
    config.face = faces::FaceSelection{
        .face_id = std::move(face_id), .style_id = std::nullopt, .options = std::nullopt};
    config.care = {{"dim_at_night", "false"}};
    return config;
  }

  EngineSettings settings() const {
    EngineSettings settings;
    settings.sessions_home = home();
    settings.width = 320;
    settings.height = 180;
    return settings;
  }

 private:
  fs::path root_;
  std::optional<std::string> old_home_;
};

// A page that shows `data.title` when it is set.
inline constexpr std::string_view TITLE_PAGE =
    "<html><body style=\"background:#123\"><p style=\"color:#fff;font-family:Inter;font-size:40px\">{% if "
    "data.title %}{{ data.title }}"
    "{% endif %}</p></body></html>";

// Template work that takes a noticeable while, so a short render limit is reliably passed.
inline constexpr std::string_view SLOW_LOOP = "{% for i in range(400000) %}{% endfor %}";

// TITLE_PAGE that is slow only once `data.title` is set, so the face opens quickly on any machine.
inline constexpr std::string_view SLOW_TITLE_PAGE =
    "<html><body style=\"background:#123\"><p style=\"color:#fff;font-family:Inter;font-size:40px\">{% if "
    "data.title %}{{ data.title }}{% for i in range(400000) %}{% endfor %}"
    "{% endif %}</p></body></html>";

}  // namespace kirova::engine::testing
