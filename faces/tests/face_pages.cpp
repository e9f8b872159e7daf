// Situation contexts are completed as the checker completes them: face, style and the option defaults.
#include "face_pages.h"

#include <cstdio>
#include <optional>

#include <nlohmann/json.hpp>

#include "check/situations.h"
#include "faces/loaded_face.h"
#include "jinja/json.h"

namespace kirova::faces_test {

std::filesystem::path faces_dir() { return std::filesystem::path(KIROVA_SOURCE_DIR) / "faces"; }

TestFace default_face() { return {"agents", faces_dir() / "agents", false}; }

TestFace example_face() { return {"example", std::filesystem::path(KIROVA_TEST_DATA) / "example", true}; }

TestFace home_face() { return {"home", faces_dir() / "home", false}; }

TestFace shipped_face(std::string_view id) {
  if (id == "agents") return default_face();
  if (id == "home") return home_face();
  return example_face();
}

base::Result<render::Canvas> make_canvas(const TestFace& face) {
  auto canvas = render::Canvas::create(face.folder, faces_dir() / "fonts", faces_dir() / "kit", 1280, 720,
                                       face.from_user);
  // The first canvas is kept so that the font cache holds the collection for every later one, as the
  // running app's canvases do: the fonts load once per test program.
  static std::optional<render::Canvas> keeper = canvas ? std::optional(*canvas) : std::nullopt;
  return canvas;
}

base::Result<nlohmann::json> situation_json(const TestFace& face, std::string_view situation,
                                            std::string_view style) {
  auto loaded = KIROVA_TRY(faces::LoadedFace::load(face.folder));
  auto options = KIROVA_TRY(loaded.info.check_options({}));
  nlohmann::json context = check::situation_context(situation);
  context["face"] = loaded.info.id;
  context["style"] = style.empty() ? loaded.info.styles.at(0).id : std::string(style);
  context["options"] = nlohmann::json::object();
  for (const auto& [id, value] : options) context["options"][id] = value;
  return context;
}

base::Result<std::string> situation_page(const render::Canvas& canvas, const TestFace& face,
                                         std::string_view situation, std::string_view style) {
  auto loaded = KIROVA_TRY(faces::LoadedFace::load(face.folder));
  auto context = KIROVA_TRY(situation_json(face, situation, style));
  return canvas.render_page(loaded.templates.at(context["style"].get<std::string>()),
                            jinja::from_json(context));
}

CommandOutput run_command(const std::string& command) {
  CommandOutput result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
  result.status = pclose(pipe);
  return result;
}

}  // namespace kirova::faces_test
