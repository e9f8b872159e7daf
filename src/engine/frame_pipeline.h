// The frame pipeline of a cast: opening the face and drawing the first frame, the template context, face
// switches, and the frame thread that redraws when something visible may have changed.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "care/care.h"
#include "clock/current.h"
#include "clock/format.h"
#include "engine/cast_config.h"
#include "engine/render_gate.h"
#include "engine/state/frame_slot.h"
#include "engine/state/live_status.h"
#include "engine/state/scene.h"
#include "engine/state/settings.h"
#include "engine/state/stream_target.h"
#include "engine/state/wake.h"
#include "engine/view.h"
#include "faces/library.h"
#include "render/canvas.h"
#include "sessions/scan.h"
#include "video/frame.h"

namespace kirova::engine {

// The frame thread's own state; built by open_face, moved into the frame thread, never shared.
struct OpenFace {
  render::Canvas canvas;
  faces::FaceFolders folders;
  faces::SelectedFace selected;
  faces::FaceSelection applied;  // what `selected` was resolved from
  sessions::Sessions sessions;
  View last_view;                              // of the last drawing attempt
  std::optional<std::string> last_draw_error;  // absent after a successful drawing
  std::chrono::steady_clock::time_point last_drawn_at;
  RenderGate gate;
  std::shared_ptr<const std::string> last_page;  // of the last successful drawing
  render::HandedImages last_images;
  care::CareFrame last_care;
};

// What opening a face gives: the frame thread's state, the first Scene contents and the first frame.
struct OpenedFace {
  OpenFace face;
  SceneContents scene;
  std::shared_ptr<const video::Frame> frame;
};

// The frame loop's waits; tests shorten them.
struct FrameTimings {
  std::chrono::steady_clock::duration pass_wait = std::chrono::seconds(1);
  // A change only the sessions bring is drawn at most this often.
  std::chrono::steady_clock::duration session_redraw = std::chrono::seconds(5);
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
  std::function<clock::ClockStrings()> clock = [] { return clock::now(); };
};

// What the frame thread shares with the Caster.
struct FrameShared {
  std::shared_ptr<Scene> scene;
  std::shared_ptr<Wake> wake;
  std::shared_ptr<const StopFlag> stop;
  std::shared_ptr<LiveStatus> status;
  std::shared_ptr<FrameSlot> slot;
};

// Canvas of `face` with the fonts in faces_dir/fonts and the kit in faces_dir/kit; a user face gets limits.
base::Result<render::Canvas> make_canvas(const std::filesystem::path& faces_dir,
                                         const faces::LoadedFace& face, std::uint32_t width,
                                         std::uint32_t height);

// Resolves and loads the configuration's face, makes its Canvas and session source, and draws the first
// frame on a new gate with the settings' render limit; that drawing's failure names the face.
base::Result<OpenedFace> open_face(const faces::FaceFolders& folders, const CastConfig& config,
                                   const EngineSettings& settings);

// The template context: scans the sessions once and reads the clock now (or takes `clock_strings`).
View build_view(sessions::Sessions& sessions, const faces::SelectedFace& selected, const DataMap& data,
                const render::HandedImages& images, std::uint32_t width, std::uint32_t height);
View build_view(sessions::Sessions& sessions, const faces::SelectedFace& selected, const DataMap& data,
                const render::HandedImages& images, std::uint32_t width, std::uint32_t height,
                const clock::ClockStrings& clock_strings);

// Resolves `selection` and keeps the Canvas when the face folder is the same; on error nothing changes.
base::Result<void> switch_face(OpenFace& face, const faces::FaceSelection& selection);

// One pass of the frame loop after its wait: snapshot, filter, selection, files, view, the redraw
// decision, drawing and the status. Returns whether a frame was published.
bool frame_pass(OpenFace& face, const FrameShared& shared, const FrameTimings& timings = {});

// Passes until the stop flag is seen after a wake-up, then drops the state and the shared handles.
void frame_loop(OpenFace& face, const FrameShared& shared, const FrameTimings& timings = {});

// The frame thread's body.
void frame_thread(OpenFace face, FrameShared shared, FrameTimings timings = {});

}  // namespace kirova::engine
