// Preview drawing with its cache: a face drawn before costs no Canvas set-up, and an unchanged page no
// drawing. The cache lock is held only for look-ups and stores, never while loading or drawing.
#include "engine/previews.h"

#include <utility>

#include <fmt/format.h>

#include "base/log.h"
#include "care/care.h"
#include "engine/cast_config.h"
#include "engine/data_entry.h"
#include "engine/frame_pipeline.h"
#include "engine/redraw.h"
#include "engine/state/scene.h"
#include "faces/library.h"
#include "sessions/remotes.h"

namespace kirova::engine {

std::optional<sessions::Sessions> take_cached_sessions(std::optional<CachedSessions> entry,
                                                       const std::optional<std::filesystem::path>& home) {
  if (!entry || entry->first != home) return std::nullopt;
  return std::move(entry->second);
}

base::Result<sessions::Sessions> new_sessions(const sessions::SessionFilter& filter,
                                              const std::optional<std::filesystem::path>& home) {
  if (home) return sessions::Sessions::with_home(*home, nullptr, filter);
  return sessions::Sessions::create(filter);
}

PreviewCache::PreviewCache(std::chrono::nanoseconds render_limit) { gate_.limit = render_limit; }

std::vector<std::filesystem::path> PreviewCache::cached_folders() const {
  std::lock_guard lock(mutex_);
  std::vector<std::filesystem::path> folders;
  for (const auto& [folder, canvas] : canvases_) folders.push_back(folder);
  return folders;
}

std::uint64_t PreviewCache::drawings() const {
  std::lock_guard lock(mutex_);
  return drawings_;
}

namespace {

base::Result<render::HandedImages> preview_images(
    const std::map<std::string, std::vector<std::uint8_t>>& images) {
  if (images.size() > MAX_IMAGES) {
    return base::fail(fmt::format("{} images; at most {} can be shown", images.size(), MAX_IMAGES));
  }
  render::HandedImages checked;
  for (const auto& [key, bytes] : images) {
    KIROVA_TRY(faces::check_id("image", key));
    auto image = prepare_image(key, bytes);
    if (!image) {
      base::log("render", fmt::format("{}; left out", image.error().to_string()));
    } else if (*image) {
      checked.emplace(key, std::move(**image));
    }
  }
  return checked;
}

}  // namespace

base::Result<std::vector<std::uint8_t>> PreviewCache::render(
    const std::string& faces_dir, const std::optional<std::string>& user_faces_dir,
    const faces::FaceSelection& face, const std::map<std::string, std::string>& data, double session_hours,
    const std::map<std::string, std::vector<std::uint8_t>>& images,
    const std::optional<sessions::SessionFilter>& sessions) {
  auto filter = wanted_filter(sessions, session_hours);
  KIROVA_TRY(filter.check());
  faces::FaceFolders folders{.faces_dir = faces_dir, .user_faces_dir = std::nullopt};
  if (user_faces_dir) folders.user_faces_dir = *user_faces_dir;
  auto selected = KIROVA_TRY(faces::resolve(folders, face));
  DataMap data_map;
  for (const auto& [key, json] : data) {
    auto value = KIROVA_TRY(parse_data_entry(key, json));
    if (value) data_map.emplace(key, std::move(*value));
  }
  auto image_map = KIROVA_TRY(preview_images(images));
  const auto& folder = selected.face.folder;
  auto page_key = std::make_pair(folder, selected.template_path());

  std::optional<render::Canvas> cached_canvas;
  std::optional<PreviewPage> cached_page;
  {
    std::lock_guard lock(mutex_);
    if (auto found = canvases_.find(folder); found != canvases_.end()) cached_canvas = found->second;
    if (auto found = pages_.find(page_key); found != pages_.end()) cached_page = found->second;
  }

  render::Canvas canvas;
  bool canvas_changed = true;
  if (cached_canvas && cached_canvas->limits == selected.face.info.from_user) {
    canvas_changed = KIROVA_TRY(cached_canvas->reload_if_changed());
    canvas = std::move(*cached_canvas);
  } else {
    canvas = KIROVA_TRY(make_canvas(folders.faces_dir, selected.face, 1280, 720));
  }

  std::optional<CachedSessions> entry;
  {
    std::lock_guard lock(mutex_);
    entry = std::exchange(sessions_, std::nullopt);
  }
  auto source = take_cached_sessions(std::move(entry), std::nullopt);
  if (source) {
    if (!(source->filter() == filter)) KIROVA_TRY(source->set_filter(filter));
  } else {
    source = KIROVA_TRY(new_sessions(filter, std::nullopt));
  }
  auto view = build_view(*source, selected, data_map, image_map, canvas.width, canvas.height);
  {
    std::lock_guard lock(mutex_);
    sessions_.emplace(std::nullopt, std::move(*source));
  }

  std::shared_ptr<const std::string> previous;
  if (cached_page && !canvas_changed && same_images(cached_page->images, image_map))
    previous = cached_page->page;
  auto drawn = render_frame(gate_, canvas, selected.template_path(), std::move(view),
                            care::CareFrame{0, 0, 100}, image_map, previous);

  std::lock_guard lock(mutex_);
  if (canvases_.size() >= MAX_CACHED_CANVASES && !canvases_.contains(folder)) {
    canvases_.clear();
    pages_.clear();
  }
  canvases_.insert_or_assign(folder, std::move(canvas));
  if (!drawn) return base::fail(std::move(drawn.error()));
  std::vector<std::uint8_t> jpeg;
  if (drawn->frame) {
    jpeg = drawn->frame->jpeg;
    ++drawings_;
  } else {
    jpeg = cached_page->jpeg;
  }
  pages_.insert_or_assign(page_key, PreviewPage{std::move(drawn->page), std::move(image_map), jpeg});
  return jpeg;
}

PreviewCache& preview_cache() {
  // Never destroyed: a preview may still be running on another thread while the process exits.
  static auto* cache = new PreviewCache();
  return *cache;
}

base::Result<std::vector<std::uint8_t>> render_preview(
    const std::string& faces_dir, const std::optional<std::string>& user_faces_dir,
    const faces::FaceSelection& face, const std::map<std::string, std::string>& data, double session_hours,
    const std::map<std::string, std::vector<std::uint8_t>>& images,
    const std::optional<sessions::SessionFilter>& sessions) {
  return preview_cache().render(faces_dir, user_faces_dir, face, data, session_hours, images, sessions);
}

}  // namespace kirova::engine
