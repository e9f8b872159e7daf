// Canvas construction, change detection and the rebuild of its templates, pictures and fonts.
#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/file.h"
#include "base/log.h"
#include "base/utf8.h"
#include "faces/package.h"
#include "render/canvas.h"
#include "render/filters.h"
#include "render/font_cache.h"

namespace kirova::render {

namespace {

namespace fs = std::filesystem;

struct Snapshot {
  std::vector<FileStamp> face;
  std::vector<FileStamp> fonts;
  std::vector<FileStamp> kit;

  std::vector<FileStamp> joined() const {
    std::vector<FileStamp> all = face;
    all.insert(all.end(), fonts.begin(), fonts.end());
    all.insert(all.end(), kit.begin(), kit.end());
    return all;
  }
};

std::vector<FileStamp> sorted_walk(const fs::path& dir, bool follow_links) {
  std::vector<FileStamp> stamps;
  walk_files(dir, follow_links, 0, stamps);
  std::sort(stamps.begin(), stamps.end());
  return stamps;
}

// A path below `root` as a template or asset name: UTF-8 (invalid bytes replaced), "/" between parts.
std::string relative_name(const fs::path& path, const fs::path& root) {
  std::string name = base::lossy_utf8(path.lexically_relative(root).native());
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// True when `path` lies below `dir`, compared component by component.
bool lies_below(const fs::path& path, const fs::path& dir) {
  auto [dir_end, path_at] = std::mismatch(dir.begin(), dir.end(), path.begin(), path.end());
  return dir_end == dir.end() && path_at != path.end();
}

base::Result<void> add_template(jinja::Environment& env, std::string name, const fs::path& path) {
  auto text = KIROVA_TRY(base::read_file(path));
  if (!base::is_utf8(text)) {
    return base::fail(fmt::format("{}: stream did not contain valid UTF-8", path.string()));
  }
  if (auto added = env.add_template(std::move(name), text); !added) {
    return base::fail(added.error().to_string());
  }
  return {};
}

void add_asset(htmldraw::Resources& assets, std::string name, const fs::path& path) {
  auto bytes = base::read_file(path);
  if (!bytes) {
    base::log("render", fmt::format("{} skipped: {}", name, bytes.error().to_string()));
    return;
  }
  auto checked = check_image(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
  if (!checked) {
    base::log("render", fmt::format("{} skipped: {}", name, checked.error().to_string()));
    return;
  }
  assets.insert_or_assign(std::move(name), std::move(checked->image));
}

struct Rebuilt {
  std::shared_ptr<CanvasShared> shared;
  std::vector<FileStamp> font_list;
};

base::Result<Rebuilt> rebuild(const Canvas& canvas, const Snapshot& snapshot) {
  if (canvas.limits) {
    KIROVA_TRY_CONTEXT(faces::check_user_folder(canvas.folder),
                       fmt::format("face \"{}\"", base::lossy_utf8(canvas.folder.filename().native())));
  }
  auto shared = std::make_shared<CanvasShared>();
  shared->env.set_fuel(canvas.fuel);
  add_filters(shared->env);

  for (const FileStamp& stamp : snapshot.face) {
    std::string name = relative_name(stamp.path, canvas.folder);
    const std::string extension = extension_lower(stamp.path);
    if (extension == "html") {
      KIROVA_TRY(add_template(shared->env, std::move(name), stamp.path));
    } else if (name.starts_with("assets/") &&
               (extension == "svg" || extension == "png" || extension == "jpg" || extension == "jpeg")) {
      add_asset(shared->assets, std::move(name), stamp.path);
    }
  }
  if (canvas.kit_dir) {
    for (const FileStamp& stamp : snapshot.kit) {
      if (extension_lower(stamp.path) != "html") continue;
      KIROVA_TRY(add_template(shared->env, "kit/" + relative_name(stamp.path, *canvas.kit_dir), stamp.path));
    }
  }

  std::vector<FileStamp> font_list;
  std::copy_if(snapshot.fonts.begin(), snapshot.fonts.end(), std::back_inserter(font_list),
               [](const FileStamp& stamp) { return is_font_file(stamp.path); });
  const fs::path own_fonts = canvas.folder / "fonts";
  std::copy_if(
      snapshot.face.begin(), snapshot.face.end(), std::back_inserter(font_list),
      [&](const FileStamp& stamp) { return lies_below(stamp.path, own_fonts) && is_font_file(stamp.path); });

  if (canvas.font_stamps && *canvas.font_stamps == font_list) {
    shared->fonts = canvas.shared->fonts;
    shared->families = canvas.shared->families;
    shared->font_files = canvas.shared->font_files;
  } else {
    FontSet set = shared_fonts(font_list);
    shared->fonts = std::move(set.fonts);
    shared->families = std::move(set.families);
    shared->font_files = std::move(set.font_files);
  }
  return Rebuilt{std::move(shared), std::move(font_list)};
}

}  // namespace

base::Result<Canvas> Canvas::create(std::filesystem::path folder,
                                    std::optional<std::filesystem::path> fonts_dir,
                                    std::optional<std::filesystem::path> kit_dir, std::uint32_t width,
                                    std::uint32_t height, bool limits) {
  Canvas canvas;
  canvas.fuel = limits ? std::optional<std::uint64_t>(USER_FUEL) : std::nullopt;
  canvas.folder = std::move(folder);
  canvas.fonts_dir = std::move(fonts_dir);
  canvas.kit_dir = std::move(kit_dir);
  canvas.width = width;
  canvas.height = height;
  canvas.limits = limits;
  auto empty = std::make_shared<CanvasShared>();
  empty->fonts = std::make_shared<const htmldraw::text::FontCollection>();
  canvas.shared = std::move(empty);
  KIROVA_TRY(canvas.reload_if_changed());
  return canvas;
}

base::Result<bool> Canvas::reload_if_changed() {
  Snapshot now;
  now.face = sorted_walk(folder, !limits);
  if (fonts_dir) now.fonts = sorted_walk(*fonts_dir, true);
  if (kit_dir) now.kit = sorted_walk(*kit_dir, true);
  std::vector<FileStamp> joined = now.joined();
  if (snapshot && *snapshot == joined) return false;

  auto rebuilt = KIROVA_TRY(rebuild(*this, now));
  shared = std::move(rebuilt.shared);
  snapshot = std::move(joined);
  font_stamps = std::move(rebuilt.font_list);
  return true;
}

void Canvas::set_fuel(std::optional<std::uint64_t> new_fuel) {
  fuel = new_fuel;
  if (shared.use_count() == 1) {
    shared->env.set_fuel(fuel);
    return;
  }
  snapshot.reset();
  if (auto reloaded = reload_if_changed(); !reloaded) {
    base::log("render", fmt::format("reload for the new fuel: {}", reloaded.error().to_string()));
  }
}

}  // namespace kirova::render
