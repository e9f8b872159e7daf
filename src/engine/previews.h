// The Settings preview: a face drawn the way a cast draws it, without TV care, returned as JPEG. Previews
// share one process-wide cache (Canvases, the last page and JPEG of each face and style, one session
// source) and one render gate.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "engine/render_gate.h"
#include "faces/info.h"
#include "render/canvas.h"
#include "sessions/filter.h"
#include "sessions/scan.h"

namespace kirova::engine {

// A session source and the home folder it was made for (none: the user's HOME).
using CachedSessions = std::pair<std::optional<std::filesystem::path>, sessions::Sessions>;

// The entry when it was made for `home`; otherwise nothing, and the entry is dropped.
std::optional<sessions::Sessions> take_cached_sessions(std::optional<CachedSessions> entry,
                                                       const std::optional<std::filesystem::path>& home);

// with_home (no remote hosts) when a folder is given, else the user's HOME with the process-wide remotes.
base::Result<sessions::Sessions> new_sessions(const sessions::SessionFilter& filter,
                                              const std::optional<std::filesystem::path>& home);

// What the last preview of one face and style drew.
struct PreviewPage {
  std::shared_ptr<const std::string> page;
  render::HandedImages images;
  std::vector<std::uint8_t> jpeg;
};

// The Canvas cache holds at most this many faces before it is emptied.
inline constexpr std::size_t MAX_CACHED_CANVASES = 16;

class PreviewCache {
 public:
  explicit PreviewCache(std::chrono::nanoseconds render_limit = RENDER_LIMIT);

  base::Result<std::vector<std::uint8_t>> render(
      const std::string& faces_dir, const std::optional<std::string>& user_faces_dir,
      const faces::FaceSelection& face, const std::map<std::string, std::string>& data, double session_hours,
      const std::map<std::string, std::vector<std::uint8_t>>& images,
      const std::optional<sessions::SessionFilter>& sessions);

  // For tests: the face folders with a cached Canvas, and how many previews drew a new frame.
  std::vector<std::filesystem::path> cached_folders() const;
  std::uint64_t drawings() const;
  // Drawings that passed the limit and are still running.
  std::uint64_t overdue() const { return gate_.overdue->load(); }

 private:
  mutable std::mutex mutex_;
  std::optional<CachedSessions> sessions_;
  std::map<std::filesystem::path, render::Canvas> canvases_;
  std::map<std::pair<std::filesystem::path, std::string>, PreviewPage> pages_;
  std::uint64_t drawings_ = 0;
  RenderGate gate_;
};

// The process-wide cache and gate, made on first use.
PreviewCache& preview_cache();

base::Result<std::vector<std::uint8_t>> render_preview(
    const std::string& faces_dir, const std::optional<std::string>& user_faces_dir,
    const faces::FaceSelection& face, const std::map<std::string, std::string>& data, double session_hours,
    const std::map<std::string, std::vector<std::uint8_t>>& images,
    const std::optional<sessions::SessionFilter>& sessions);

}  // namespace kirova::engine
