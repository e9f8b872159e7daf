// render-face: draws one face of a faces folder in one of the sample situations, as a cast would draw
// it, into a JPEG or PNG. For looking at a face without a television.
//
//   render-face --faces DIR [--face ID] [--style ID] [--situation NAME] --out FILE.jpg|FILE.png
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "check/situations.h"
#include "faces/library.h"
#include "htmldraw/encode/png.h"
#include "render/canvas.h"
#include "sessions/template_value.h"

namespace {

namespace fs = std::filesystem;
using namespace kirova;

// The faces folder and the output path have no default, and an empty path marks them as not given.
struct Arguments {
  fs::path faces;
  std::string face = "agents";
  std::optional<std::string> style;
  std::string situation = "full";
  fs::path out;
};

// Returns the exit code for bad arguments, so main can return the call itself. The precision in
// the format is needed because a string_view need not end in a null.
int usage(std::string_view why) {
  std::fprintf(stderr,
               "render-face: %.*s\nusage: render-face --faces DIR [--face ID] [--style ID] "
               "[--situation full|twelve_hour|busy|empty|not_set_up] --out FILE.jpg|FILE.png\n",
               static_cast<int>(why.size()), why.data());
  return 2;
}

// Every flag takes one value, and a repeated flag keeps the last one. On failure the reason is
// left in why, which must be empty on entry because any text in it counts as a failure.
std::optional<Arguments> parse(int argc, char** argv, std::string& why) {
  Arguments a;
  for (int i = 1; i < argc; ++i) {
    std::string_view flag = argv[i];
    if (i + 1 >= argc) {
      why = fmt::format("{} needs a value", flag);
      return std::nullopt;
    }
    std::string value = argv[++i];
    if (flag == "--faces") a.faces = value;
    else if (flag == "--face") a.face = value;
    else if (flag == "--style") a.style = value;
    else if (flag == "--situation") a.situation = value;
    else if (flag == "--out") a.out = value;
    else {
      why = fmt::format("unknown argument {}", flag);
      return std::nullopt;
    }
  }
  // The situation is checked before the required paths, so a wrong name is the error reported when
  // both are at fault.
  bool known = false;
  for (auto name : check::SITUATIONS) known = known || name == a.situation;
  if (!known) why = fmt::format("no situation \"{}\"", a.situation);
  else if (a.faces.empty() || a.out.empty()) why = "--faces and --out are needed";
  if (!why.empty()) return std::nullopt;
  return a;
}

// Resolves the face and style, renders the template with the sample context into a page, then
// draws that page. A failing step returns its error at once.
base::Result<std::vector<std::uint8_t>> draw(const Arguments& a) {
  faces::FaceFolders folders{a.faces, std::nullopt};
  auto selected = KIROVA_TRY(faces::resolve(folders, {a.face, a.style, std::nullopt}));
  auto canvas = KIROVA_TRY(render::Canvas::create(selected.face.folder, a.faces / "fonts", a.faces / "kit", 1280,
                                                   720, selected.face.info.from_user));
  nlohmann::json context = check::situation_context(a.situation);
  // The resolved face, style and options replace whatever the sample context holds under these
  // keys, so the template sees the selection actually drawn.
  context["face"] = selected.face.info.id;
  context["style"] = selected.style;
  // Starts as an object so that a face without options gives {} and not null.
  nlohmann::json options = nlohmann::json::object();
  for (const auto& [id, value] : selected.options) options[id] = value;
  context["options"] = options;
  auto page = KIROVA_TRY(canvas.render_page(selected.template_path(), template_value::from_json(context)));
  // The match is exact and case-sensitive; any other extension gets the JPEG bytes of the frame.
  if (a.out.extension() == ".png") {
    auto picture = KIROVA_TRY(canvas.draw(page, {}, {}));
    auto png = htmldraw::encode::encode_png(picture.rgba, picture.width, picture.height);
    if (!png) return base::fail(png.error());
    return *png;
  }
  auto frame = KIROVA_TRY(canvas.draw_frame(page, {}, {}));
  return frame.jpeg;
}

}  // namespace

int main(int argc, char** argv) {
  std::string why;
  auto arguments = parse(argc, argv, why);
  if (!arguments) return usage(why);
  auto bytes = draw(*arguments);
  if (!bytes) {
    std::fprintf(stderr, "render-face: face \"%s\": %s\n", arguments->face.c_str(), bytes.error().to_string().c_str());
    return 1;
  }
  // Opened only after drawing has succeeded, so a failed draw leaves an existing file as it was. A
  // failed open is caught by the check after the write.
  std::ofstream out(arguments->out, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  if (!out) {
    std::fprintf(stderr, "render-face: can't write %s\n", arguments->out.c_str());
    return 1;
  }
  return 0;
}
